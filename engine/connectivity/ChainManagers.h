// Chain managers: plug-in objects that own one transport and decide
// themselves when chains ending in it are made and destroyed (through the
// chain C functions of libvqclient). The connectivity manager makes one per
// entry of "dynamicChainManagers", starts them before any chain and shuts
// them down before any chain.
//
//   auto manager = std::make_shared<ChainManagerC>("m", "t", "MyClass", "libmy.so", config, definitions);
//   manager->start();      // throws PluginInvocationException on failure
//   manager->shutdown();   // once; failures only logged
//
// Errors: construction throws std::runtime_error (library, version, entry
// points) or CPluginBase::PluginInvocationException ("Creating manager
// (manager.<name>) from <class> failed"); start throws
// PluginInvocationException "Calling start on <name> failed"; shutdown and
// destruction log failures at WARN.
//
// Thread safety: start, shutdown and destruction run on one thread at a
// time (the connectivity manager's life cycle); a managed transport may keep
// the manager alive past the manager's list.
#ifndef VQENGINE_CONNECTIVITY_CHAINMANAGERS_H
#define VQENGINE_CONNECTIVITY_CHAINMANAGERS_H

#include <string>

#include "connectivity/CPluginBase.h"
#include "connectivity/PluginHostClasses.h"
#include "connectivity/trw_plugin.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace internal {

// The engine's role of a chain manager.
class ChainManager {
 public:
  ChainManager(const std::string& managerName, const std::string& transportName)
      : managerName(managerName), transportName(transportName) {}
  virtual ~ChainManager() = default;
  virtual void start() = 0;
  virtual void shutdown() = 0;

  std::string managerName;
  std::string transportName;
};

// A manager's logger: category and prefix are its logger name
// (ConnectivityManager::getManagerLoggerName).
com::veloq::logging::CustomLogger managerLogger(const std::string& managerName, const std::string& transportName);

}  // namespace internal

// A chain manager from a C/C++ plug-in library: the transport's library and
// class, bound by the trw_chainmanager_* entry points.
class ChainManagerC : public CPluginBase, public internal::ChainManager {
 public:
  // managerConfig and chainDefinitions are maps; the library sees them only
  // during its create call.
  ChainManagerC(const std::string& managerName, const std::string& transportName, const std::string& className,
                const std::string& libraryPath, const data_t& managerConfig, const data_t& chainDefinitions);
  ~ChainManagerC() override;

  void start() override;
  void shutdown() override;

  // Where the library was opened from; a managed transport takes its own
  // use of it.
  const std::string& getLibraryPath() const { return libraryPath; }
  // The library's maker of this manager's transports.
  trw_chainmanager_create_transport_t createTransportEntry() const { return createTransport_; }

 private:
  std::string libraryPath;
  bool shutdownCalled = false;
  std::string name;
  trw_plugin_call_t destroy_;
  trw_plugin_call_t start_;
  trw_plugin_call_t shutdown_;
  trw_chainmanager_create_transport_t createTransport_;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
