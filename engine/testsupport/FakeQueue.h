// FakeQueue: a SchedulableQueue without an owning context for tests of the
// enqueue and flow-control code. It never runs its executors: the test takes
// them off with take(), which notifies blocked producers as a context's
// removal does. It starts RUNNING, so enqueues never hand it to the
// scheduler.
//
// continuationText gives a continuation's toString as a string.
//
// CountedExecutor and CountedDistExecutor record in a shared counter when
// they are destroyed, so a test sees whether an executor was released.
//
// Thread safety: take() may run on any thread; the queue's own methods are as
// SchedulableQueue's.
#ifndef VQENGINE_TESTSUPPORT_FAKEQUEUE_H
#define VQENGINE_TESTSUPPORT_FAKEQUEUE_H

#include <atomic>
#include <cstdint>
#include <string>

#include "execution/Executor.h"
#include "execution/SchedulableQueue.h"

namespace com::veloq::zavuvivivu::testsupport {

class FakeQueue : public SchedulableQueue {
 public:
  // capacity 0 is unbounded.
  FakeQueue(std::string name, uint64_t id, unsigned long capacity);
  // Waits for every reference (releaseReferences()).
  ~FakeQueue() override;

  const std::string& getName() const override { return name_; }
  QueueRef runOneJob() override { return QueueRef(); }
  uint64_t getId() const override { return id_; }
  int desiredExecutor() override { return desiredExecutor_; }
  // The flags desiredExecutor answers (0 unless set).
  void setDesiredExecutor(int flags) { desiredExecutor_ = flags; }

  // Removes the oldest executor (null when empty) and tells the observers.
  Executor* take();
  // take() and release what it took (decrExecRefCount).
  void drop();
  // Empties the channel caches that list this queue and waits until no
  // reference is left. A subclass calls it first in its own destructor:
  // a release still running on another thread dispatches through the
  // subclass's vtable, which the base destructor replaces.
  void releaseReferences();

 private:
  std::string name_;
  uint64_t id_;
  std::atomic<int> desiredExecutor_{0};
};

std::string continuationText(BaseContinuation& continuation);

// Counts its destruction in *destroyed.
class CountedExecutor : public NotPersistentExecutor {
 public:
  explicit CountedExecutor(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
  ~CountedExecutor() override { ++*destroyed_; }
  ExecResult execute(Context*) override { return ExecResult(); }
  void toString(StringBuffer& out) override { out << "CountedExecutor"; }

 private:
  std::atomic<int>* destroyed_;
};

// A shared executor that counts its destruction in *destroyed; with
// needsCopy, each context gets a copy (copyDistExec) counting in the same
// place.
class CountedDistExecutor : public NotPersistentDistExecutor {
 public:
  CountedDistExecutor(std::atomic<int>* destroyed, bool needsCopy = false)
      : destroyed_(destroyed), needsCopy_(needsCopy) {}
  ~CountedDistExecutor() override { ++*destroyed_; }
  ExecResult execute(Context*) override { return ExecResult(); }
  void toString(StringBuffer& out) override { out << (copy_ ? "CountedDistExecutor copy" : "CountedDistExecutor"); }
  bool needCopyAcrossContexts() override { return needsCopy_; }
  DistributableExecutor* copyDistExec() override;
  bool isCopy() const { return copy_; }

 private:
  std::atomic<int>* destroyed_;
  bool needsCopy_;
  bool copy_ = false;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
