/*
 * Makes the host plug-in that a chain names, fills its settings from the chain's configuration map
 * and connects its two bridges to the engine. createHostPlugin picks the class and has it
 * configured before the caller sees it. Each map entry is offered to handleConfigProperty, where
 * the map plug-in tries its own keys before the base's; a bad value throws at once, while unknown
 * keys are gathered into one error. The connect functions read the finished settings, so
 * configuration must be complete by then.
 */
#include "connectivity/HostPlugins.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "connectivity/EngineLoggingTree.h"
#include "connectivity/EventConversion.h"
#include "connectivity/getConfigOptions.h"
#include "core/ZavuvivivuEnvironment.h"
#include "core/ZavuvivivuMessageSender.h"
#include "message/ConnectionCallbackInterface.h"

namespace com::tarnwell::connectivity10_11_1 {

using com::veloq::logging::LoggingService;
using com::veloq::message::ConnectionCallbackInterface;

namespace {

constexpr const char* kConnectionLabel = "addConnectivityChain";

// Chain "c1" of "veloq.eventMap" gets "connectivity.veloq.eventMap.c1", so log settings can tell
// chains apart.
std::string pluginCategory(const std::string& name, const std::string& chainId) {
  return "connectivity." + name + "." + chainId;
}

// The names the host plug-ins' configuration errors give each kind of value.
const char* kindName(const data_t& value) {
  switch (value.type()) {
    case trw_boolean: return "bool";
    case trw_float: return "float";
    case trw_integer: return "int";
    case trw_decimal: return "decimal";
    case trw_string:
    case trw_borrowed_string: return "string";
    case trw_list: return "list";
    case trw_map: return "map";
    case trw_buffer: return "buffer";
    case trw_custom: return "custom";
    default: return "null";
  }
}

// format holds two %s: the kind found, then the chain id.
[[noreturn]] void badValue(const char* format, const char* kind, const std::string& chainId) {
  // The first snprintf only measures: it returns the length without the final zero, hence the one
  // byte more. The exception copies the text before the vector is freed.
  std::vector<char> text(std::snprintf(nullptr, 0, format, kind, chainId.c_str()) + 1);
  std::snprintf(text.data(), text.size(), format, kind, chainId.c_str());
  throw std::runtime_error(text.data());
}

bool isString(const data_t& value) {
  return value.type() == trw_string || value.type() == trw_borrowed_string;
}

// The key becomes part of a printf format, so it must hold no percent sign. Callers pass only keys
// they have just compared with fixed names.
std::string stringSetting(const data_t& value, const std::string& key, const std::string& chainId) {
  if (!isString(value)) {
    const std::string format =
        "Invalid configuration for host plug-in: found "
        "%s, expecting string for " +
        key + " in chain %s";
    badValue(format.c_str(), kindName(value), chainId);
  }
  return value.raw().payload.string;
}

// Configuration delivers YAML scalars as strings: a boolean is read from its
// text only, in any case. typeWord is what the type error says was expected.
bool booleanSetting(const data_t& value, const std::string& key, const char* typeWord, const std::string& chainId) {
  // A value of the real boolean type is refused too: the texts "TRUE" and "False" give true and
  // false, but the boolean true fails here with the kind "bool".
  if (!isString(value)) {
    const std::string format = std::string("Invalid configuration for host plug-in: found %s, expecting ") + typeWord +
                               " for " + key + " in chain %s";
    badValue(format.c_str(), kindName(value), chainId);
  }
  std::string text = value.raw().payload.string;
  // The lambda takes unsigned char because std::tolower is undefined for most negative values,
  // which a plain char outside ASCII may be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  if (text == "true") return true;
  if (text == "false") return false;
  throw std::runtime_error("Invalid configuration for host plug-in: found " + text + " for configuration '" + key +
                           "' expecting true or false in chain " + chainId);
}

// Collects subscribeChannels: a string, or a list of strings (not of lists).
class ChannelExtractor {
 public:
  using result_type = void;
  static constexpr const char* kFormat =
      "Connectivity plug-ins: Invalid host plug-in channel configuration: "
      "found %s - only expecting a single "
      "channel string or list of strings for chain %s";

  // Keeps references to the channel vector and the chain id, so both must outlive the visitor; the
  // visitors made here live for one apply_visitor call.
  ChannelExtractor(std::vector<std::string>& channels, const std::string& chainId, bool listsAllowed)
      : channels_(channels), chainId_(chainId), listsAllowed_(listsAllowed) {}

