// The description of one messaging connection of a component, as management
// reports it: a sender (a component that sends events to this one) or a
// receiver (one that receives events from it), with the peer's address, its
// two ids and free-form parameters; receivers add flow-control flags and the
// channels they listen to.
//
// format() writes a description through a Formatter (a map named after the
// connection, left open for the derived class in the base); the map
// constructors read one back from its document and throw POXReaderException
// for a missing or mistyped item. Descriptions never change after
// construction.
//
// Thread safety: a value read by one thread at a time.
#ifndef VQCLIENT_MANAGEMENT_GENERICCOMPONENTCONNECTION_H
#define VQCLIENT_MANAGEMENT_GENERICCOMPONENTCONNECTION_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace com::veloq {
class Formatter;
class POXMap;
}  // namespace com::veloq

namespace com::veloq::generic_component {

class GenericComponentConnection {
 public:
  GenericComponentConnection(const char* name, const char* remoteHost, unsigned short remotePort,
                             unsigned long physicalId, unsigned long logicalId,
                             const std::map<std::string, std::string>& extraParams);
  explicit GenericComponentConnection(const POXMap* map);
  virtual ~GenericComponentConnection() = default;

  // Writes the description; the base leaves the connection's map open.
  virtual void format(Formatter& f);

  const char* getName() const { return name_.c_str(); }
  // Empty when unknown.
  const char* getRemoteHost() const { return remoteHost_.c_str(); }
  // 0 when unknown.
  unsigned short getRemotePort() const { return remotePort_; }
  unsigned long getPhysicalId() const { return physicalId_; }
  unsigned long getLogicalId() const { return logicalId_; }
  const std::map<std::string, std::string>& getExtraParams() const { return extraParams_; }

 private:
  std::string name_;
  std::string remoteHost_;
  unsigned short remotePort_ = 0;
  uint64_t physicalId_ = 0;
  uint64_t logicalId_ = 0;
  std::map<std::string, std::string> extraParams_;
};

class GenericComponentSender : public GenericComponentConnection {
 public:
  using GenericComponentConnection::GenericComponentConnection;

  void format(Formatter& f) override;
};

class GenericComponentReceiver : public GenericComponentConnection {
 public:
  // channels: null-terminated; null is taken as no channels.
  GenericComponentReceiver(const char* name, const char* remoteHost, unsigned short remotePort,
                           unsigned long physicalId, unsigned long logicalId,
                           const std::map<std::string, std::string>& extraParams, unsigned char slow,
                           unsigned char disconnectIfSlow, const char* const* channels);
  explicit GenericComponentReceiver(const POXMap* map);

  void format(Formatter& f) override;

  bool isSlow() const { return slow_; }
  bool isDisconnectIfSlow() const { return disconnectIfSlow_; }
  // The channels in order, ended by a null entry; owned by the receiver.
  const char* const* getChannels() const { return channelArray_.data(); }

 private:
  void setChannels(std::vector<std::string> channels);

  bool slow_ = false;
  bool disconnectIfSlow_ = false;
  std::vector<std::string> channels_;
  std::vector<const char*> channelArray_;
};

}  // namespace com::veloq::generic_component

#endif
