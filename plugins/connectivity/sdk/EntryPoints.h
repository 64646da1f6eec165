// The exported entry families of a plug-in library: one macro per kind of
// class emits the C functions through which the host creates and drives the
// class's objects (connectivity/trw_plugin.h), each named by its prefix and
// the class name. Use each macro once per class, at namespace scope where
// the class name is visible:
//
//   TRW_EXPORT_CODEC(UpperCaseCodec)            // a codec
//   TRW_EXPORT_CHAIN_MANAGER(ChannelManager)    // a manager and its transports
//   TRW_EXPORT_TRANSPORT(EchoTransport)         // a transport made by the host
//
// A codec's constructor takes PluginConstructorParameters::
// CodecConstructorParameters, a transport's PluginConstructorParameters, a
// manager's ChainManagerConstructorParameters; a manager's transports (its
// transport_type) are driven through the manager's family.
//
// Every entry that runs plug-in code catches everything: what was thrown is
// logged with handleException through the object's logger, under the
// operation's name, and the host gets 1 or a null handle. A failed create
// logs through a logger for "connectivity.<plug-in>.<chain>" (a manager's:
// "connectivity.<transport>.<manager>") and leaves nothing allocated. The
// destroy entries ignore a null handle and do not catch (destructors do not
// throw). A null handle given to any other entry is logged under
// "connectivity" and answered with 1. The API version is 4; the product
// version is VQ_ZAVUVIVIVU_FULL_VERSION.
//
// Build plug-in libraries with hidden visibility, so that only these
// families are exported.
//
// Thread safety: the entries keep no state; the objects decide theirs.
#ifndef VQ_CONNECTIVITY_SDK_ENTRYPOINTS_H
#define VQ_CONNECTIVITY_SDK_ENTRYPOINTS_H

#include <cstdint>
#include <memory>
#include <string>

#include "AbstractChainManager.h"
#include "Plugin.h"
#include "Sides.h"
#include "connectivity/get.h"
#include "connectivity/trw_plugin.h"
#include "connectivity/vq_version.h"