  void operator()() const { badValue(kFormat, "null", chainId_); }
  void operator()(const char* const& text) const { channels_.emplace_back(text); }
  // Elements are visited by a new extractor with listsAllowed false. ["a", "b"] appends a and b in
  // order, duplicates kept; ["a", ["b"]] appends a and then throws with "sublist"; an empty list
  // appends nothing.
  void operator()(const list_t& list) const {
    if (!listsAllowed_) badValue(kFormat, "sublist", chainId_);
    for (const auto& element : list) element.apply_visitor(ChannelExtractor(channels_, chainId_, false));
  }
  template <typename Other>
  void operator()(const Other&) const {
    badValue(kFormat, kind<Other>(), chainId_);
  }

 private:
  template <typename Other>
  static const char* kind() {
    if constexpr (std::is_same_v<Other, bool>) return "bool";
    if constexpr (std::is_same_v<Other, double>) return "float";
    if constexpr (std::is_same_v<Other, long>) return "int";
    if constexpr (std::is_same_v<Other, map_t>) return "map";
    if constexpr (std::is_same_v<Other, buffer_t>) return "buffer";
    if constexpr (std::is_same_v<Other, trw_underlying_custom_t>) return "custom";
    return "decimal";
  }

  std::vector<std::string>& channels_;
  const std::string& chainId_;
  bool listsAllowed_;
};

ConnectionCallbackInterface& engineCallbacks() {
  auto manager = ConnectivityManager::getSingleton(true);
  ConnectionCallbackInterface* callbacks =
      manager->environment == nullptr ? nullptr : manager->environment->getConnectionCallbacks();
  if (callbacks == nullptr) throw std::runtime_error("The engine takes no connections");
  return *callbacks;
}

// Chains connect quietly, asking not to be dropped when slow.
ConnectionCallbackInterface::ConnectedState connectionState(com::veloq::message::ComponentIDTuple ids,
                                                            uint64_t accepted) {
  ConnectionCallbackInterface::ConnectedState state;
  state.componentIDs = ids;
  state.quiet = true;
  state.deliveryFlags = accepted;
  return state;
}

// The leading space lets the result follow the channel list directly. Each flag is read once into
// a local, so the four cases judge the same values even if another thread sets a flag meanwhile.
const char* reliabilitySuffix(const HostPluginBase& plugin) {
  const bool towardsHost = plugin.reliableTowardsHost;
  const bool towardsTransport = plugin.reliableTowardsTransport;
  if (towardsHost && towardsTransport) return " (Bidirectional reliable messaging)";
  if (towardsHost) return " (Towards-host reliable messaging)";
  if (towardsTransport) return " (Towards-transport reliable messaging)";
  return "";
}

}  // namespace

HostPluginBase::HostPluginBase(const std::string& name, const std::string& chainId)
    : logger(pluginCategory(name, chainId), internal::engineLoggingTree(), pluginCategory(name, chainId)),
      chainId(chainId) {}

std::shared_ptr<HostPluginBase> HostPluginBase::createHostPlugin(const std::string& name, const std::string& chainId,
                                                                 const map_t& config) {
  std::shared_ptr<HostPluginBase> plugin;
  if (name == "veloq.eventString") {
    plugin = std::make_shared<HostPluginEventStrings>(name, chainId);
  } else if (name == "veloq.eventMap") {
    plugin = std::make_shared<HostPluginEventMaps>(name, chainId);
  } else {
    throw std::runtime_error("Unsupported host plug-in type " + name + " in chain " + chainId);
  }
  // Configured only after construction, when the virtual handleConfigProperty already reaches the
  // most derived class. If this throws, the shared pointer destroys the plug-in and the caller
  // gets none.
  plugin->configure(config);
  return plugin;
}

namespace internal {

void configureHostPlugin(HostPluginBase& plugin, const map_t& config) {
  const std::string& chainId = plugin.chainId;
  // The chain's own id is the default subscription, put in before the entries are read because
  // "subscribeChannels" clears it. Chain "c1" without that key subscribes to "c1"; with an empty
  // list it keeps no channel here.
  plugin.subscribeChannels.push_back(chainId);
  // The keys a host plug-in takes, for the name a misspelt one is nearest.
  std::vector<std::string> known{"subscribeChannels", "defaultChannel", "description", "remoteAddress",
                                 "suppressLoopback"};
  // Only the map plug-in's suggestions include these keys; for a string plug-in they would point
  // to keys it refuses.
  if (dynamic_cast<EventMapHostPlugin*>(&plugin) != nullptr) {
    known.insert(known.end(), {"defaultEventType", "allowMissing", "extraFields"});
  }
  // Every unrecognised key is named, not only the first.
  std::string refusals;
  for (const auto& entry : config) {
    if (!isString(entry.first)) {
      badValue("Expected string key, found %s for host plug-in for chain %s", kindName(entry.first), chainId);
    }
    const std::string key = entry.first.raw().payload.string;
    if (plugin.handleConfigProperty(key, entry.second)) continue;
    const std::string nearest = get_config_options_details::nearest_name(key, known);
    // The heading is added only while refusals is still empty, so two unknown keys give one
    // heading and two entries.
    get_config_options_details::append_refusal(
        refusals, (refusals.empty() ? "Invalid configuration for host plug-in: " : "") +
                      std::string("unrecognized configuration property '") + key + "' in chain " + chainId +
                      (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
  }
  if (!refusals.empty()) throw std::runtime_error(refusals);
}

// Returns false only for a key it does not know, and leaves the plug-in unchanged then; a bad
// value for a known key throws instead.
bool handleHostPluginProperty(HostPluginBase& plugin, const std::string& key, const data_t& value) {
  const std::string& chainId = plugin.chainId;
  if (key == "subscribeChannels") {
    auto& subscribeChannels = plugin.subscribeChannels;
    subscribeChannels.clear();
    value.apply_visitor(ChannelExtractor(subscribeChannels, chainId, true));
  } else if (key == "defaultChannel") {
    plugin.defaultChannel = stringSetting(value, key, chainId);
  } else if (key == "description") {
    plugin.description = stringSetting(value, key, chainId);
  } else if (key == "remoteAddress") {
    plugin.remoteAddress = stringSetting(value, key, chainId);
  } else if (key == "suppressLoopback") {
    plugin.suppressLoopback = booleanSetting(value, key, "boolean", chainId);
  } else {
    return false;
  }
  return true;
}

}  // namespace internal

// Nothing here clears a flag again. reliabilitySuffix reads both when the receiver connects, so a
// direction enabled later is missing from the chain's INFO line.
void EventMapHostPlugin::enableReliability(Direction direction) {
  if (direction == TOWARDS_TRANSPORT) {
    reliableTowardsTransport = true;
  } else {
    reliableTowardsHost = true;
  }
}

bool EventMapHostPlugin::handleConfigProperty(const std::string& key, const data_t& value) {
  if (key == "defaultEventType") {
    defaultEventType = stringSetting(value, key, chainId);
  } else if (key == "allowMissing") {
    allowMissing = booleanSetting(value, key, "boolean", chainId);
  } else if (key == "extraFields") {
    extraFields = booleanSetting(value, key, "string", chainId);
  } else {
    return HostPluginBase::handleConfigProperty(key, value);
  }
  return true;
}

namespace internal {

com::veloq::IntrusivePtr<MsglibSender> connectChainSender(Chain& chain, const HostPluginBase& plugin) {
  ConnectionCallbackInterface& callbacks = engineCallbacks();
  com::veloq::IntrusivePtr<MsglibSender> sender(new MsglibSender(chain, plugin), kConnectionLabel);
  auto state = connectionState(sender->componentIds, 1);
  // The engine gets its own counted pointer to the sender and returns the receiver that is kept in
  // it. Should senderConnected throw, the local pointer still releases its count.
  sender->setReceiverCallback(callbacks.senderConnected(
      com::veloq::IntrusivePtr<com::veloq::message::MessageSenderRemoteInterface>(sender.get(), kConnectionLabel),
      state));
  return sender;
}

void connectChainReceiver(Chain& chain, HostPluginBase& plugin, MsgReceiverTransportSideBridgeBase& bridge) {
  auto state = connectionState(bridge.componentIds, plugin.getAcceptedMessageTypeBitmask());
  state.channels = plugin.subscribeChannels;
  std::string subscribed = "no channels";
  if (!state.channels.empty()) {
    std::ostringstream list;
    // Called by its full name because argument-dependent lookup on standard types does not search
    // the messaging namespace.
    com::veloq::message::operator<<(list, state.channels);
    subscribed = list.str();
  }
  chain.logger.callLogger(LoggingService::INFO, "Connectivity chain created, subscribed to %s%s", subscribed,
                          reliabilitySuffix(plugin));
  // Added after the log line, which therefore lists configured channels only. Chain "c1" without
  // channels logs "no channels" and is still connected with its control channel.
  state.channels.push_back(kChainControlChannelPrefix + chain.id);
  // engineSender is filled only when receiverConnected returns; messageHandledByChain checks it
  // for null before acknowledging.
  bridge.engineSender = engineCallbacks().receiverConnected(
      com::veloq::IntrusivePtr<com::veloq::message::MessageReceiverRemoteInterface>(&bridge, kConnectionLabel), state);
}

}  // namespace internal

}  // namespace com::tarnwell::connectivity10_11_1
