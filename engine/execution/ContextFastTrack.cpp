// Fast-track queues of routed events: an event routed by ROZ code runs in
// its context as soon as the unit of work that routed it is done, depth
// first (the events it routes run before the next event of its own queue),
// each with a bump pile of its own; see Context.h.
#include "execution/Context.h"
#include "execution/ContextSteps.h"
#include "execution/Profiler.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// The first pile-size estimate of every processing, in bytes.
constexpr unsigned long kFirstPileEstimate = 1024;

// A pile for one routed event: a first chunk of one and a half times the
// running estimate.
Pile* newEventPile(unsigned long estimate) { return new Pile(estimate + estimate / 2, 1); }

}  // namespace

void Context::injectFastTrackEvent(Executor* job) {
  fastTrackQueueSizeCounter_->fetch_add(1, std::memory_order_relaxed);
  currentFastTrackQueue_->add(job);
  fastTrackedCounter_->fetch_add(1, std::memory_order_relaxed);
}

uint64_t Context::eventsFastTracked() { return nFastTracked.total(); }

uint64_t Context::fastTrackQSize() { return fastTrackQueueSize.total(); }

void Context::resetUnitStorage() {
  // Storage that grew past its first 32 entries goes back (setCount).
  batchFastTrackQueue_.setCount(0);
  batchPile_->reset();
  currentFastTrackQueue_ = &batchFastTrackQueue_;
  currentPile_ = batchPile_.get();
}

void Context::endOfPass() {
  if (finishedListeners_.size() != 0) {
    vqtl::HashSet<int64_t> empty;
    finishedListeners_ = empty;
  }
  resetUnitStorage();
}

void Context::releaseFastTrackLevels() {
  for (vqtl::Vector<Executor*>* level : fastTrackLevels_) delete level;
  for (Pile* pile : fastTrackPiles_) delete pile;
  fastTrackLevels_.clear();
  fastTrackPiles_.clear();
  currentFastTrackQueue_ = &batchFastTrackQueue_;
  currentPile_ = batchPile_.get();
}

Context::FastTrackContinuation* Context::processFastTrackQueues(bool profiling) {
  if (batchFastTrackQueue_.count() == 0) return nullptr;
  std::vector<uint32_t> parentIndexes;
  return processFastTrackQueues(profiling, 0, 0, false, parentIndexes, false);
}