namespace com::tarnwell::connectivity10_11_1::entry_details {

// Logs that where was given a null handle.
void nullHandle(const char* where) noexcept;
// A copy of text; a null text throws.
std::string text(const char* text);
// configuration as a map; another kind throws the typed access's error.
inline const map_t& asMap(const trw_underlying_data_t& configuration) {
  return get<map_t>(reinterpret_cast<const data_t&>(configuration));
}
// Inside a catch block: logs the exception being handled through a logger
// for "connectivity.<first>.<second>", when even that can be made.
void logCreateFailure(const char* first, const char* second, const char* where) noexcept;

// Runs call on the object behind handle; 0, or 1 after logging what it threw.
template <typename Object, typename Call>
trw_error_t guarded(trw_plugin_t handle, trw_log_level_t level, const char* where, Call&& call) noexcept {
  if (handle == nullptr) {
    nullHandle(where);
    return 1;
  }
  Object& object = *static_cast<Object*>(handle);
  try {
    call(object);
    return 0;
  } catch (...) {
    handleException(object.getLogger(), level, where);
    return 1;
  }
}

template <typename Object>
trw_error_t start(trw_plugin_t handle) {
  return guarded<Object>(handle, TRW_LOG_ERROR, "start", [](Object& o) { o.start(); });
}
template <typename Object>
trw_error_t shutdown(trw_plugin_t handle) {
  return guarded<Object>(handle, TRW_LOG_WARN, "shutdown", [](Object& o) { o.shutdown(); });
}
template <typename Object>
trw_error_t hostReady(trw_plugin_t handle) {
  return guarded<Object>(handle, TRW_LOG_WARN, "hostReady", [](Object& o) { o.hostReady(); });
}
template <typename Object>
trw_error_t destroy(trw_plugin_t handle) {
  delete static_cast<Object*>(handle);
  return 0;
}
template <typename Object>
trw_error_t setNextTowardsHost(trw_plugin_t handle, trw_plugin_t next, trw_send_batch_t send) {
  return guarded<Object>(handle, TRW_LOG_ERROR, "setNextTowardsHost", [&](Object& o) {
    // Destroyed here when the object throws or does not take it.
    std::unique_ptr<HostSide> side(new RemoteHostSide(next, send));
    o.setNextTowardsHost(std::move(side));
  });
}
template <typename Object>
trw_error_t setNextTowardsTransport(trw_plugin_t handle, trw_plugin_t next, trw_send_batch_t send) {
  return guarded<Object>(handle, TRW_LOG_ERROR, "setNextTowardsTransport", [&](Object& o) {
    std::unique_ptr<TransportSide> side(new RemoteTransportSide(next, send));
    o.setNextTowardsTransport(std::move(side));
  });
}
template <typename Object>
trw_error_t sendBatchTowardsTransport(trw_plugin_t handle, trw_underlying_message_t* start,
                                      trw_underlying_message_t* end) {
  return guarded<Object>(handle, TRW_LOG_WARN, "sendBatchTowardsTransport", [&](Object& o) {
    o.sendBatchTowardsTransport(reinterpret_cast<Message*>(start), reinterpret_cast<Message*>(end));
  });
}
template <typename Object>
trw_error_t sendBatchTowardsHost(trw_plugin_t handle, trw_underlying_message_t* start,
                                 trw_underlying_message_t* end) {
  return guarded<Object>(handle, TRW_LOG_WARN, "sendBatchTowardsHost", [&](Object& o) {
    o.sendBatchTowardsHost(reinterpret_cast<Message*>(start), reinterpret_cast<Message*>(end));
  });
}

template <typename Class, typename Parameters>
trw_plugin_t create(const char* pluginName, const char* chainId, trw_underlying_data_t configuration,
                    void* connectivity, void* chain) noexcept {
  try {
    Parameters params(text(pluginName), text(chainId), asMap(configuration), connectivity, chain);
    return static_cast<void*>(new Class(params));
  } catch (...) {
    logCreateFailure(pluginName, chainId, "create");
    return nullptr;
  }
}

template <typename Manager>
trw_plugin_t createChainManager(trw_underlying_data_t managerConfig, const char* managerName,
                                const char* transportName, void* connectivity,
                                trw_underlying_data_t chainDefinitions, void* reserved) noexcept {
  try {
    chainmanagers::ChainManagerConstructorParameters params(asMap(managerConfig), text(managerName),
                                                            text(transportName), connectivity,
                                                            asMap(chainDefinitions), reserved);
    return static_cast<void*>(new Manager(params));
  } catch (...) {
    logCreateFailure(transportName, managerName, "creating chain manager");
    return nullptr;
  }
}

template <typename Manager>
trw_plugin_t createTransport(trw_plugin_t manager, const char* chainId, trw_underlying_data_t configuration,
                             void* connectivity, const char* defaultChannel, trw_underlying_vector_t subscribeChannels,
                             void* factory, void* chain) noexcept {
  using Transport = typename Manager::transport_type;
  trw_plugin_t made = nullptr;
  guarded<Manager>(manager, TRW_LOG_ERROR, "createTransport", [&](Manager& m) {
    chainmanagers::ManagedTransportConstructorParameters params(
        m.getTransportName(), text(chainId), asMap(configuration), connectivity, text(defaultChannel),
        reinterpret_cast<const list_t&>(subscribeChannels), chain);
    if (factory == nullptr) throw std::runtime_error("No transport factory given");
    auto& make = *static_cast<typename chainmanagers::ChainManagerHost<Transport>::TransportFactory*>(factory);
    made = static_cast<void*>(make(params));
  });
  return made;
}

template <typename Manager>
trw_error_t startChainManager(trw_plugin_t handle) {
  return guarded<Manager>(handle, TRW_LOG_ERROR, "starting chain manager", [](Manager& m) { m.start(); });
}
template <typename Manager>
trw_error_t shutdownChainManager(trw_plugin_t handle) {
  return guarded<Manager>(handle, TRW_LOG_WARN, "shutting down chain manager", [](Manager& m) { m.shutdown(); });
}

}  // namespace com::tarnwell::connectivity10_11_1::entry_details

#define TRW_SDK_ENTRY_ extern "C" __attribute__((visibility("default")))
#define TRW_SDK_NS_ ::com::tarnwell::connectivity10_11_1::entry_details

// What every kind exports: the versions.
#define TRW_SDK_VERSIONS_(Class)                                                                                   \
  TRW_SDK_ENTRY_ uint64_t trw_plugin_api_version_##Class(void) { return TRW_PLUGIN_API_VERSION; }                 \
  TRW_SDK_ENTRY_ const char* trw_plugin_product_version_##Class(void) { return VQ_ZAVUVIVIVU_FULL_VERSION; }

// The transport set, on objects of type Object.
#define TRW_SDK_TRANSPORT_SET_(Class, Object)                                                                      \
  TRW_SDK_ENTRY_ trw_error_t trw_plugin_start_##Class(trw_plugin_t p) { return TRW_SDK_NS_::start<Object>(p); }   \
  TRW_SDK_ENTRY_ trw_error_t trw_plugin_shutdown_##Class(trw_plugin_t p) {                                         \
    return TRW_SDK_NS_::shutdown<Object>(p);                                                                       \
  }                                                                                                                \
  TRW_SDK_ENTRY_ trw_error_t trw_destroy_plugin_##Class(trw_plugin_t p) { return TRW_SDK_NS_::destroy<Object>(p); } \
  TRW_SDK_ENTRY_ trw_error_t trw_plugin_hostReady_##Class(trw_plugin_t p) {                                        \
    return TRW_SDK_NS_::hostReady<Object>(p);                                                                      \
  }                                                                                                                \
  TRW_SDK_ENTRY_ trw_error_t trw_plugin_setNextTowardsHost_##Class(trw_plugin_t p, trw_plugin_t next,              \
                                                                   trw_send_batch_t send) {                        \
    return TRW_SDK_NS_::setNextTowardsHost<Object>(p, next, send);                                                 \
  }                                                                                                                \
  TRW_SDK_ENTRY_ trw_error_t trw_plugin_sendBatchTowardsTransport_##Class(                                         \
      trw_plugin_t p, trw_underlying_message_t* start, trw_underlying_message_t* end) {                            \
    return TRW_SDK_NS_::sendBatchTowardsTransport<Object>(p, start, end);                                          \
  }

