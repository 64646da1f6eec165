// ZavuvivivuPluginC: the engine side of one ROZ plug-in library written
// against the C interface (eplplugin/vq_cplugin.h), for the life of its
// plug-in type. It finds the library's entry points, checks the interface
// version (only 9.0 loads), reads the capability bits, runs InitLibrary and
// keeps a copy of the method table it returns, runs ShutdownLibrary when the
// type unloads, and calls ThreadEnded whenever an engine thread ends.
//
//   ZavuvivivuPluginC binding(type, library, "p");   // throws on failure
//   unsigned version, count; VQ_Function* table;
//   binding.initLibrary(version, count, table);      // the engine's copy
//   ...
//   binding.shutdownLibrary();
//
// Every call into the library runs inside a TrackingStructure. Failures
// throw ZavuvivivuException ("PluginException"): "Couldn't find init
// function for plugin <name>: <loader text>" (and "shutdown"), the version
// rule's "Library version <L> of plugin <name> is incompatible with plugin
// API version 9.0", "Error validating plugin version <name>" for anything
// else the version and capability calls throw; a non-zero code of
// InitLibrary throws InterpreterRuntimeException "Failed to initialise
// plugin <name>: <code's text>".
//
// Thread safety: constructed, initialised and shut down on the thread that
// loads or unloads the plug-in; threadEndedCallbacks runs on any ending
// thread, under threadEndedMutexC, which also guards the set of bindings
// with a ThreadEnded entry (a binding is in it from the end of its
// construction to its destruction).
#ifndef VQENGINE_PLUGINS_ZAVUVIVIVUPLUGINC_H
#define VQENGINE_PLUGINS_ZAVUVIVIVUPLUGINC_H

#include <cstdint>

#include "eplplugin/vq_cplugin.h"
#include "threads/Mutex.h"
#include "vqtl/HashSet.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuCppPluginType;

namespace plugin {
class PluginZavuvivivuImplementation;
}

class ZavuvivivuPluginC {
 public:
  ZavuvivivuPluginC(ZavuvivivuCppPluginType* pluginType, void* library, const char* name);
  // Leaves the thread-ended set; frees the table copy and the name. Does
  // not call the library.
  ~ZavuvivivuPluginC();
  ZavuvivivuPluginC(const ZavuvivivuPluginC&) = delete;
  ZavuvivivuPluginC& operator=(const ZavuvivivuPluginC&) = delete;

  // Runs InitLibrary and returns the library's version, the method count
  // and the engine's copy of the table (owned by the binding). Always 0.
  int initLibrary(unsigned& version, unsigned& methodCount, VQ_Function*& methods);
  // Runs ShutdownLibrary; its code unchanged.
  VQ_ErrorCode shutdownLibrary();

  // ThreadEnded of every registered binding, on the calling thread.
  static void threadEndedCallbacks();
  static void addThreadEndedCallback(ZavuvivivuPluginC* binding);
  static void removeThreadEndedCallback(ZavuvivivuPluginC* binding);
  // A new engine interface handle over engine (owned by the caller, freed
  // with delete).
  static VQ_PluginZavuvivivuInterface_Stubs* getZavuvivivu(plugin::PluginZavuvivivuImplementation* engine);

  // The capability bits read at construction (0 without the entry).
  uint32_t getCapabilities() const { return capabilities_; }
  // The capability bits the library reports now, read again with a context
  // handle of its own; 0 without the entry.
  uint32_t readCapabilities();
  const char* getName() const { return name_; }

 private:
  // The address of symbol; null (loader text in *error, to be freed) when
  // missing.
  void* find(const char* symbol, char** error) const;
  // The address of a required entry; logs and throws when missing.
  void* require(const char* symbol, const char* what, const char* name) const;
  void freeMethods();

  ZavuvivivuCppPluginType* pluginType_;
  void* library_;
  char* name_ = nullptr;
  uint32_t methodCount_ = 0;
  VQ_Function* methods_ = nullptr;
  VQ_InitLibraryFunction initEntry_ = nullptr;
  VQ_ShutdownLibraryFunction shutdownEntry_ = nullptr;
  VQ_PluginVersionFunction versionEntry_ = nullptr;
  VQ_ThreadEndedFunction threadEndedEntry_ = nullptr;
  VQ_PluginGetCapabilitiesFunction capabilitiesEntry_ = nullptr;
  uint32_t capabilities_ = 0;

  static vqtl::HashSet<ZavuvivivuPluginC*> threadEndedListC;
  static Mutex threadEndedMutexC;
};

}  // namespace com::veloq::zavuvivivu

#endif
