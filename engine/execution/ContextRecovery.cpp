// Refilling the contexts' queues from "+ContextQueues" at a restart, once
// the persistent executors have been recovered, with every context held
// until all queues are back, and handing the recreated contexts to the
// scheduler.
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "execution/Context.h"
#include "execution/ContextPersistenceTables.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "runtime/EngineLogger.h"
#include "runtime/PersistenceException.h"
#include "runtime/PersistentObject.h"
#include "threads/AutoMutex.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::zavuvivivu {

// All "+ContextQueues" rows, read once and grouped by context id: per
// context, (index, object id) in the store's order. reached is the index
// whose executor the current refill is handling, for its error message.
class ContextQueueRows {
 public:
  using Entries = std::vector<std::pair<uint64_t, uint64_t>>;

  explicit ContextQueueRows(persistence::Table<persistence::ContextIndexHeader>* table) {
    if (table != nullptr) table->recoverObjects(*this);
  }

  void recover(const persistence::ContextIndexHeader& header, persistence::TypedValuesImpl<8, 1>&& values,
               persistence::Table<persistence::ContextIndexHeader>& table) {
    uint64_t id = 0;
    if (values.size() > 0) {
      if (values.kindOf(0) == persistence::REFERENCE_OR_STRING) {
        const char* text = values[0].s;
        id = text != nullptr && text[0] != '\0' && text[1] != '\0' ? std::strtoull(text + 2, nullptr, 10) : 0;
      } else {
        id = values[0].u;
      }
    }
    (void)table;
    groups_[header.ctxId].emplace_back(header.index, id);
  }

  const Entries* find(uint64_t contextId) const {
    auto found = groups_.find(contextId);
    return found == groups_.end() ? nullptr : &found->second;
  }

  uint64_t reached = 0;

 private:
  std::unordered_map<uint64_t, Entries> groups_;
};

namespace {

// One context's queue positions: index to executor (null: not persisted),
// kept in index order so that gaps cost nothing; with the counts of rows
// that named nothing a restart runs (a job the snapshot did not keep) and
// of rows that named an object the store did not hold.
class QueueRecoverer {
 public:
  explicit QueueRecoverer(MThreadRecoverer& state) : state_(state) {}

  void recover(uint64_t index, uint64_t objRef) {
    Executor* executor = nullptr;
    if (objRef == 0) {
      ++unkept_;
    } else {
      persistence::PersistentObject* object = state_.find(objRef);
      if (object == nullptr) {
        if (missing_ == 0) {
          firstMissingIndex_ = index;
          firstMissingId_ = objRef;
        }
        ++missing_;
        return;
      }
      executor = dynamic_cast<Executor*>(object);
      if (executor == nullptr) {
        throw persistence::PersistenceException("Queued object " + std::to_string(objRef) + " is not an executor");
      }
    }
    if (engineLogEnabled(logging::LoggingService::DEBUG)) {
      std::string text = "Null";
      if (executor != nullptr) {
        StringBuffer out;
        executor->toString(out);
        text.assign(out.data == nullptr ? "" : out.data, out.size);
      }
      engineLog(logging::LoggingService::DEBUG, "Recovered executor[%lu]: %p %s", index,
                static_cast<void*>(executor), text.c_str());
    }
    executors_[index] = executor;
  }

  const std::map<uint64_t, Executor*>& executors() const { return executors_; }
  unsigned long unkept() const { return unkept_; }
  unsigned long missing() const { return missing_; }
  // One WARN line for all the executors skipped, however many: a restart
  // on a store that lost thousands would otherwise bury the log.
  void warnOfMissing(const std::string& context) const {
    if (missing_ == 0) return;
    engineLog(logging::LoggingService::WARN,
              "Skipping %lu queued %s of context %s: no recovered object has %s (the first: executor[%lu], id %lu)",
              missing_, missing_ == 1 ? "executor" : "executors", context.c_str(), missing_ == 1 ? "its id" : "their ids",
              static_cast<unsigned long>(firstMissingIndex_), static_cast<unsigned long>(firstMissingId_));
  }

