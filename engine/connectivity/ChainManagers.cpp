#include "connectivity/ChainManagers.h"

#include "connectivity/EngineLoggingTree.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace {

using com::veloq::logging::LoggingService;

}  // namespace

com::veloq::logging::CustomLogger internal::managerLogger(const std::string& managerName,
                                                          const std::string& transportName) {
  const std::string category = ConnectivityManager::getManagerLoggerName(managerName, transportName);
  return com::veloq::logging::CustomLogger(category, internal::engineLoggingTree(), category);
}

ChainManagerC::ChainManagerC(const std::string& managerName, const std::string& transportName,
                             const std::string& className, const std::string& libraryPath,
                             const data_t& managerConfig, const data_t& chainDefinitions)
    : CPluginBase(internal::managerLogger(managerName, transportName), managerName, className,
                  CPluginBase::openDll(libraryPath, managerName)),
      internal::ChainManager(managerName, transportName),
      libraryPath(libraryPath),
      name(managerName) {
  auto create = lookup_function<trw_chainmanager_create_t>(TRW_ENTRY_CHAINMANAGER_CREATE + className, className,
                                                           managerName);
  destroy_ = lookup_function<trw_plugin_call_t>(TRW_ENTRY_CHAINMANAGER_DESTROY + className, className, managerName);
  start_ = lookup_function<trw_plugin_call_t>(TRW_ENTRY_CHAINMANAGER_START + className, className, managerName);
  shutdown_ =
      lookup_function<trw_plugin_call_t>(TRW_ENTRY_CHAINMANAGER_SHUTDOWN + className, className, managerName);
  createTransport_ = lookup_function<trw_chainmanager_create_transport_t>(
      TRW_ENTRY_CHAINMANAGER_CREATE_TRANSPORT + className, className, managerName);
  trw_plugin_t made;
  {
    std::shared_ptr<ConnectivityManager> host = ConnectivityManager::getSingleton(true);
    made = create(managerConfig.raw(), managerName.c_str(), transportName.c_str(), host.get(),
                  chainDefinitions.raw(), nullptr);
  }
  if (made == nullptr) {
    throw PluginInvocationException("Creating manager (manager." + managerName + ") from " + className + " failed");
  }
  pluginInstance = made;
}

ChainManagerC::~ChainManagerC() {
  if (destroy_(pluginInstance) != 0) logger.callLogger(LoggingService::WARN, "Ignoring error from destroying manager");
}

void ChainManagerC::start() {
  if (start_(pluginInstance) != 0) throw PluginInvocationException("Calling start on " + name + " failed");
}

void ChainManagerC::shutdown() {
  if (shutdownCalled) return;
  shutdownCalled = true;
  if (shutdown_(pluginInstance) != 0) {
    logger.callLogger(LoggingService::WARN, "Ignoring error from shutting down manager");
  }
}

}  // namespace com::tarnwell::connectivity10_11_1