Context::FastTrackContinuation* Context::processFastTrackQueues(bool profiling, unsigned level, unsigned long index,
                                                                bool postexecuteStep,
                                                                std::vector<uint32_t>& parentIndexes,
                                                                bool resuming) {
  // The queue and pile of a level: the batch's at level 0, else those the
  // routing event left.
  auto queueOf = [this](unsigned l) -> vqtl::Vector<Executor*>& {
    return l == 0 ? batchFastTrackQueue_ : *fastTrackLevels_[l - 1];
  };
  auto pileOf = [this](unsigned l) -> Pile* { return l == 0 ? batchPile_.get() : fastTrackPiles_[l - 1]; };
  auto finished = [this] { fastTrackQueueSizeCounter_->fetch_sub(1, std::memory_order_relaxed); };

  unsigned long estimate = kFirstPileEstimate;
  // The element's routed events and its pile: made for each of its steps,
  // or, when resuming, those the interrupted step left current.
  vqtl::Vector<Executor*>* routed = nullptr;
  Pile* pile = nullptr;
  enum class Step { kExecute, kAfterExecute, kPostexecute, kAfterPostexecute };
  Step step = Step::kExecute;
  if (resuming) {
    routed = currentFastTrackQueue_;
    pile = currentPile_;
    if (queueOf(level)[index] == nullptr) finished();
    step = postexecuteStep ? Step::kAfterPostexecute : Step::kAfterExecute;
  }

  for (;;) {
    vqtl::Vector<Executor*>& queue = queueOf(level);
    if (step == Step::kExecute || step == Step::kPostexecute) {
      if (index >= queue.count()) {
        // The level is done: at level 0 the pile belongs to the unit of work
        // and the processed entries are dropped; a deeper level goes, and
        // its routing event's postexecute is next.
        if (level == 0) {
          batchFastTrackQueue_.setCount(0);
          currentFastTrackQueue_ = &batchFastTrackQueue_;
          currentPile_ = batchPile_.get();
          return nullptr;
        }
        delete fastTrackLevels_.back();
        delete fastTrackPiles_.back();
        fastTrackLevels_.pop_back();
        fastTrackPiles_.pop_back();
        --level;
        index = parentIndexes.back();
        parentIndexes.pop_back();
        currentPile_ = pileOf(level);
        step = Step::kPostexecute;
        continue;
      }
      routed = new vqtl::Vector<Executor*>(true);
      currentFastTrackQueue_ = routed;
    }

    switch (step) {
      case Step::kExecute: {
        Executor* job = queue[index];
        pile = newEventPile(estimate);
        currentPile_ = pile;
        if (job == nullptr) {
          step = Step::kAfterExecute;
          break;
        }
        if (profiling) setProfilerState(static_cast<unsigned>(job->getProfilerNumber()));
        // One that throws leaves its slot empty: it is finished.
        Executor::ExecResult r =
            context_steps::runLogged([&] { return job->execute(this); }, context_steps::kRoutedEvent);
        if (!r.isDone()) {
          return new FastTrackContinuation(r.continuation(), parentIndexes, level, static_cast<uint32_t>(index),
                                           false);
        }
        queue[index] = r.value();
        if (queue[index] == nullptr) finished();
        step = Step::kAfterExecute;
        break;
      }
      case Step::kPostexecute: {
        Executor* job = queue[index];
        if (job == nullptr) {
          delete routed;
          routed = nullptr;
          ++index;
          step = Step::kExecute;
          continue;
        }
        pile = newEventPile(estimate);
        currentPile_ = pile;
        if (profiling) setProfilerState(static_cast<unsigned>(job->getProfilerNumber()));
        queue[index] = nullptr;
        Executor::ExecResult r =
            context_steps::runLogged([&] { return job->postexecute(this); }, context_steps::kRoutedEvent);
        if (!r.isDone()) {
          return new FastTrackContinuation(r.continuation(), parentIndexes, level, static_cast<uint32_t>(index),
                                           true);
        }
        finished();
        step = Step::kAfterPostexecute;
        break;
      }
      case Step::kAfterExecute:
      case Step::kAfterPostexecute: {
        if (routed->count() != 0) {
          // Descend: the events this one routed run completely first, with
          // its pile still alive for them.
          fastTrackLevels_.push_back(routed);
          fastTrackPiles_.push_back(pile);
          parentIndexes.push_back(static_cast<uint32_t>(index));
          estimate = estimate - estimate / 8 + pile->bytesInUse() / 8;
          routed = nullptr;
          pile = nullptr;
          ++level;
          index = 0;
          step = Step::kExecute;
          continue;
        }
        delete routed;
        delete pile;
        routed = nullptr;
        pile = nullptr;
        currentFastTrackQueue_ = &queueOf(level);
        currentPile_ = pileOf(level);
        if (step == Step::kAfterExecute) {
          step = Step::kPostexecute;
        } else {
          ++index;
          step = Step::kExecute;
        }
        continue;
      }
    }
  }
}

Context::FastTrackContinuation::Result Context::FastTrackContinuation::resume(Context* context) {
  InnerResult r = context_steps::runLogged([&] { return resumeInner(context); }, context_steps::kRoutedEvent);
  if (!r.isDone()) return this;
  if (inner_ != nullptr) {
    // It threw: the event counts as finished.
    delete inner_;
    inner_ = nullptr;
  }
  engineLog(LoggingService::DEBUG, "FastTrackContinuation:: resuming");
  vqtl::Vector<Executor*>& queue = level_ == 0 ? context->batchFastTrackQueue_ : *context->fastTrackLevels_[level_ - 1];
  queue[index_] = r.value();
  engineLog(LoggingService::DEBUG, "FastTrackContinuation:: now processing queues:");
  FastTrackContinuation* next =
      context->processFastTrackQueues(Profiler::isEnabled(), level_, index_, postexecuteStep_, parentIndexes_, true);
  engineLog(LoggingService::DEBUG, "FastTrackContinuation:: processed queues, cont=%p", static_cast<void*>(next));
  if (next != nullptr) {
    engineLog(LoggingService::DEBUG, "FastTrackContinuation:: have continuation, not touching queues");
    return next;
  }
  context->resetUnitStorage();
  return Result();
}

void Context::FastTrackContinuation::toString(StringBuffer& out) {
  out << "FastTrackContinuation(depth=" << std::to_string(parentIndexes_.size()).c_str() << " ";
  Base::toString(out);
  out << ")";
}

}  // namespace com::veloq::zavuvivivu