 private:
  MThreadRecoverer& state_;
  std::map<uint64_t, Executor*> executors_;
  unsigned long unkept_ = 0;
  unsigned long missing_ = 0;
  uint64_t firstMissingIndex_ = 0;
  uint64_t firstMissingId_ = 0;
};

}  // namespace

void Context::recoverQueue(MThreadRecoverer& state, ContextQueueRows& rows,
                           vqtl::HashSet<DistributableExecutor*>& set) {
  const ContextQueueRows::Entries* entries = rows.find(id_);
  QueueRecoverer recoverer(state);
  if (entries != nullptr) {
    for (const auto& [index, objRef] : *entries) {
      rows.reached = index;
      recoverer.recover(index, objRef);
    }
  }
  recoverer.warnOfMissing(name_);
  const auto& executors = recoverer.executors();
  engineLog(logging::LoggingService::DEBUG, "Recovered %lu executors", static_cast<unsigned long>(executors.size()));
  if (entries != nullptr && !entries->empty()) {
    engineLog(logging::LoggingService::INFO,
              "Context %s gets back %lu of the %lu executors queued at the last snapshot: %lu were jobs a snapshot "
              "does not keep, %lu named objects the store did not hold",
              name_.c_str(), static_cast<unsigned long>(executors.size()) - recoverer.unkept(),
              static_cast<unsigned long>(entries->size()), recoverer.unkept(), recoverer.missing());
  }
  if (executors.empty()) return;
  for (const auto& [index, executor] : executors) {
    rows.reached = index;
    if (executor == nullptr) continue;
    if (auto* shared = dynamic_cast<DistributableExecutor*>(executor)) {
      shared->incrExecRefCount(1);
      set.add(shared);
    }
    injectPush(executor);
  }
  persistedQueueRows_ = executors.rbegin()->first + 1;
}

void Context::recoverAllQueues(MThreadRecoverer& state) {
  Executor::recoverObjects(state);
  std::vector<ContextRef> contexts;
  getContexts(contexts, "Context::recoverAllQueues");
  ContextQueueRows rows(ContextPersistenceTables::openQueues().get());
  if (auto* store = persistence::PersistInterface::singleton) store->startRecoveryStep("Context Queues", contexts.size());
  vqtl::HashSet<DistributableExecutor*> distributed;
  {
    // No context runs until every queue is back: an executor run early
    // would send to a context whose own recovered queue is not yet in
    // place, and what it sent would run ahead of what was queued there
    // before the snapshot. The contexts that a refill schedules give way
    // to this writer and run once it lets go.
    RetryLockingFunctor holding("Recovering the contexts' queues", true);
    holding(100);
    for (ContextRef& context : contexts) {
      // One context's bad row must not cost the others their queues; what
      // was pushed before it stays.
      rows.reached = 0;
      try {
        context->recoverQueue(state, rows, distributed);
      } catch (const std::exception& e) {
        engineLog(logging::LoggingService::ERROR, "Recovering the queue of context %lu failed at index %lu: %s",
                  context->getId(), rows.reached, e.what());
      } catch (...) {
        engineLog(logging::LoggingService::ERROR,
                  "Recovering the queue of context %lu failed at index %lu: unknown exception", context->getId(),
                  rows.reached);
      }
    }
  }
  contexts.clear();
  while (!recoveredContexts.empty()) {
    LiveRef context = std::move(recoveredContexts.back());
    recoveredContexts.pop_back();
    AutoMutex held(&context->getQueue());
    context->addToSchedulerLocked(nullptr, false, nullptr);
  }
  for (vqtl::HashSetIterator<DistributableExecutor*> it(distributed); it.item() != nullptr; it.next()) {
    (*it.item())->decrExecRefCount();
  }
}

}  // namespace com::veloq::zavuvivivu