#define TRW_EXPORT_CODEC(Class)                                                                                    \
  TRW_SDK_VERSIONS_(Class)                                                                                         \
  TRW_SDK_TRANSPORT_SET_(Class, Class)                                                                             \
  TRW_SDK_ENTRY_ void _trw_plugin_checkIsCodec_##Class(void) {}                                                    \
  TRW_SDK_ENTRY_ trw_error_t trw_plugin_setNextTowardsTransport_##Class(trw_plugin_t p, trw_plugin_t next,         \
                                                                        trw_send_batch_t send) {                   \
    return TRW_SDK_NS_::setNextTowardsTransport<Class>(p, next, send);                                             \
  }                                                                                                                \
  TRW_SDK_ENTRY_ trw_error_t trw_plugin_sendBatchTowardsHost_##Class(trw_plugin_t p, trw_underlying_message_t* start, \
                                                                     trw_underlying_message_t* end) {              \
    return TRW_SDK_NS_::sendBatchTowardsHost<Class>(p, start, end);                                                \
  }                                                                                                                \
  TRW_SDK_ENTRY_ trw_plugin_t trw_create_plugin_with_params_##Class(                                               \
      const char* pluginName, const char* chainId, trw_underlying_data_t configuration, void* connectivity,        \
      void* chain) {                                                                                               \
    return TRW_SDK_NS_::create<Class, ::com::tarnwell::connectivity10_11_1::PluginConstructorParameters::          \
                                          CodecConstructorParameters>(pluginName, chainId, configuration,          \
                                                                      connectivity, chain);                        \
  }

#define TRW_EXPORT_TRANSPORT(Class)                                                                                \
  TRW_SDK_VERSIONS_(Class)                                                                                         \
  TRW_SDK_TRANSPORT_SET_(Class, Class)                                                                             \
  TRW_SDK_ENTRY_ void _trw_plugin_checkIsTransport_##Class(void) {}                                                \
  TRW_SDK_ENTRY_ trw_plugin_t trw_create_plugin_with_params_##Class(                                               \
      const char* pluginName, const char* chainId, trw_underlying_data_t configuration, void* connectivity,        \
      void* chain) {                                                                                               \
    return TRW_SDK_NS_::create<Class, ::com::tarnwell::connectivity10_11_1::PluginConstructorParameters>(          \
        pluginName, chainId, configuration, connectivity, chain);                                                  \
  }

#define TRW_EXPORT_CHAIN_MANAGER(Class)                                                                            \
  TRW_SDK_VERSIONS_(Class)                                                                                         \
  TRW_SDK_TRANSPORT_SET_(Class, Class::transport_type)                                                             \
  TRW_SDK_ENTRY_ void _trw_plugin_checkIsTransport_##Class(void) {}                                                \
  TRW_SDK_ENTRY_ void _trw_plugin_checkIsChainManager_##Class(void) {}                                             \
  TRW_SDK_ENTRY_ trw_plugin_t trw_chainmanager_create_##Class(trw_underlying_data_t managerConfig,                 \
                                                              const char* managerName, const char* transportName,  \
                                                              void* connectivity,                                  \
                                                              trw_underlying_data_t chainDefinitions,              \
                                                              void* reserved) {                                    \
    return TRW_SDK_NS_::createChainManager<Class>(managerConfig, managerName, transportName, connectivity,         \
                                                  chainDefinitions, reserved);                                     \
  }                                                                                                                \
  TRW_SDK_ENTRY_ trw_plugin_t trw_chainmanager_createTransport_##Class(                                            \
      trw_plugin_t manager, const char* chainId, trw_underlying_data_t configuration, void* connectivity,          \
      const char* defaultChannel, trw_underlying_vector_t subscribeChannels, void* factory, void* chain) {          \
    return TRW_SDK_NS_::createTransport<Class>(manager, chainId, configuration, connectivity, defaultChannel,      \
                                               subscribeChannels, factory, chain);                                 \
  }                                                                                                                \
  TRW_SDK_ENTRY_ trw_error_t trw_chainmanager_start_##Class(trw_plugin_t p) {                                      \
    return TRW_SDK_NS_::startChainManager<Class>(p);                                                               \
  }                                                                                                                \
  TRW_SDK_ENTRY_ trw_error_t trw_chainmanager_shutdown_##Class(trw_plugin_t p) {                                   \
    return TRW_SDK_NS_::shutdownChainManager<Class>(p);                                                            \
  }                                                                                                                \
  TRW_SDK_ENTRY_ trw_error_t trw_chainmanager_destroy_##Class(trw_plugin_t p) { return TRW_SDK_NS_::destroy<Class>(p); }

#endif
