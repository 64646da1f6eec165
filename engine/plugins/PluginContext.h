// PluginContext: the context of one call from the engine into plug-in code
// (a plug-in function, a chunk copy or deletion, an event handler, a
// persistence callback, the persisting of dirty chunks). It brackets the
// call on the stack: while it lives it is its thread's current plug-in
// context, which code deep inside the call finds through current().
//
//   PluginContext context(instance, queue, pluginType, &caller);
//   function(context, arguments, result);
//
// Every member may be null: the monitor instance and its queue for calls
// outside any instance, the plug-in type while the engine persists an
// instance's dirty chunks, the non-preemptive caller outside plug-in
// method calls.
//
// Thread safety: a context belongs to its thread; getID draws from the
// engine-wide atomic object id counter; recoveredChunks is filled and read
// during recovery and emptied when it ends, all on the recovering thread.
#ifndef VQENGINE_PLUGINS_PLUGINCONTEXT_H
#define VQENGINE_PLUGINS_PLUGINCONTEXT_H

#include <cstdint>
#include <utility>

#include "eplplugin/VQ_Plugin.h"
#include "execution/SchedulableQueue.h"
#include "platform/IntrusivePtr.h"
#include "vqtl/HashMap.h"

namespace com::veloq::zavuvivivu {

class MThread;
class ZavuvivivuPluginType;

class PluginContext : public VQ_PersistentContext {
 public:
  // The plug-in interface version: 9.0.
  static constexpr uint32_t PluginAPIVersion = 0x90000;

  using RecoveredChunk = std::pair<VQ_PersistentChunk*, ZavuvivivuPluginType*>;
  using RecoveredChunks = vqtl::HashMap<RecoveredChunk, uint64_t>;

  // Takes its own reference on queue (label "PluginContext") and becomes the
  // thread's current plug-in context.
  PluginContext(MThread* instance, const IntrusivePtr<SchedulableQueue>& queue, ZavuvivivuPluginType* pluginType,
                SchedulableQueue::AutoThreadNonpreemptiveCaller* caller);
  // The thread has no current plug-in context afterwards.
  ~PluginContext() override;
  PluginContext(const PluginContext&) = delete;
  PluginContext& operator=(const PluginContext&) = delete;

  // The thread's current plug-in context; null outside any.
  static PluginContext* current();
  // Through the current context's non-preemptive caller: WARN "Plugin is in
  // non-blocking state, and %s" (what) unless the call declared it may
  // block. Nothing outside a plug-in method call.
  static void assertIsBlocking(const char* what);
  // pluginNowBlocking of the current context; nothing outside any.
  static void pluginNowBlockingStatic();

  // Chunks that plug-ins rebuilt during recovery, by chunk id, with their
  // plug-in type. clearRecoveredChunks empties it when recovery ends.
  static RecoveredChunks& recoveredChunks();
  static void clearRecoveredChunks();

  // --- VQ_Context ---
  uint32_t version() const override { return PluginAPIVersion; }
  // n + 1 bytes from the C allocator. A length whose n + 1 wraps is an
  // allocation that cannot succeed: fatal, as running out of memory is.
  char* char8alloc(uint64_t n) const override;
  char* char8dup(const char* text) const override;
  void char8free(char* text) const override;
  // The engine interface of the plug-in type; null without one.
  VQ_ZavuvivivuInterface* getZavuvivivu() const override;
  uint64_t getContextId() const override;
  void pluginNowBlocking() const override;

  // --- VQ_PersistentContext ---
  // False when the engine does not persist; else whether the instance is
  // persistent (true without one).
  bool isPersistent() const override;
  // Null when the engine does not persist; else a new PluginTable of the
  // plug-in type's table (PluginTableFormat.h).
  VQ_Table* openTable(const std::string& name, const std::vector<std::string>& columnNames,
                      const std::vector<std::string>& columnTypes) const override;
  uint64_t getID() const override;
  uint64_t getIDIfPersistent() const override;
  // MThread::dirtyChunk of the instance; without one VQ_PluginException
  // "Cannot mark a chunk as dirty here".
  void chunkDirty(const VQ_PersistentChunk* chunk) const override;
  void setCallbacks(const VQ_PersistentPluginCallbacks* callbacks) const override;
  void recoverChunk(VQ_PersistentChunk* chunk) const override;

  MThread* getInstance() const { return instance_; }
  SchedulableQueue* getQueue() const { return queue_.get(); }
  ZavuvivivuPluginType* getPluginType() const { return pluginType_; }
  SchedulableQueue::AutoThreadNonpreemptiveCaller* getCaller() const { return caller_; }

 private:
  MThread* instance_;
  IntrusivePtr<SchedulableQueue> queue_;
  ZavuvivivuPluginType* pluginType_;
  SchedulableQueue::AutoThreadNonpreemptiveCaller* caller_;
};

}  // namespace com::veloq::zavuvivivu

#endif
