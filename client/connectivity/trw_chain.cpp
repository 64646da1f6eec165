// The chain C interface: checks the handles, forwards to the connectivity
// host, and turns every host exception into a log line and a result.
#include "connectivity/trw_chain.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "connectivity/Data_tToString.h"
#include "connectivity/HostTakenNotices.h"
#include "connectivity/HostWakeupDeferral.h"
#include "connectivity/PluginHostClasses.h"
#include "connectivity/trw_log.h"
#include "connectivity/UserStatusItemHandle.h"
#include "platform/CBoundary.h"
#include "threads/AutoMutex.h"
#include "threads/StopDeadline.h"

using com::tarnwell::connectivity10_11_1::Chain;
using com::tarnwell::connectivity10_11_1::ConnectivityManager;
using com::tarnwell::connectivity10_11_1::Data_tToString;
using com::tarnwell::connectivity10_11_1::Direction;
using com::tarnwell::connectivity10_11_1::HostTakenNotices;
using com::tarnwell::connectivity10_11_1::HostWakeupDeferral;
using com::tarnwell::connectivity10_11_1::list_t;
using com::tarnwell::connectivity10_11_1::map_t;
using com::tarnwell::connectivity10_11_1::TransportCMarker;
using com::veloq::AutoMutex;
using com::veloq::zavuvivivu::UserStatusItemHandle;

com::veloq::Mutex chainMutex("ChainMutex");
std::map<void*, std::shared_ptr<Chain>> chainMap;
bool chainCreationShutdown = false;

namespace {

constexpr const char* kCategory = "Connectivity Plugins";
constexpr trw_log_level_t kError = 2;
constexpr trw_log_level_t kWarn = 3;
constexpr trw_log_level_t kDebug = 5;
constexpr const char* kShutdown = "Shutdown has already been called";
constexpr const char* kCreating = "Connectivity plug-ins: Exception while creating chain";
constexpr const char* kStarting = "Connectivity plug-ins: Exception while starting chain";
constexpr const char* kDestroying = "Connectivity plug-ins: Exception while destroying chain";
constexpr const char* kAddingListener = "Connectivity plug-ins: Exception while adding channel listener";

// What "%s" shows for a text that a plug-in passed as null.
const char* shown(const char* text) { return text != nullptr ? text : "(null)"; }

// A text argument the host needs as a string.
std::string required(const char* text, const char* what) {
  if (text == nullptr) throw std::runtime_error(std::string(what) + " must not be null");
  return text;
}

const list_t& asList(const trw_underlying_vector_t& raw) { return reinterpret_cast<const list_t&>(raw); }
const map_t& asMap(const trw_underlying_map_t& raw) { return reinterpret_cast<const map_t&>(raw); }

// Runs body; an exception is logged at level as "<prefix>: <what>" (or
// "<prefix>: Unknown exception") and answers false.
template <typename Body>
bool guarded(trw_log_level_t level, const char* prefix, Body&& body) {
  return com::veloq::atCBoundary(
      [&](const std::exception& e) { trw_log_at(kCategory, level, "%s: %s", prefix, e.what()); },
      std::forward<Body>(body));
}

ConnectivityManager* manager(void* host) { return static_cast<ConnectivityManager*>(host); }

// Start and destroy: the entry of handle, taken out of the table when erase
// is set, then call(chain) without the lock.
template <typename Call>
trw_error_t withChain(void* host, void* handle, const char* prefix, bool erase, Call&& call) {
  if (host == nullptr) return TRW_NULL_HANDLE;
  std::shared_ptr<Chain> chain;
  bool ok = guarded(kWarn, prefix, [&] {
    AutoMutex lock(&chainMutex);
    if (chainCreationShutdown) throw std::runtime_error(kShutdown);
    auto entry = chainMap.find(handle);
    if (entry == chainMap.end()) throw std::runtime_error("Unknown chain");
    chain = entry->second;
    if (erase) chainMap.erase(entry);
  });
  if (!ok) return TRW_FAILED;
  return guarded(kWarn, prefix, [&] { call(*manager(host), chain); }) ? TRW_OK : TRW_FAILED;
}

bool creationShutDown() {
  AutoMutex lock(&chainMutex);
  return chainCreationShutdown;
}

}  // namespace

