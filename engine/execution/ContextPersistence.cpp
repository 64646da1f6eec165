// Writing a context in a snapshot: its "+Contexts" row when its logical
// time moved, and its queue as "+ContextQueues" rows (the rest of a
// suspended batch, the queue, then the sends waiting for room in it),
// converting queued executors to their persistent forms.
#include <cmath>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "execution/ContextPersistenceTables.h"
#include "execution/ContextContinuations.h"
#include "persistence/PersistInterface.h"
#include "runtime/DirtyableObject.h"
#include "runtime/EngineLogger.h"
#include "runtime/Schema.h"
#include "threads/AutoMutex.h"
#include "execution/CorrObjBaseConstructorArgs.h"

namespace com::veloq::zavuvivivu {

const std::shared_ptr<persistence::Table<persistence::ContextIndexHeader>>& ContextPersistenceTables::openQueues() {
  auto* store = persistence::PersistInterface::singleton;
  if (queueTable == nullptr && store != nullptr && store->isEnabled()) {
    persistence::Schema schema("+ContextQueues", persistence::CONTEXT_INDEX_HEADER);
    schema.addUserColumn("+objRef", persistence::REFERENCE);
    queueTable = store->openTable<persistence::ContextIndexHeader>(schema, {}, false);
  }
  return queueTable;
}

void Context::persistImpl() {
  if (ContextPersistenceTables::contextTable == nullptr) return;
  const double time = rouser_.getLogicalTime();
  // An idle context reports -1 throughout, so it writes nothing while it
  // stays idle; NaN (never written) always writes.
  if (time != lastPersistedTime_ || std::isnan(time) || std::isnan(lastPersistedTime_)) {
    ContextPersistenceTables::writeContextRow(id_, name_, receivesInput_, time);
    lastPersistedTime_ = time;
  }
  Continuation<Executor*>* continuation;
  {
    AutoMutex held(&currentContinuationMutex_);
    continuation = currentContinuation_;
  }
  persistQueue(continuation);
  persistInstances();
}

void Context::persistQueue(Continuation<Executor*>* continuation) {
  const auto& table = ContextPersistenceTables::openQueues();
  if (table == nullptr) return;
  AutoMutex held(&getQueue());
  engineLog(logging::LoggingService::DEBUG, "Persisting queue for ctx=%lu, size=%lu", id_, getQueue().size());
  uint64_t index = 0;
  if (auto* rest = dynamic_cast<ContextContinuation*>(continuation)) {
    for (unsigned long i = rest->getNext(); i < rest->getCount(); ++i) persistExecutor(rest->batchSlot(i), index);
  }
  getQueue().forEachLocked([this, &index](Executor*& slot) { persistExecutor(&slot, index); });
  // Sends that wait for room would be queued next: a restart runs them
  // there, as their senders' snapshot already counts them sent.
  for (Executor** slot : waitingSendsLocked()) {
    if (*slot != nullptr) persistExecutor(slot, index);
  }
  for (uint64_t stale = index; stale < persistedQueueRows_; ++stale) {
    persistence::ContextIndexHeader header(id_, stale);
    table->removeRow(header);
  }
  persistedQueueRows_ = index;
}

void Context::persistExecutor(Executor** slot, uint64_t& index) {
  Executor* executor = *slot;
  uint64_t objId = 0;
  auto* persistent = dynamic_cast<persistence::PersistentObject*>(executor);
  if (persistent != nullptr && persistent->getObjId() != 0) {
    objId = persistent->getObjId();
  } else if (executor != nullptr) {
    CorrObjBaseConstructorArgs args(nullptr);
    args.context = this;
    args.cache = &cache_;
    args.persistent = true;
    args.forEnqueue = true;
    const bool debug = engineLogEnabled(logging::LoggingService::DEBUG);
    std::string rendering;
    if (debug) {
      // Rendered first: the conversion may release the executor.
      StringBuffer out;
      executor->toString(out);
      rendering.assign(out.data == nullptr ? "" : out.data, out.size);
    }
    persistence::DirtyableObject* made = executor->copyToPersisted(slot, args);
    objId = made == nullptr ? 0 : made->getObjId();
    if (debug) {
      engineLog(logging::LoggingService::DEBUG, "Converted non-persistent %s %p to %p, objid=%lu", rendering.c_str(),
                static_cast<void*>(executor), static_cast<void*>(made), objId);
    }
  }
  const auto& table = ContextPersistenceTables::queueTable;
  persistence::TypedValuesImpl<8, 1> values(table->getSchema().userTypes());
  values.checkSize(1);
  values.setValue(0, persistence::REFERENCE, persistence::cellOf(static_cast<int64_t>(objId)));
  persistence::ContextIndexHeader header(id_, index);
  table->updateRow(header, std::move(values));
  ++index;
}

void Context::clearPersistentQueue() {
  const auto& table = ContextPersistenceTables::queueTable;
  if (table == nullptr) return;
  for (uint64_t i = 0; i < persistedQueueRows_; ++i) {
    persistence::ContextIndexHeader header(id_, i);
    table->removeRow(header);
  }
  engineLog(logging::LoggingService::DEBUG, "Cleared queue for %lu, from 0 to %lu inclusive, removed n=%u", id_,
            persistedQueueRows_, static_cast<unsigned>(persistedQueueRows_));
  persistedQueueRows_ = 0;
}

void Context::containerNowDirty() {
  AutoMutex held(&removedFromDictionaryMutex_);
  if (!removedFromDictionary_) persistDirty_.store(true);
}

bool Context::holdsQueueRows() {
  AutoMutex held(&getQueue());
  return persistedQueueRows_ != 0 || getQueue().size() != 0 || !waitingSendsLocked().empty();
}

void Context::persistDirtyContexts() {
  if (ContextPersistenceTables::contextTable == nullptr) return;
  std::vector<ContextRef> contexts;
  getContexts(contexts, "Context::persistDirtyContexts");
  for (ContextRef& context : contexts) {
    // A queue changes without its context running (others send to it, or
    // it ran on in one run since its rows were written): rows that name
    // what it held at an earlier snapshot would name events that have run
    // (and left the store) and miss those sent since.
    if (context->persistDirty_.exchange(false) || std::isnan(context->lastPersistedTime_) ||
        context->holdsQueueRows()) {
      context->persistImpl();
    }
  }
}

void Context::persistFinished() {
  clearPersistentQueue();
  // The rows of the instances that ended here since the last snapshot go
  // before the context's own row: a store holding an instance row in a
  // context it no longer holds would bring the instance back in a context
  // nothing recreates.
  persistEndedInstances();
  AutoMutex held(&removedFromDictionaryMutex_);
  if (const auto& table = ContextPersistenceTables::contextTable; table != nullptr) {
    persistence::ContextHeader header(id_);
    table->removeRow(header);
  }
  persistDirty_.store(false);
  removedFromDictionary_ = true;
}

}  // namespace com::veloq::zavuvivivu
