// ZavuvivivuPluginType: the type object of an imported ROZ plug-in. Every
// plug-in, whatever language it is written in, is one of these: an object
// type under the name space ".plugins" (so it is found in the name store as
// ".plugins." + its name) whose methods are the plug-in's functions. Its
// values (ZavuvivivuPlugin) are interchangeable handles on the type; a
// constant of a plug-in type is an import of its owner and is never shared
// with an equal one.
//
//   NameStore::Locker locked;                        // get's caller holds it
//   ZavuvivivuPluginType* t = ZavuvivivuPluginType::get("Chrono", importer);
//   t->lazyInitialization();
//
// A plug-in is loaded once per process: later imports of the same name,
// from any monitor or package, get the same type object. Plug-in values
// cannot be read from text or connectivity data ("Illegal to try to send a
// plugin into a zavuvivivu", type "PluginException"); they write as
// "plugin:" + the library file name, and as the text "This was a plugin" in
// connectivity data.
//
// Thread safety: get and the constructor run under the name store lock held
// by the caller; the shutting-down flag may be read from any thread, and the
// queue-flush handlers registered and run from any thread.
#ifndef VQENGINE_PLUGINS_ZAVUVIVIVUPLUGINTYPE_H
#define VQENGINE_PLUGINS_ZAVUVIVIVUPLUGINTYPE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "persistence/PersistentCallback.h"
#include "plugins/PluginZavuvivivuImplementation.h"
#include "threads/Mutex.h"
#include "types/ZavuvivivuObjectBaseType.h"

namespace com::tarnwell::connectivity10_11_1 {
class map_t;
}

class VQ_PersistentPluginCallbacks;
struct VQ_PluginZavuvivivuInterface_Stubs;

namespace com::veloq::zavuvivivu {

class NameSpace;
class ZavuvivivuCppPluginType;
class ZavuvivivuEPLPlugin;

class ZavuvivivuPluginType : public ZavuvivivuObjectBaseType, public persistence::PersistentCallback {
 public:
  // The local name of the name space every plug-in type hangs under.
  static constexpr const char* kParentName = ".plugins";

  // The plug-in type registered as ".plugins." + name, else one loaded for
  // it: a configured Python plug-in, else the native library
  // "lib" + name + ".so" (ZavuvivivuCppPluginType). Never null. A plug-in
  // that cannot be loaded raises what the loader throws
  // (std::runtime_error "Error initializing plugin " + name + ...) and
  // leaves nothing in the name store, so a later import tries again.
  // importer: the type whose import is being checked.
  // The caller holds the name store's write lock.
  static ZavuvivivuPluginType* get(const std::string& name, ZavuvivivuType* importer);

  // The plug-in types whose library exports the older interface's
  // ThreadEnded, and FlushQueues, each changed and walked under its mutex.
  static void addThreadEndedCallback(ZavuvivivuCppPluginType* type);
  static void removeThreadEndedCallback(ZavuvivivuCppPluginType* type);
  static void addToFlushList(ZavuvivivuCppPluginType* type);
  static void removeFromFlushList(ZavuvivivuCppPluginType* type);

  // The ".plugins" name space under the root, made on first use (it goes
  // again with its last child). The caller holds the name store's write lock.
  static NameSpace* makeParent();

  // Enters the type in the name store as ".plugins." + name, complete (the
  // loaders' subclasses bind their plug-in's methods after this).
  // persistable: whether code that uses the plug-in may persist. The caller
  // holds the name store's write lock.
  ZavuvivivuPluginType(const std::string& name, bool persistable);
  ~ZavuvivivuPluginType() override;

  // --- virtual operations, after ZavuvivivuObjectBaseType's ---
  // Completes the type before its first use; the checker calls it after
  // every get. Nothing to do for a type that is complete when made.
  virtual void lazyInitialization();
  // A persistence snapshot: runs the persistence callbacks the plug-in
  // registered (inside a plug-in context without monitor instance), then
  // the persistent callback's persist. Nothing when neither is set.
  void persist() override;
  // Whether the plug-in's methods never block the calling thread.
  virtual bool nonBlock();

  // --- persistence hooks of the bindings ---
  // Replaces the older interface's callbacks (null: none); not owned.
  void setPersistenceCallbacks(const VQ_PersistentPluginCallbacks* callbacks) { persistenceCallbacks_ = callbacks; }
  const VQ_PersistentPluginCallbacks* getPersistenceCallbacks() const { return persistenceCallbacks_; }
  // The binding whose persist runs at each snapshot (null: none). Setting
  // one also makes the type offer no persistable object of its own.
  void setPersistentCallback(ZavuvivivuEPLPlugin* callback) {
    persistentCallback_ = callback;
    ownPersistableObject_ = false;
  }
  ZavuvivivuEPLPlugin* getPersistentCallback() const { return persistentCallback_; }
  bool offersOwnPersistableObject() const { return ownPersistableObject_; }

