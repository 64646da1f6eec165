// CPluginBase: what every host object over a C/C++ plug-in library shares:
// the process-wide registry of opened libraries, the check that a class was
// built for this engine's plug-in interface, the binding of its exported
// entry points (connectivity/trw_plugin.h) and the plug-in object that the
// library made.
//
// A library is opened once per plug-in name and counted (openDll, closeDll);
// it is never unloaded, so a plug-in's code and data stay valid after its
// last object is gone. Entry points are named by a prefix followed directly
// by the class name.
//
//   void* library = CPluginBase::openDll(CPluginBase::libraryPath("Foo", "/opt/x"), "p");
//   CPluginBase base(logger, "p", "FooCodec", library);   // checks the version
//   auto start = base.lookup_function<trw_plugin_call_t>("trw_plugin_start_FooCodec", "FooCodec", "p");
//
// Errors: failures of opening, lookup and the version check throw
// std::runtime_error; a plug-in entry point that reports a failure is turned
// into PluginInvocationException by the wrappers (TransportC, CodecC).
//
// Thread safety: openDll and closeDll may run on any thread (dllMutex). One
// object is used by one thread at a time.
#ifndef VQENGINE_CONNECTIVITY_CPLUGINBASE_H
#define VQENGINE_CONNECTIVITY_CPLUGINBASE_H

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "connectivity/trw_plugin.h"
#include "logging/CustomLogger.h"

namespace com::veloq {
class Mutex;
}  // namespace com::veloq

namespace com::tarnwell::connectivity10_11_1 {

class CPluginBase {
 public:
  // A plug-in's entry point reported a failure.
  class PluginInvocationException : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // The file of a plug-in library: "lib" + libraryName + ".so", after
  // directory and "/" when directory is not null.
  static std::string libraryPath(const std::string& libraryName, const char* directory);

  // The library of pluginName, opened from path (UTF-8) with every symbol
  // bound at once and not made global the first time; later calls count one
  // more use and ignore path. Throws std::runtime_error naming the path, the
  // plug-in and the loader's text when the library cannot be opened.
  static void* openDll(const std::string& path, const std::string& pluginName);
  // Releases one use of pluginName's entry (unknown names: nothing).
  static void closeDll(const std::string& pluginName);

  // Plug-in name to (uses, library handle), under dllMutex.
  static std::map<std::string, std::pair<uint64_t, void*>>& dllMap;
  static com::veloq::Mutex& dllMutex;

  // Keeps a copy of logger, checks className's product and API versions in
  // library and takes over one use of pluginName's registry entry, which the
  // destructor releases (also when the check throws std::runtime_error).
  CPluginBase(const com::veloq::logging::CustomLogger& logger, const std::string& pluginName,
              const std::string& className, void* library);
  virtual ~CPluginBase();
  CPluginBase(const CPluginBase&) = delete;
  CPluginBase& operator=(const CPluginBase&) = delete;

  // The exported symbol as an F; throws std::runtime_error "Class: <class>
  // is not exported for the plug-in: <plug-in>" (after a DEBUG line with the
  // loader's text) when the library lacks it.
  template <typename F>
  F lookup_function(const std::string& symbol, const std::string& className, const std::string& pluginName) {
    return reinterpret_cast<F>(lookupSymbol(symbol, className, pluginName));
  }

  void* library;
  std::string pluginName;
  com::veloq::logging::CustomLogger logger;
  // What the library's create entry point made; null until then.
  trw_plugin_t pluginInstance = nullptr;

 private:
  void* lookupSymbol(const std::string& symbol, const std::string& className, const std::string& pluginName);
  void checkVersions(const std::string& className);
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