extern "C" void* trw_create_chain(void* host, const char* chainId, const char* defaultChannel,
                                  const char* managerName, trw_underlying_vector_t subscribeChannels,
                                  trw_underlying_vector_t definition, trw_underlying_map_t substitutions,
                                  void* transportContext) {
  if (creationShutDown()) {
    trw_log_at(kCategory, kError, "%s: %s", kCreating, kShutdown);
    return nullptr;
  }
  // The line is only diagnostic; a value too odd to print does not stop the creation.
  if (trw_get_log_level(kCategory) >= kDebug) com::veloq::atCBoundary(com::veloq::IgnoreFailure(), [&] {
    Data_tToString text;
    trw_log_at(kCategory, kDebug,
               "Connectivity plug-ins: Creating chain %s subscribed to %s with definition %s with substitutions %s",
               shown(chainId), text(asList(subscribeChannels)).c_str(), text(asList(definition)).c_str(),
               text(asMap(substitutions)).c_str());
  });
  if (host == nullptr) return nullptr;

  void* handle = nullptr;
  guarded(kError, kCreating, [&] {
    ConnectivityManager& host_ = *manager(host);
    std::shared_ptr<Chain> chain =
        host_.createChain(required(chainId, "The chain id"), required(managerName, "The chain manager name"),
                          required(defaultChannel, "The default channel"), asList(subscribeChannels),
                          asList(definition), asMap(substitutions), false, transportContext);
    if (!chain) throw std::runtime_error("The host made no chain");
    auto* pluginTransport = dynamic_cast<TransportCMarker*>(chain->getTransport().get());
    if (pluginTransport == nullptr) {
      // The manager could never name such a chain again: take it down at once.
      constexpr const char* kNotPlugin = "The chain's transport is not a plug-in library transport";
      trw_log_at(kCategory, kError, "%s: %s", kCreating, kNotPlugin);
      host_.destroyChainImpl(chain, true, kNotPlugin, false);
      return;
    }
    AutoMutex lock(&chainMutex);
    if (chainCreationShutdown) {
      lock.release();
      trw_log_at(kCategory, kError, "%s: %s", kCreating, kShutdown);
      host_.destroyChainImpl(chain, true, "Shutting down correaltor", false);
      return;
    }
    handle = pluginTransport->pluginObject();
    chainMap.emplace(handle, chain);
  });
  return handle;
}

extern "C" trw_error_t trw_start_chain(void* host, void* chain) {
  return withChain(host, chain, kStarting, false,
                   [](ConnectivityManager& m, const std::shared_ptr<Chain>& c) { m.startChainImpl(c); });
}

extern "C" trw_error_t trw_destroy_chain(void* host, void* chain) {
  return withChain(host, chain, kDestroying, true, [](ConnectivityManager& m, const std::shared_ptr<Chain>& c) {
    m.destroyChainImpl(c, true, "Chain::destroy called", false);
  });
}

extern "C" trw_error_t trw_add_channel_listener(const char* name, void* host, trw_plugin_t listener,
                                                const char* channelPrefix, trw_listener_deleter_t deleter,
                                                trw_channel_callback_t onCreated, trw_channel_callback_t onDestroyed) {
  if (creationShutDown()) {
    trw_log_at(kCategory, kWarn, "%s: %s", kAddingListener, kShutdown);
    // After unlocking: a deleter may well call back into this interface.
    if (deleter != nullptr) deleter(listener);
    return TRW_FAILED;
  }
  if (host == nullptr) {
    if (deleter != nullptr) deleter(listener);
    return TRW_NULL_HANDLE;
  }
  return guarded(kWarn, kAddingListener,
                 [&] {
                   manager(host)->addChannelListenerImpl(name, listener, channelPrefix, deleter, onCreated,
                                                         onDestroyed);
                 })
             ? TRW_OK
             : TRW_FAILED;
}

extern "C" void* trw_create_user_status_item(void* host, const char* name, const char* value) {
  trw_log_at(kCategory, kDebug, "Connectivity plug-ins: creating user status item '%s'=%s", shown(name),
             shown(value));
  if (host == nullptr) return nullptr;
  UserStatusItemHandle* item = nullptr;
  std::string prefix = std::string("Connectivity plug-ins: Exception creating user status item '") + shown(name) + "'";
  guarded(kError, prefix.c_str(), [&] {
    if (name == nullptr || value == nullptr) throw std::runtime_error("A status item needs a name and a value");
    item = manager(host)->createUserStatusItemImpl(name, value);
  });
  return item;
}

extern "C" void trw_delete_user_status_item(void* host, void* item) {
  if (host == nullptr || item == nullptr) return;
  guarded(kWarn, "Connectivity plug-ins: Exception deleting user status item",
          [&] { manager(host)->deleteUserStatusItemImpl(static_cast<UserStatusItemHandle*>(item)); });
}

