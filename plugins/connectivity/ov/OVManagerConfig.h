// OVManagerConfig: the messaging-product chain manager's configuration,
// read and checked once from its configuration map and its dynamic chain
// definitions: the realm names, the channel prefix and how engine channel
// names become realm channel names, the missing-channel mode, the
// credentials, the session pool size, the client log level, the
// permissions granted on channels the manager creates, and which chain
// definition serves which channel names (a regular expression per
// definition, ".*" being the default one).
//
//   OVManagerConfig config(configMap, chainDefinitions, logger);
//   config.poolSize;   // 8 unless session/poolSize says otherwise
//
// The certificate password is held for the client library only; nothing
// here logs it or the certificate's content.
//
// Errors: std::runtime_error with the text of the first fault found, in
// the order: createChannelPermissions, the options, session/poolSize,
// VQ_OVCLIENTLOGLEVEL, the channel patterns. Patterns are not compiled
// here: a bad one fails at the first lookup.
//
// Thread safety: immutable after construction.
#ifndef VQ_OV_OVMANAGERCONFIG_H
#define VQ_OV_OVMANAGERCONFIG_H

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "connectivity/getConfigOptions.h"
#include "connectivity/sdk/ChainDefinition.h"
#include "connectivity/sdk/Logger.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

// The values of channel/missingChannelMode, in this order.
struct missingChannelModes {
  std::vector<std::string> operator()() const { return {"ignore", "error", "create"}; }
};

// The ten permission names (upper case) and their client constants; an
// existing name keeps its value.
void populatePemissionToIntMap(std::unordered_map<std::string, const int>& names);

// One entry of createChannelPermissions: a group (no "@" in the name) or a
// user "user@host", and its permissions as written, duplicates kept.
struct ChannelPermissionGrant {
  bool isGroup;
  std::string name;
  std::vector<int> permissions;
};

// text as a signed 64-bit integer: an optional sign, then decimal digits
// only, the whole text; else std::runtime_error "<what> must be an integer".
int64_t strictInteger(const std::string& text, const std::string& what);
// session/poolSize: a positive integer, or "/" and a positive divisor of
// cpus (at least 1 results).
int64_t poolSizeFrom(const std::string& text, int cpus);

struct OVManagerConfig {
  OVManagerConfig(const map_t& config,
                  const std::unordered_map<std::string, chainmanagers::ChainDefinition>& definitions,
                  const Logger& logger);

  std::string realmNames;
  std::string channelPrefix = "ov:";
  std::string missingChannelMode = "error";
  bool includePrefix = false;
  bool escapeNames = true;
  std::string userName;
  std::string certificate;
  std::string certificatePassword;
  std::string certificateAuthority;
  int64_t poolSize = 8;
  int64_t clientLogLevel = 8;
  int64_t reconnectInterval = 4000;

  // Filled only when createChannelPermissions is given.
  std::unordered_map<std::string, const int> permissionNames;
  std::vector<ChannelPermissionGrant> createChannelPermissions;
  // The definition whose pattern matches the whole channel name, else the
  // default one. Patterns are compiled on every call, so a faulty one fails
  // here: "Error matching channel name: <ICU error>"; also "Multiple
  // dynamicChains match channel <c>", "Could not find a dynamicChain to
  // match channel <c>".
  const chainmanagers::ChainDefinition& findChain(const std::string& channelName) const;

  // Pattern to definition; the ".*" definition is the default instead.
  std::map<std::string, chainmanagers::ChainDefinition> channelPatterns;
  chainmanagers::ChainDefinition defaultChainDefinition;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

namespace com::tarnwell::connectivity10_11_1::get_config_options_details {

// The missing-channel mode must be written exactly as listed: unlike other
// enumerations, letter case counts.
template <>
struct convert<enumeration<plugins::missingChannelModes>> {
  static std::string convert_to(const data_t& value);
  static std::string name() { return joined_names(plugins::missingChannelModes()()); }
};

}  // namespace com::tarnwell::connectivity10_11_1::get_config_options_details

#endif
