// CPlugin: the part that a transport and a codec from a C/C++ plug-in
// library share (TransportC, CodecC): the library's object for one chain,
// made at construction, started, told the host is ready, shut down once and
// destroyed with the wrapper. Each operation is one call of the class's entry
// point on the plug-in object.
//
// Construction binds the destroy, start, shutdown and host-ready entry
// points, refuses a class that only its chain manager may make (it exports
// trw_chainmanager_create_), and, unless the wrapper is a managed transport,
// creates the plug-in object with (plug-in name, chain id, configuration,
// host, chain). A wrapper whose construction fails later shuts the made
// object down and destroys it again.
//
// Errors: a failing start, host ready or set-next entry point throws
// CPluginBase::PluginInvocationException; shutdown and destroy failures are
// logged at WARN. The wrapper's lines carry the prefix "connectivity.<plug-in
// name>.<chain id>".
//
// Thread safety: the chain calls start, host ready and shutdown one at a time
// and never with the destructor.
#ifndef VQENGINE_CONNECTIVITY_CPLUGIN_H
#define VQENGINE_CONNECTIVITY_CPLUGIN_H

#include <string>

#include "connectivity/CPluginBase.h"
#include "connectivity/Message.h"
#include "connectivity/PluginHostClasses.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace internal {
// The logger of a plug-in in a chain: category and prefix
// "connectivity.<pluginName>.<chainId>", in the connectivity host's tree.
com::veloq::logging::CustomLogger pluginLogger(const std::string& pluginName, const std::string& chainId);
}  // namespace internal

template <typename Wrapper, typename Role>
class CPlugin : public Role, public CPluginBase {
 public:
  void start() override { check(start_(pluginInstance), "start"); }
  void hostReady() override { check(hostReady_(pluginInstance), "hostReady"); }
  // The entry point runs the first time only; hostShuttingDown is not passed.
  void shutdown(bool) override {
    if (shutdownCalled) return;
    shutdownCalled = true;
    if (shutdown_(pluginInstance) != 0) {
      logger.callLogger(com::veloq::logging::LoggingService::WARN, "Ignoring error from shutting down plugin");
    }
  }

 protected:
  // library: one use of pluginName's registry entry, taken over (released
  // also when construction fails). chain: the plug-in's chain, kept alive by
  // the caller. managed: the plug-in object is left to the wrapper to make.
  CPlugin(const std::string& pluginName, const std::string& chainId, const std::string& className, void* library,
          const data_t& configuration, Chain* chain, bool managed)
      : Role(pluginName, chainId),
        CPluginBase(internal::pluginLogger(pluginName, chainId), pluginName, className, library),
        destroy_(entry<trw_plugin_call_t>(TRW_ENTRY_DESTROY, className)),
        start_(entry<trw_plugin_call_t>(TRW_ENTRY_START, className)),
        shutdown_(entry<trw_plugin_call_t>(TRW_ENTRY_SHUTDOWN, className)),
        hostReady_(entry<trw_plugin_call_t>(TRW_ENTRY_HOST_READY, className)) {
    bool managerOnly = true;
    try {
      entry<trw_chainmanager_create_t>(TRW_ENTRY_CHAINMANAGER_CREATE, className);
    } catch (const std::runtime_error&) {
      managerOnly = false;
    }
    if (managerOnly && !managed) {
      throw std::runtime_error("Cannot create an instance of a managed transport from startChains");
    }
    if (managed) return;
    auto create = entry<trw_plugin_create_t>(TRW_ENTRY_CREATE, className);
    trw_plugin_t made;
    {
      std::shared_ptr<ConnectivityManager> host = ConnectivityManager::getSingleton(true);
      made = create(pluginName.c_str(), chainId.c_str(), configuration.raw(), host.get(), chain);
    }
    adopt(made, className);
  }

  ~CPlugin() override {
    if (pluginInstance == nullptr) return;
    if (!shutdownCalled) {
      logger.callLogger(com::veloq::logging::LoggingService::DEBUG, "CPlugin destructor is calling shutdown");
      shutdown(true);
    }
    if (destroy_(pluginInstance) != 0) {
      logger.callLogger(com::veloq::logging::LoggingService::WARN, "Ignoring error from destroying plugin");
    }
  }

  // Keeps the object a create entry point of className made; null throws.
  void adopt(trw_plugin_t made, const std::string& className) {
    if (made == nullptr) {
      throw PluginInvocationException("Creating new plugin (" + pluginName + "." + Role::chainId + ") from " +
                                      className + " failed");
    }
    pluginInstance = made;
  }

  // The class's entry point of the given prefix (TRW_ENTRY_*).
  template <typename F>
  F entry(const char* prefix, const std::string& className) {
    return lookup_function<F>(prefix + className, className, pluginName);
  }

  // Gives the plug-in object its next element (the raw interface pointer
  // that send receives back) through setter; what names the operation.
  void setNext(trw_plugin_set_next_t setter, void* next, trw_send_batch_t send, const char* what) {
    check(setter(pluginInstance, next, send), what);
  }

  // Hands the plug-in object a batch through sender; a failure is only logged.
  void sendBatch(trw_plugin_send_batch_t sender, Message* first, Message* last) {
    if (sender(pluginInstance, reinterpret_cast<trw_underlying_message_t*>(first),
               reinterpret_cast<trw_underlying_message_t*>(last)) != 0) {
      logger.callLogger(com::veloq::logging::LoggingService::WARN, "Sending batch of events failed.");
    }
  }

  // Turns the failure of the entry point behind operation what into the
  // chain's exception.
  void check(trw_error_t result, const char* what) {
    if (result != 0) throw PluginInvocationException(std::string("Calling ") + what + " on " + pluginName + " failed");
  }

  bool shutdownCalled = false;
  trw_plugin_call_t destroy_;
  trw_plugin_call_t start_;
  trw_plugin_call_t shutdown_;
  trw_plugin_call_t hostReady_;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
