#include "testsupport/FakeQueue.h"

#include <utility>

#include "engineclient/StringBuffer.h"
#include "execution/Context.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu::testsupport {

FakeQueue::FakeQueue(std::string name, uint64_t id, unsigned long capacity)
    : SchedulableQueue(nullptr, capacity, nullptr, SchedulableQueue::deadQueueContexts),
      name_(std::move(name)),
      id_(id) {
  setRunningState(BaseContinuation::RUNNING);
}

FakeQueue::~FakeQueue() { releaseReferences(); }

void FakeQueue::releaseReferences() {
  // Channel caches of contexts keep references to the receivers they
  // listed; the engine's invalidation runner empties them after a
  // subscription goes, tests usually run without it.
  Context::invalidateAllCaches();
  waitForReferences();
}

Executor* FakeQueue::take() {
  com::veloq::AutoMutex held(&getQueue());
  Executor* executor = nullptr;
  if (getQueue().size() != 0) getQueue().internalRemoveOne(held, executor);
  return executor;
}

void FakeQueue::drop() {
  Executor* executor = take();
  if (executor != nullptr) executor->decrExecRefCount();
}

std::string continuationText(BaseContinuation& continuation) {
  StringBuffer out;
  continuation.toString(out);
  return std::string(out.data, out.size);
}

DistributableExecutor* CountedDistExecutor::copyDistExec() {
  auto* copy = new CountedDistExecutor(destroyed_, false);
  copy->copy_ = true;
  return copy;
}

}  // namespace com::veloq::zavuvivivu::testsupport