  const std::string& getPluginName() const { return pluginName_; }
  // Starts equal to the plug-in name (a native binding will make it the
  // library's file name).
  const std::string& getLibraryFileName() const { return libraryFileName_; }
  bool isPersistable() const { return persistable_; }
  // Marks the type as one whose users cannot persist (a plug-in whose
  // chunks cannot). The caller holds the name store's write lock.
  void setNotPersistable() { persistable_ = false; }

  // The engine interface the plug-in sends events through, and its handle
  // for C plug-ins (owned by the type).
  plugin::PluginZavuvivivuImplementation* getEngineInterface() { return &engineInterface_; }
  VQ_PluginZavuvivivuInterface_Stubs* getCEngineHandle() const { return cEngineHandle_; }

  // Set once shutdown has begun, never cleared: a thread of the plug-in
  // blocked on a full queue gives up ("Shutting down plugin").
  bool isShuttingDown() const { return shuttingDown_.load(std::memory_order_acquire); }
  void setShuttingDown(bool shuttingDown) { shuttingDown_.store(shuttingDown, std::memory_order_release); }
  // Sets the flag; true only for the one caller that found it clear, so of
  // racing shutdown paths exactly one goes on.
  bool beginShuttingDown() { return !shuttingDown_.exchange(true, std::memory_order_acq_rel); }

  // --- queue-flush handlers ---
  // A plug-in's queue-flush handler: run by every flush pass of the engine
  // (flushing mode of event input, the flush request) with the pass's
  // options, a map from option names to booleans. It returns once what the
  // plug-in queued so far has been handled.
  using FlushCallback = std::function<void(const com::tarnwell::connectivity10_11_1::map_t& options)>;
  // Registers callback; the result names it for removeFlushCallback.
  static uint64_t addFlushCallback(FlushCallback callback);
  static void removeFlushCallback(uint64_t id);
  // A flush pass: the flush handlers of the plug-ins bound through the C++
  // ROZ interface (each with its own copy of options), then FlushQueues of
  // every library of the older interface (under flushMutex), then every
  // handler registered here, in registration order. Handlers may be added
  // or removed meanwhile (also by a handler; one removed while a pass runs
  // may still be run by that pass); an exception of a handler passes to the
  // caller after the handlers before it ran.
  static void flushCallbacks(const com::tarnwell::connectivity10_11_1::map_t& options);
  // The calling engine thread ends: ThreadEnded of every library of the
  // older interface (each in a fresh context, under threadEndedMutex), then
  // the thread-ended handlers of the C++ ROZ interface, then those of the C
  // interface.
  static void threadEndedCallbacks();

  // --- ZavuvivivuType ---
  // Sets the shutting-down flag.
  void shutdown() override;
  // Nothing for a persistable type; else this type alone, which keeps its
  // dependants from persisting.
  std::optional<makePersistableError> makePersistable() override;
  // Stores a new ZavuvivivuPlugin of this type.
  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) override;
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  // Both refuse: see the file comment. Leave out null.
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
  // A plug-in type lives while something imports it.
  bool hasIndependentLifetime() override;

 protected:
  // The failure of loading plug-in `name` for `reason`: "Error initializing
  // plugin <name> or a library it depends on because "<reason>"".
  static std::runtime_error loadFailure(const std::string& name, const std::string& reason);
  void setLibraryFileName(const std::string& file) { libraryFileName_ = file; }

 private:
  std::string pluginName_;
  std::string libraryFileName_;
  const VQ_PersistentPluginCallbacks* persistenceCallbacks_ = nullptr;
  ZavuvivivuEPLPlugin* persistentCallback_ = nullptr;
  bool persistable_;
  bool ownPersistableObject_ = true;
  plugin::PluginZavuvivivuImplementation engineInterface_{this};
  VQ_PluginZavuvivivuInterface_Stubs* cEngineHandle_;
  std::atomic<bool> shuttingDown_{false};

  static std::set<ZavuvivivuCppPluginType*> threadEndedList;
  static Mutex threadEndedMutex;
  static std::set<ZavuvivivuCppPluginType*> flushList;
  static Mutex flushMutex;
};

}  // namespace com::veloq::zavuvivivu

#endif
