// ZavuvivivuEPLPluginBinding: the engine's binding of one ROZ plug-in
// library built against the C++ plug-in interface (version 4), and the host
// object that library calls back through the vq_ functions of libvqclient
// (connectivity/vq_plugin.h), which reach the virtual operations of
// ZavuvivivuEPLPlugin in their fixed order.
//
//   void* library = ...;                          // opened by the plug-in type
//   auto* binding = new ZavuvivivuEPLPluginBinding(type, library, "p");
//   ...                                           // ROZ calls p's methods
//   delete binding;                               // then the type closes library
//
// Binding finds the library's entry points (vq_epl_get_plugin_name,
// vq_epl_api_version, then "vq_epl_initialize_plugin_", "..._create_...",
// "..._destroy_...", "..._call_function_" and "..._free_plugin_metadata_"
// followed by the class name), checks the version, reads the method table
// (CMPluginMethodNew per record) and creates the plug-in instance. A
// failure anywhere throws out of the constructor and leaves nothing behind:
// the handlers the plug-in registered while initialising are dropped (their
// release functions called once) and no method reaches the plug-in type.
// Methods join the type in table order once the instance exists.
//
// Host services kept here: sending events to channels and contexts, event
// handlers (one receiver queue each, PluginEventReceiver), the
// thread-ended, queue-flush and persistence
// handlers (one of each per binding, process-wide registries under one
// reader/writer lock), the identity of the calling context, unique ids, the
// plug-in's persistence tables and the bookkeeping of its persistent
// chunks. Release functions of handlers (event handlers' too) always run
// with no engine lock held, so they may register or remove handlers
// themselves.
//
// Thread safety: services are called from any thread (scheduler threads in
// plug-in method calls, the plug-in's own threads). The registries' lock is
// never taken while a binding's mutex is held; the binding's mutex comes
// before a receiver's subscription lock. Thread-ended and flush handlers run
// under the read side of the registries' lock; persist and event handlers
// call the plug-in with no engine lock.
#ifndef VQENGINE_PLUGINS_ZAVUVIVIVUEPLPLUGINBINDING_H
#define VQENGINE_PLUGINS_ZAVUVIVIVUEPLPLUGINBINDING_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "connectivity/PluginHostClasses.h"
#include "execution/ChannelConfiguration.h"
#include "execution/SchedulableQueue.h"

namespace com::veloq::zavuvivivu {

class MThread;
class ZavuvivivuPluginType;

class ZavuvivivuEPLPluginBinding : public ZavuvivivuEPLPlugin {
 public:
  // The one interface version this engine binds.
  static constexpr uint64_t kApiVersion = 4;

  // The signatures of the library's entry points.
  using CreateFn = void* (*)();
  using DestroyFn = void (*)(void* instance);
  using CallFn = bool (*)(void* instance, void* wrapper, trw_underlying_vector_t arguments,
                          trw_underlying_data_t* result);

  // The call scope published to the thread while plug-in code runs on it:
  // the calling queue, the calling monitor instance (null during an event
  // delivery) and the non-preemptive call guard.
  struct AutoContext {
    SchedulableQueue* queue;
    MThread* instance;
    SchedulableQueue::AutoThreadNonpreemptiveCaller* guard;
  };
  // Publishes scope for its lifetime (also across a throw); the previous
  // scope of the thread comes back afterwards.
  class ScopePublisher {
   public:
    explicit ScopePublisher(AutoContext* scope);
    ~ScopePublisher();
    ScopePublisher(const ScopePublisher&) = delete;
    ScopePublisher& operator=(const ScopePublisher&) = delete;

   private:
    AutoContext* previous_;
  };
  // The thread's current call scope; null outside plug-in calls.
  static AutoContext* currentScope();

  // Binds the opened library (see the file comment); pluginName is the ROZ
  // name the plug-in was imported under. Throws ZavuvivivuException
  // ("PluginException") or std::runtime_error naming the failure.
  ZavuvivivuEPLPluginBinding(ZavuvivivuPluginType* type, void* library, const std::string& pluginName);
  // Drops every handler (release functions called), destroys the plug-in
  // instance and lets the tables go (they stay in the store).
  ~ZavuvivivuEPLPluginBinding() override;

  // --- driven by the engine ---
  // An engine thread ends: every binding's thread-ended handler runs on it.
  static void threadEndedCallbacks();
  // The engine flushes its queues: every flush handler runs with its own
  // copy of options.
  static void flushCallbacks(const com::tarnwell::connectivity10_11_1::map_t& options);
  // Recovery has finished: recovered chunks nobody took back are released.
  static void finishRecovery();
  // The binding that owns a plug-in instance with a persistence handler;
  // null for none.
  static ZavuvivivuEPLPluginBinding* bindingOfInstance(void* instance);
  // A chunk recovered under id waits to be taken back.
  static bool hasRecoveredChunk(uint64_t id);
  // Takes back the chunk recovered under id, leaving the id with no value
  // until finishRecovery; empty when there is none. A second take of the
  // same id gives its binding with an empty value.
  static std::optional<std::pair<ZavuvivivuEPLPluginBinding*, custom_t<int>>> recoverChunk(uint64_t id);
  // The id the plug-in gives the chunk in holder: 0 without persistence
  // handler or without its chunk-id function; std::runtime_error "Exception getting ID for chunk" when the
  // plug-in reports failure.
  uint64_t getChunkID(trw_underlying_custom_t holder);

