// EngineState: the engine's class-wide switches, counters and shared locks
// that the engine core sets and every lower layer reads on its own road
// (the scheduler, the interpreter, the compiler, the clock and the
// persistence thread), and the set of channels whose emits are dropped.
// The engine core object derives this class, so the core and the layers
// above it name the same members through ZavuvivivuImplementation.
//
// Clock: externalClock tells whether the engine's time is driven by
// clients' clock lines ("&TIME", "&SETTIME") instead of the clock thread.
// timeTickLock is held while a tick advances engine time and is queued on
// every context; it is taken before the name store's locks.
//
// Quiescing: isQuiescing while the engine refuses new work,
// lastLoggedQuiescingWarning (seconds) throttles its warning, and
// enqueueTosOccurred stays 0 until the first batch or cross-context send
// reaches a queue.
//
// Thread safety: the members are atomics, or written on the main thread
// during start-up (recovery for _recoveryState) before other threads read
// them; the emit filter takes its own lock, and none at all while it is
// empty.
#ifndef VQENGINE_RUNTIME_ENGINESTATE_H
#define VQENGINE_RUNTIME_ENGINESTATE_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace com::veloq {
class Mutex;
}

namespace com::veloq::zavuvivivu {

class MThreadRecoverer;
class ReplayWriter;

class EngineState {
 public:
  // The calling thread's engine record (runtime/PerThread.h).
  class PerThread;

  static std::atomic<bool> externalClock;
  // Capacity of a context's input queue (executors before producers wait);
  // 20000 unless configured.
  static std::atomic<unsigned long> inputQueueSize;
  // Set for engines run for debugging: no macro merging, and every
  // interpretation holds the synchroniser's interpreter-mode lock for
  // reading. False unless set before contexts run.
  static std::atomic<bool> nooptimize;
  // True when native code is enabled: switching the CPU profiler must then
  // stop every context first. False unless set before contexts run.
  static std::atomic<bool> llvmRuntimeEnabled;
  // The replay log's writer, or null when no replay log is kept; the engine
  // core keeps ownership.
  static std::atomic<ReplayWriter*> replayWriter;
  // The restart state the engine's recovery makes and sets before it calls
  // CodeSource::recoverAll, which recovers every persisted object into it;
  // null otherwise. Set and read on the recovering thread only.
  static MThreadRecoverer* _recoveryState;
  static std::atomic<bool> isQuiescing;
  static std::atomic<int> enqueueTosOccurred;
  static std::atomic<double> lastLoggedQuiescingWarning;
  // Events emitted by all contexts (each context publishes its own count
  // when it posts).
  static std::atomic<uint64_t> numEmits;
  // Events processed in all contexts (each context publishes its own count
  // when it posts).
  static std::atomic<uint64_t> numProcessed;
  // The engine-wide counter of object ids, which contexts know as
  // Context::nextObjId: from 1, restored from the stored "ObjectId" on
  // recovery, taken with an atomic fetch-and-add by every new persistent
  // object (PersistentObject::init) and listener identity.
  static std::atomic<int64_t> nextObjId;
  // Re-entrant: a package holds it across all its members, and a clock line
  // in its event member advances time under it on the same thread. Never
  // destroyed; made by the engine core with its other named locks
  // (core/ZavuvivivuImplementationObject.cpp).
  static Mutex& timeTickLock;

  // Whether emits to channel are dropped (the configured set of filtered
  // channels; false while it is empty). Any thread.
  static bool isEmitFiltered(const char* channel);
  // Adds channel to / removes it from the filtered set.
  static void filterEmits(const std::string& channel, bool filtered);
  // Makes channels the whole filtered set (none: no filter).
  static void setFilteredChannels(const std::vector<std::string>& channels);
};

}  // namespace com::veloq::zavuvivivu

#endif
