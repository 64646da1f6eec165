// OVConfiguration: the settings of the bridge to the messaging product,
// built from a list of realm names or read from a properties file of "ov."
// keys (processConfigFile). Once marked configured, every setter leaves the
// configuration unchanged.
//
// Bad values never fail: they are logged at WARN to the client library's
// logger and the setting keeps (or falls back to) its default.
//
// Thread safety: a configuration is filled by one thread and then handed
// over; processConfigFile may be called from any thread.
#ifndef VQCLIENT_TRANSPORT_OVCONFIGURATION_H
#define VQCLIENT_TRANSPORT_OVCONFIGURATION_H

#include <cstdint>
#include <string>

namespace com::veloq::engine_ov {

class OVConfiguration {
 public:
  enum ChannelLookupMode { KIND_MIXED = 0, KIND_PRECREATE = 1, KIND_AUTOCREATE = 2 };
  static constexpr int32_t defaultStaticPoolSize = 8;
  static constexpr int64_t defaultChannelConnectionTTL = 10000;

  OVConfiguration();
  explicit OVConfiguration(const std::string& realms);

  // A new configuration read from the properties file at path (the caller
  // owns it), or null when the file is missing, unreadable or has no entry
  // before its first category header.
  static OVConfiguration* processConfigFile(const std::string& path);

  void setRNames(const std::string& realms);
  // "/n" takes the CPU count divided by n, otherwise a decimal number from 1
  // (above 2147483646 gives 2147483647); anything else sets the default.
  void setSessionPoolSize(const std::string& text);
  // As above with cpus as the processor count a share is taken of.
  void setSessionPoolSize(const std::string& text, int cpus);
  void setUName(const std::string& user);
  void setCertPath(const std::string& path);
  void setPassword(const std::string& password);
  void setCAPath(const std::string& path);
  // "mixed", "precreate" or "autocreate"; anything else sets precreate.
  void setChannelLookupMode(const std::string& mode);
  void setChannelPrefix(const std::string& prefix);
  // True when text is "true" in any case.
  void setChannelEscaped(const std::string& text);
  // A decimal number of milliseconds, at least 1000; smaller values leave
  // the setting as it was.
  void setChannelConnectionTTL(const std::string& text);
  void setIsNowConfigured() { configured_ = true; }

  bool isConfigured() const { return configured_; }
  const std::string& getRNames() const { return realms_; }
  int32_t getSessionPoolSize() const { return sessionPoolSize_; }
  const std::string& getUName() const { return user_; }
  const std::string& getCertPath() const { return certPath_; }
  const std::string& getPassword() const { return password_; }
  const std::string& getCAPath() const { return caPath_; }
  ChannelLookupMode getChannelLookupMode() const { return lookupMode_; }
  const std::string& getChannelPrefix() const { return channelPrefix_; }
  bool getChannelEscaped() const { return channelEscaped_; }
  int64_t getChannelConnectionTTL() const { return channelConnectionTTL_; }

 private:
  void setDefaults(const std::string& realms);

  bool configured_ = false;
  std::string realms_;
  int32_t sessionPoolSize_ = defaultStaticPoolSize;
  std::string user_;
  std::string certPath_;
  std::string password_;
  std::string caPath_;
  ChannelLookupMode lookupMode_ = KIND_PRECREATE;
  std::string channelPrefix_ = "OV_";
  bool channelEscaped_ = true;
  int64_t channelConnectionTTL_ = defaultChannelConnectionTTL;
};

}  // namespace com::veloq::engine_ov

#endif