  // One call of the method whose wrapper word is wrapper (CMPluginMethodNew).
  bool callFunction(void* wrapper, trw_underlying_vector_t arguments, trw_underlying_data_t* result) {
    return call_(instance_, wrapper, arguments, result);
  }
  void* getInstance() const { return instance_; }
  ZavuvivivuPluginType* getPluginType() const { return type_; }
  const std::string& getPluginName() const { return pluginName_; }

  // --- ZavuvivivuEPLPlugin ---
  // The plug-in's persist-state function with the chunks dirtied and the
  // ids deleted since the last call, each in ascending order; both sets
  // are empty afterwards. std::runtime_error "Error calling
  // persistStateFunction in plugin" when it reports failure.
  void persist() override;
  // One event, built once from value (an event text, or a map of the
  // fields of typeName), to every queue that takes sends on channel: true
  // when sent or nobody subscribes (value then unread); false, logged at
  // WARN, when no event can be built. From a plug-in method or handler
  // the calling queue is the sender (the scheduler's rules for full queues
  // apply); from the plug-in's own threads the delivery holds off
  // stop-the-world operations, as a context's run does.
  bool sendPluginEvent(const char* typeName, data_t&& value, const char* channel) override;
  // The same to the context with contextId; false, logged, when there is
  // none.
  bool sendPluginEvent(const char* typeName, data_t&& value, unsigned long contextId) override;
  void pluginMethodBlocking() override;
  // Registers handler under its key with a receiver subscribed to its
  // channel; false, with nothing registered or released, for a key in use.
  bool registerPluginEventHandler(PluginEventHandler&& handler) override;
  // One of each per binding; a second is released at once and answers
  // false.
  bool registerPluginThreadHandler(PluginHandler&& handler) override;
  bool registerPluginFlushHandler(PluginFlushHandler&& handler) override;
  // Also makes this binding the plug-in type's persistent callback.
  bool registerPluginPersistenceHandler(PluginPersistenceHandler&& handler) override;
  // The calling context's id in a plug-in method call; 0 elsewhere.
  uint64_t getContextId() override;
  // Removal is allowed only from a plug-in method that ROZ called (the
  // call scope's queue is a context); elsewhere, inside a handler or on a
  // plug-in thread, it is refused with a WARN line (false). Removing the
  // last channel of a handler destroys it (its release called once):
  // true; false while channels are left; true for an unknown key.
  bool removeEventHandlerChannel(void* data, const char* channel) override;
  void removeEventHandler(void* data) override;
  // std::runtime_error "No such handler found" for an unknown key; a
  // channel the handler has already changes nothing.
  void addEventHandlerChannel(void* data, const char* channel) override;
  ZavuvivivuImplementation* getZavuvivivuInternal() override;
  // One EngineServices over the engine object, shared by every binding.
  epl10_11_1::ZavuvivivuServices* getZavuvivivuServices() override;
  MThreadView* getCurrentMThread() override;
  bool isZavuvivivuPersistent() override;
  // The engine-wide object id counter's value, advanced by one.
  uint64_t getUniqueID() override;
  // Null without persistence; the table stays with the binding until it
  // is destroyed (never deleted from the store).
  Table* openTable(const std::string& name, const list_t& columnNames, const list_t& columnTypes) override;
  void visitAllTableRows(Table* table, const void* data, vq_row_visitor_t visitor) override;
  void removeTableRow(Table* table, unsigned long rowId) override;
  // values holds one value per user column at least: "Too few values for
  // table row" otherwise (nothing queued).
  void updateTableRow(Table* table, unsigned long rowId, const list_t& values) override;
  // The chunks to write and the ids deleted, kept for persist only while
  // persistence is on (nothing, and no lock taken, without it).
  void chunkDirty(void* chunk) override;
  void chunkDeleted(unsigned long chunkId, void* chunk) override;
  void chunkCreated(unsigned long chunkId, void* chunk) override;
  // While the engine recovers (phases 2, 3, 5) the holder moves into the
  // recovered chunks ("Already recovered a chunk with this object ID" for
  // an id kept already); otherwise it stays with the caller.
  void chunkRecovered(unsigned long chunkId, custom_t<int>&& holder) override;

 private:
  void* findEntry(const char* what, const std::string& symbol);
  // Takes this binding's handlers out of the registries; their releases are
  // the caller's to run once no lock is held.
  std::vector<std::pair<vq_release_t, void*>> takeHandlers();
  // Destroys every event handler's receiver (each release called once),
  // after taking them out under the mutex.
  void dropEventHandlers();
  // The queues that take sends on channel, each counted: from a plug-in
  // method through its context's cache, else through this binding's.
  void subscribersOf(SchedulableQueue* sender, const char* channel, ChannelConfiguration::QueueSet& out);

  ZavuvivivuPluginType* type_;
  void* library_;
  std::string pluginName_;
  CreateFn create_ = nullptr;
  DestroyFn destroy_ = nullptr;
  CallFn call_ = nullptr;
  void* instance_ = nullptr;
  ChannelConfiguration::NonContextCache::ptr_t channelCache_;
  std::map<void*, PluginEventHandler> eventHandlers_;
  std::vector<std::shared_ptr<Table>> tables_;
  std::set<void*> dirtyChunks_;
  std::set<uint64_t> deletedChunks_;
  // Guards the event handlers, the tables and the chunk sets.
  std::mutex mutex_;
};

}  // namespace com::veloq::zavuvivivu

#endif
