/*
 * Builds the settings of an Orventis connection from a properties file. processConfigFile loads
 * the file, creates a configuration that starts from setDefaults, and passes the value of each
 * recognised entry to the setter that a table gives for its key. The setters parse and check the
 * text themselves, and unusable numbers and modes are logged rather than reported to the caller.
 * Once the entries are read the object is marked as configured, after which the setters leave it
 * unchanged.
 */
#include "transport/OVConfiguration.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>

#include "config/ConfigFileEntries.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "vqcommon/vq_configfile.h"
#include "vqcommon/vq_sysinfo.h"

namespace com::veloq::engine_ov {

namespace {

// The properties file last loaded; the entries of a configuration are
// copied out of it, so only the latest load is kept.
VQ_ConfigFile* ovConfig = nullptr;
// Held from the release of the old file until the entries of the new one have been read, so a
// second load cannot free them in between.
std::mutex ovConfigMutex;

// Leading white space, an optional sign, then digits up to the first
// non-digit; no digits reads as 0. Empty when the number leaves the signed
// 64-bit range.
std::optional<int64_t> readDecimal(const std::string& text) {
  const char* p = text.c_str();
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  // Text after the digits is ignored: "12abc" reads as 12, and "abc" as 0.
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Accumulated as a negative number, whose range holds INT64_MIN.
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    int digit = *p - '0';
    // Checks before multiplying, because signed overflow is undefined. With value at
    // -922337203685477580, a digit 8 gives exactly INT64_MIN and passes; for a digit 9 the bound
    // is -922337203685477579, so the number is rejected.
    if (value < (INT64_MIN + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // 9223372036854775808 without a minus sign ends up here: its negative fits in 64 bits, but the
  // positive number does not.
  if (value == INT64_MIN) return std::nullopt;
  return -value;
}

logging::LoggingService* clientLogger() { return transport::logger; }

}  // namespace

OVConfiguration::OVConfiguration() { setDefaults(""); }

OVConfiguration::OVConfiguration(const std::string& realms) { setDefaults(realms); }

void OVConfiguration::setDefaults(const std::string& realms) {
  realms_ = realms;
  sessionPoolSize_ = defaultStaticPoolSize;
  user_.clear();
  certPath_.clear();
  password_.clear();
  caPath_.clear();
  lookupMode_ = KIND_PRECREATE;
  channelPrefix_ = "OV_";
  channelEscaped_ = true;
  channelConnectionTTL_ = defaultChannelConnectionTTL;
}

// Like the other setters, silently does nothing once configured_ is set.
void OVConfiguration::setRNames(const std::string& realms) {
  if (!configured_) realms_ = realms;
}

void OVConfiguration::setSessionPoolSize(const std::string& text) { setSessionPoolSize(text, vq_numberOfCPUs()); }

// Accepts a plain count or "/N", a share of the processors. With 16 processors "/4" gives 4, while
// "/32" gives 0 and so falls through to the warning and the default.
void OVConfiguration::setSessionPoolSize(const std::string& text, int cpus) {
  if (configured_) return;
  if (text.size() > 1 && text[0] == '/') {
    std::optional<int64_t> divisor = readDecimal(text.substr(1));
    // Rejects zero before it can be used as a divisor, and negative numbers, which would give a
    // negative share.
    if (divisor && *divisor > 0 && *divisor <= INT32_MAX) {
      int64_t share = cpus / *divisor;
      if (share > 0) {
        sessionPoolSize_ = static_cast<int32_t>(share);
        return;
      }
    }
  } else if (std::optional<int64_t> value = readDecimal(text); value && *value >= 1) {
    // Larger counts are capped, not rejected: 3000000000 becomes 2147483647.
    sessionPoolSize_ = *value > 2147483646 ? INT32_MAX : static_cast<int32_t>(*value);
    return;
  }
  clientLogger()->logWarn("OVConfiguration: Session pool size must be at least 1, not \"%s\". Setting to default %i",
                          text.c_str(), defaultStaticPoolSize);
  // Replaces whatever was set before, unlike setChannelConnectionTTL, which keeps the current
  // value on bad input.
  sessionPoolSize_ = defaultStaticPoolSize;
}

void OVConfiguration::setUName(const std::string& user) {
  if (!configured_) user_ = user;
}

void OVConfiguration::setCertPath(const std::string& path) {
  if (!configured_) certPath_ = path;
}

void OVConfiguration::setPassword(const std::string& password) {
  if (!configured_) password_ = password;
}

void OVConfiguration::setCAPath(const std::string& path) {
  if (!configured_) caPath_ = path;
}

void OVConfiguration::setChannelLookupMode(const std::string& mode) {
  if (configured_) return;
  // The comparison is exact, so "Mixed" counts as unrecognised.
  if (mode == "mixed") {
    lookupMode_ = KIND_MIXED;
  } else if (mode == "precreate") {
    lookupMode_ = KIND_PRECREATE;
  } else if (mode == "autocreate") {
    lookupMode_ = KIND_AUTOCREATE;
  } else {
    clientLogger()->logWarn(
        "OVConfiguration: Ignoring unrecognised value \"%s\" - ov.channels.mode should be one of mixed, precreate, "
        "autocreate; will use precreate",
        mode.c_str());
    lookupMode_ = KIND_PRECREATE;
  }
}

void OVConfiguration::setChannelPrefix(const std::string& prefix) {
  if (!configured_) channelPrefix_ = prefix;
}

void OVConfiguration::setChannelEscaped(const std::string& text) {
  // "TRUE" and "true" turn escaping on; other text, such as "yes" or "1", turns it off without a
  // warning.
  if (!configured_) channelEscaped_ = strcasecmp(text.c_str(), "true") == 0;
}

void OVConfiguration::setChannelConnectionTTL(const std::string& text) {
  if (configured_) return;
  std::optional<int64_t> ttl = readDecimal(text);
  // In milliseconds. "1500ms" is accepted as 1500, but "5s" reads as 5 and is refused.
  if (ttl && *ttl >= 1000) {
    channelConnectionTTL_ = *ttl;
  } else {
    clientLogger()->logWarn(
        "OVConfiguration: Will not accept \"%s\" as channel connection TTL; values less than 1000 ms are likely to "
        "be unreliable, ignoring",
        text.c_str());
  }
}

// Returns a new configuration that the caller owns, or null if the file is missing, does not load
// or has no entries.
OVConfiguration* OVConfiguration::processConfigFile(const std::string& path) {
  struct stat info;
  // Checked before the lock is taken, so a bad path leaves the previously loaded file in place.
  if (path.empty() || stat(path.c_str(), &info) != 0) {
    clientLogger()->logFatal("OVConfiguration: No Orventis configuration file found");
    return nullptr;
  }
  std::lock_guard<std::mutex> held(ovConfigMutex);
  VQ_ConfigFile_Release(ovConfig);
  // Cleared at once so that the pointer to the released file does not survive a failed load.
  ovConfig = nullptr;
  const char* loaded = VQ_ConfigFile_Load(path.c_str(), &ovConfig);
  if (loaded == nullptr) return nullptr;
  clientLogger()->logDebug("OVConfiguration: Using Veloq-specific Orventis configuration file \"%s\"", loaded);

  // A setter of the configuration that takes the entry's value.
  using Setter = void (OVConfiguration::*)(const std::string&);
  struct Key {
    const char* key;
    Setter setter;
  };
  // The cast picks the one-argument overload of setSessionPoolSize, which supplies the processor
  // count itself.
  static const Key keys[] = {
      {"ov.realms", &OVConfiguration::setRNames},
      {"ov.session.pool", static_cast<Setter>(&OVConfiguration::setSessionPoolSize)},
      {"ov.security.user", &OVConfiguration::setUName},
      {"ov.security.certificatefile", &OVConfiguration::setCertPath},
      {"ov.security.certificatepassword", &OVConfiguration::setPassword},
      {"ov.security.truststorefile", &OVConfiguration::setCAPath},
      {"ov.channels.mode", &OVConfiguration::setChannelLookupMode},
      {"ov.channels.prefix", &OVConfiguration::setChannelPrefix},
      {"ov.channels.escaped", &OVConfiguration::setChannelEscaped},
      {"ov.connection.ttl", &OVConfiguration::setChannelConnectionTTL},
  };

  auto* configuration = new OVConfiguration();
  unsigned entries = 0;
  forEachConfigFileEntry(ovConfig, "", [&](const char* entry) {
    // Counted before the entry is examined, so a file with nothing but unknown keys still yields a
    // configuration, made of defaults.
    ++entries;
    if (configFileEntryValue(entry, "ov.install.dir") != nullptr) {
      clientLogger()->logWarn(
          "OVConfiguration: ov.install.dir property has been deprecated and will be ignored, libraries will be "
          "loaded from VELOQ_HOME/../Orventis/cplus/lib/x86_64");
      return;
    }
    for (const Key& key : keys) {
      const char* value = configFileEntryValue(entry, key.key);
      if (value == nullptr) continue;
      (configuration->*key.setter)(value);
      // The other branch logs the whole entry, value included, so the password's setter is singled
      // out and its key alone is logged.
      if (key.setter == &OVConfiguration::setPassword) {
        // The password never reaches a log line.
        clientLogger()->logInfo("OVConfiguration: Input value - Set OV property %s=********", key.key);
      } else {
        clientLogger()->logInfo("OVConfiguration: Input value - Set OV property %s", entry);
      }
      return;
    }
    if (entry[0] != '#') clientLogger()->logWarn("OVConfiguration: Unknown OV property %s", entry);
  });
  if (entries == 0) {
    delete configuration;
    return nullptr;
  }
  // Comes after the loop because the setters ignore their input from here on.
  configuration->setIsNowConfigured();
  return configuration;
}

}  // namespace com::veloq::engine_ov
