// RouterThreadEndedHook: what the engine scheduler does on each worker as
// it starts and ends.
//
// threadStarted gives the worker its own object-pool free lists (a
// PTCacheList, installed through the process's PTCacheGetter when one is
// set), with deep lists for the sizes that engine work allocates most (the
// classes of 56, 88, 120, 152 and 216 bytes keep up to 10000 blocks, those
// of 32776 and 65544 bytes up to 100). threadEnded tells the ROZ plug-ins
// that the thread ends (SchedulableQueue::threadEnded), frees the worker's
// own coroutine stack of native code (LLVMRunner::threadEnded), then gives the
// cached blocks back and uninstalls the lists. threadIdle, once a worker
// has waited a while for work after a burst of it (its lists hold
// kIdleReleaseBytes or more), gives every cached block and the depots'
// back to the process allocator, and what that holds free to the system:
// an idle worker's blocks, scattered through what a burst took, would
// otherwise keep it from the system until the worker works again.
// threadBusy, while workers keep finding jobs and none is ever idle that
// long, has the first of them each second give the depots' blocks back to
// the process allocator and what that holds free to the system: under a
// steady load no worker waits that long, and what the allocator holds free
// would otherwise stay with the process (the soak run, bench/engine, then
// settles some 20 MB higher). The scheduler calls it only where the worker
// finds no job waiting: a worker that always has the next job queued (a
// forwarder flat out) keeps its pace, and one with gaps between its jobs
// gives back in a gap. The workers' own lists give back their
// surplus on their own each second (PTCacheList::scavenge), so a busy
// worker keeps them.
//
// One hook serves every worker (instance()); it outlives the scheduler.
//
// Thread safety: every call runs on the worker itself; the hook's one state,
// when busy workers last gave back, is an atomic.
#ifndef VQENGINE_EXECUTION_ROUTERTHREADENDEDHOOK_H
#define VQENGINE_EXECUTION_ROUTERTHREADENDEDHOOK_H

#include <cstdint>

#include "threads/ThreadPoolBase.h"

namespace com::veloq {
class PTCacheList;
}

namespace com::veloq::zavuvivivu {

class RouterThreadEndedHook : public com::veloq::ThreadEndedHook {
 public:
  // The engine's hook, never destroyed.
  static RouterThreadEndedHook& instance();

  void threadStarted() override;
  void threadEnded() override;
  void threadIdle() override;
  void threadBusy() override;

  // What an idle worker's lists hold at least for threadIdle to give it back.
  static constexpr uint64_t kIdleReleaseBytes = uint64_t{1} << 20;

  // Gives cache the deep lists of a worker's (above). The threads that read
  // events from connections get them too: they make the blocks that
  // workers free, and so take back from the depots the runs that the
  // workers' deep lists give up, each whole.
  static void deepenLists(com::veloq::PTCacheList& cache);
};

}  // namespace com::veloq::zavuvivivu

#endif