extern "C" void trw_set_user_status_item(void* item, const char* value) {
  if (item == nullptr) return;
  guarded(kWarn, "Connectivity plug-ins: Exception setting user status item", [&] {
    if (value == nullptr) throw std::runtime_error("A status item's value must not be null");
    static_cast<UserStatusItemHandle*>(item)->setStatus(value);
  });
}

extern "C" trw_error_t trw_set_user_status_map(void* host, trw_underlying_map_t statuses) {
  if (host == nullptr) return TRW_NULL_HANDLE;
  return guarded(kWarn, "Connectivity plug-ins: Exception while setting user status map",
                 [&] { manager(host)->setUserStatusImpl(asMap(statuses)); })
             ? TRW_OK
             : TRW_FAILED;
}

extern "C" trw_error_t trw_enable_reliability(void* pluginChain, trw_direction_t direction) {
  if (pluginChain == nullptr) return TRW_NULL_HANDLE;
  return guarded(kWarn, "Connectivity plug-ins: Exception while setting reliability",
                 [&] { static_cast<Chain*>(pluginChain)->enableReliability(static_cast<Direction>(direction)); })
             ? TRW_OK
             : TRW_FAILED;
}

extern "C" trw_error_t trw_is_host_shutting_down(void* pluginChain, bool* answer) {
  if (pluginChain == nullptr) return TRW_NULL_HANDLE;
  return guarded(kWarn, "Connectivity plug-ins: Exception while checking if host is shutting down",
                 [&] {
                   if (answer == nullptr) throw std::runtime_error("No place given for the answer");
                   *answer = static_cast<Chain*>(pluginChain)->isHostShuttingDown();
                 })
             ? TRW_OK
             : TRW_FAILED;
}

extern "C" int64_t trw_host_stop_millis_left(void) {
  int64_t left = -1;
  if (const auto* deadline = com::veloq::StopDeadline::registered()) {
    guarded(kWarn, "Connectivity plug-ins: Exception while reading the stop's time-out",
            [&] { left = deadline->millisLeft(); });
  }
  return left;
}

extern "C" void trw_defer_host_wakeups(void) {
  if (auto* deferral = HostWakeupDeferral::registered()) {
    guarded(kWarn, "Connectivity plug-ins: Exception while deferring wake-ups", [&] { deferral->defer(); });
  }
}

extern "C" void trw_make_host_wakeups(void) {
  if (auto* deferral = HostWakeupDeferral::registered()) {
    guarded(kWarn, "Connectivity plug-ins: Exception while making wake-ups", [&] { deferral->make(); });
  }
}

namespace {

// A span opened while no host follows events: its notice is called at its
// end.
struct UnfollowedSpan {
  trw_taken_notice_t notice = nullptr;
  void* context = nullptr;
};
thread_local UnfollowedSpan unfollowed;

void endUnfollowed() {
  const UnfollowedSpan span = std::exchange(unfollowed, UnfollowedSpan{});
  if (span.notice != nullptr) span.notice(span.context);
}

}  // namespace

extern "C" void trw_begin_taken_notice(trw_taken_notice_t notice, void* context) {
  endUnfollowed();
  if (notice == nullptr) return;
  if (auto* notices = HostTakenNotices::registered()) {
    if (guarded(kWarn, "Connectivity plug-ins: Exception while following taken events",
                [&] { notices->begin(notice, context); })) {
      return;
    }
  }
  unfollowed = UnfollowedSpan{notice, context};
}

extern "C" void trw_end_taken_notice(void) {
  if (auto* notices = HostTakenNotices::registered()) {
    guarded(kWarn, "Connectivity plug-ins: Exception while ending a span of taken events", [&] { notices->end(); });
  }
  endUnfollowed();
}

void remove_chain_ref(const std::shared_ptr<Chain>& chain) {
  AutoMutex lock(&chainMutex);
  for (auto entry = chainMap.begin(); entry != chainMap.end(); ++entry) {
    if (entry->second.get() == chain.get()) {
      chainMap.erase(entry);
      return;
    }
  }
}

extern "C" void disable_chain_creation(void) {
  std::map<void*, std::shared_ptr<Chain>> dropped;
  {
    AutoMutex lock(&chainMutex);
    chainCreationShutdown = true;
    dropped = std::move(chainMap);
    chainMap.clear();
  }
  // The last references may destroy chains: not under chainMutex.
}
