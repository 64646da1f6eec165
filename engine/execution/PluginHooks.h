// PluginHooks: the one table through which the types, the compiler's
// checker, the execution layer and the core reach the engine's plug-in
// host (the plug-in types, their loaders, the Python interpreter and the
// bindings of the C++ interface), which lives in a layer above them. That
// layer fills the table from a static initialiser that runs before the
// built-in types' (plugins/PluginHooksRegistration.cpp, a lower
// init_priority than their 200), so no lower layer names a plug-in class.
// Every entry starts as the answer of an engine without plug-ins (no
// plug-in type, nothing to flush, to persist or to start).
//
//   if (pluginHooks.isPluginType(type)) ...;
//   pluginHooks.flushQueues(options);
//
// Each entry keeps the contract, the threads and the order of the plug-in
// operation behind it; the comments give the caller's side.
//
// Thread safety: the entries are written before main starts and only read
// afterwards, from any thread.
#ifndef VQENGINE_TYPES_PLUGINHOOKS_H
#define VQENGINE_TYPES_PLUGINHOOKS_H

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace com::tarnwell::connectivity10_11_1 {
class map_t;
}

class VQ_PersistentContext;

namespace com::veloq::zavuvivivu {

class MThread;
class ZavuvivivuPluginType;
class ZavuvivivuType;

struct PluginHooks {
  // --- plug-in types ---
  // Makes the placeholder the checker binds imports to while the analysis
  // service lives (VUVUvoroCompiler::dummyPlugin), in the built-in types'
  // static initialisation.
  void (*makeImportPlaceholder)() = [] {};
  // The placeholder as a type; null before it is made.
  ZavuvivivuType* (*importPlaceholder)() = []() -> ZavuvivivuType* { return nullptr; };
  // The plug-in type an import of name binds to, loaded on first use and
  // completed (lazyInitialization); importer is the importing type. Throws
  // what the loader throws. The caller holds the name store's write lock.
  ZavuvivivuType* (*importPlugin)(const std::string& name, ZavuvivivuType* importer) =
      [](const std::string& name, ZavuvivivuType*) -> ZavuvivivuType* {
    throw std::runtime_error("Error initializing plugin " + name + ": this engine has no plug-in support");
  };
  // Whether type is the type of an imported plug-in.
  bool (*isPluginType)(const ZavuvivivuType* type) = [](const ZavuvivivuType*) { return false; };
  // Whether shutdown has begun for plugin (its blocked senders give up).
  bool (*isShuttingDown)(const ZavuvivivuPluginType* plugin) = [](const ZavuvivivuPluginType*) { return false; };

  // --- driven by the engine ---
  // A flush pass of the engine's queues with the pass's options.
  void (*flushQueues)(const com::tarnwell::connectivity10_11_1::map_t& options) =
      [](const com::tarnwell::connectivity10_11_1::map_t&) {};
  // The calling engine thread ends.
  void (*threadEnded)() = [] {};
  // Runs body inside a plug-in context whose caller is instance (no plug-in
  // type): the context plug-in chunks persist their rows through.
  void (*inPersistContext)(MThread* instance, const std::function<void(VQ_PersistentContext& context)>& body) =
      [](MThread*, const std::function<void(VQ_PersistentContext&)>&) {};
  // Recovery has finished: recovered chunks nobody took back are released.
  void (*finishRecovery)() = [] {};

  // --- the Python interpreter ---
  // At initialisation: starts Python when support is switched on and reads
  // the Python plug-ins the configuration defines (support unset: Python
  // starts with the first of them).
  void (*startPython)(com::tarnwell::connectivity10_11_1::map_t& configuration, std::optional<bool> support) =
      [](com::tarnwell::connectivity10_11_1::map_t&, std::optional<bool>) {};
  // At release: finalises an interpreter that started.
  void (*stopPython)() = [] {};
};

// The process-wide table.
extern PluginHooks pluginHooks;

}  // namespace com::veloq::zavuvivivu

#endif
