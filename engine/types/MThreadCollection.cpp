// The collection of a monitor instance's objects: the pile evacuated into a
// new one, marking from the roots (variables, a spawn's arguments typed by
// the action's parameters, listeners, the stream network), the sweep of the
// object list and of the shared objects, the counters it leaves for the next
// decision; and the release of every object when the instance ends.
// Defined with the types because the collector walks and frees the object
// values themselves.
#include <memory>
#include <string>

#include "execution/Context.h"
#include "execution/InterpreterLockScope.h"
#include "execution/MThread.h"
#include "execution/Profiler.h"
#include "execution/StreamNetwork.h"
#include "logging/LogIfTooLongConfig.h"
#include "platform/Pile.h"
#include "runtime/EngineLogger.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuObjectBaseGC.h"
#include "types/ZavuvivivuObjectBaseGS.h"
#include "types/ZavuvivivuObjectBaseType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// Slow collections are reported when VQ_LOGIFTOOLONG_GC (or VQ_LOGIFTOOLONG)
// gives a threshold in microseconds.
logging::LogIfTooLongConfig& gcTiming() {
  static logging::LogIfTooLongConfig timing("GC ROZ monitor", 0, "GC");
  return timing;
}

// Bytes a collection adds to its size measure for every listener that
// holds objects.
constexpr uint64_t kListenerSizeEstimate = 576;

// Attributes the context's time to the phases of one collection while the
// profiler is on; restores the context's profiler state at the end.
class GCProfiling {
 public:
  GCProfiling(Context* context, Monitor* monitor)
      : context_(Profiler::isEnabled() ? context : nullptr), monitor_(monitor) {
    if (context_ == nullptr || monitor_ == nullptr) {
      context_ = nullptr;
      return;
    }
    previous_ = context_->getProfilerState();
    phase(Monitor::PROFILE_GC);
    phase(Monitor::PROFILE_GC_UNMARK);
    phase(Monitor::PROFILE_GC_MARK);
  }
  GCProfiling(const GCProfiling&) = delete;
  GCProfiling& operator=(const GCProfiling&) = delete;
  ~GCProfiling() {
    if (context_ != nullptr) context_->setProfilerState(previous_);
  }

  bool enabled() const { return context_ != nullptr; }
  void phase(Monitor::ProfilerEntry entry) {
    if (context_ != nullptr) context_->setProfilerState(monitor_->getProfilerEntry(entry));
  }

 private:
  Context* context_;
  Monitor* monitor_;
  unsigned previous_ = 0;
};

// Puts the stream network's mark words back at rest after a collection's
// walk of it.
void resetNetworkMarks(MThread& instance) {
  if (StreamNetwork* network = instance.getEsqNetwork()) network->resetMarks();
}

}  // namespace

void MThread::markRoots(GCState& state, ZavuvivivuValue* args, ZavuvivivuAction* action) {
  for (unsigned long i = 0; i < variables_.count(); ++i) {
    Variable& v = variables_[i];
    if (v.mark != nullptr) state.markLater(v.type, v.mark, &v.value);
  }
  if (args != nullptr && action != nullptr) {
    const unsigned n = action->getParamCount();
    for (unsigned i = 0; i < n; ++i) {
      ZavuvivivuType* type = action->getCallableType()->getParamType(i);
      MarkFunction mark = type != nullptr ? ZavuvivivuObjectBaseType::markFunctionOf(type) : markObjectValue;
      if (args[i].o != nullptr && mark != nullptr) state.markLater(type, mark, &args[i]);
    }
  }
  state.markPending();
  // A spawned child starts with about what the globals and arguments need.
  const unsigned long used = pileInUse();
  spawnPileSize_ = used + used / 2;
  markListeners(state);
  // What the stream network holds in the pile; its mark words are put back
  // at rest after the sweep (MThread::reallygc).
  if (StreamNetwork* network = getEsqNetwork()) network->mark(state);
  state.markPending();
}

void MThread::reallygc(ZavuvivivuValue* args, ZavuvivivuAction* action, Context* context) {
  const std::string monitorName = describeMonitor();
  logging::LogIfTooLongConfig::Impl timer(gcTiming(), monitorName.c_str(), installedLogger());
  if (!mayNeedGC_) return;
  mayNeedGC_ = false;
  if (context == nullptr) context = context_;
  if (context != nullptr) context->postIfNeeded(false);
  if (engineLogEnabled(LoggingService::DEBUG)) engineLog(LoggingService::DEBUG, "Before GC: %s", dump().c_str());

  const bool verbose = monitor_ != nullptr && monitor_->verboseGCEnabled(LoggingService::DEBUG);
  const unsigned long id = static_cast<unsigned long>(id_);
  if (verbose) monitor_->verboseGCLog(LoggingService::DEBUG, "[%lu] Starting gc", id);
  GCProfiling profiling(context, monitor_);

  // Evacuation allocates in the new pile; the old one goes whole at the
  // end. Should marking fail, objects of both may be referenced: the old
  // pile then stays with the instance until it is destroyed.
  std::unique_ptr<Pile> oldPile(pile_);
  pile_ = new Pile(previousSize_, 1);
  unsigned long copied = 0;
  unsigned long promoted = 0;
  vqtl::Vector<GCState::PendingMark> pending;
  GCState state(this, pile_, &copied, &promoted, &pending);
  state.largestContainerSize = verbose ? 0 : GCState::kNoContainerSearch;
  copiedAtLastGC_ = 0;
  try {
    markRoots(state, args, action);
  } catch (...) {
    failedGCPiles_.push_back(std::move(oldPile));
    resetNetworkMarks(*this);
    throw;
  }
  const unsigned long used = pileInUse();
  previousSize_ = used + kListenerSizeEstimate * gcListeners_.size();
  previousPileSize_ = used;

  profiling.phase(Monitor::PROFILE_GC_SWEEP);
  vqtl::Vector<ZavuvivivuObjectBaseGC*> deadObjects;
  vqtl::Vector<ZavuvivivuObjectBaseGS*> deadShared;
  unsigned long kept;
  {
    InterpreterLockScope locked;
    kept = sweepObjectList(deadObjects) + sweepSharedObjects(deadShared);
    profiling.phase(Monitor::PROFILE_GC_FREE);
    // A persistent instance's garbage learns it dies before any of it goes,
    // so that its rows are removed while the objects still refer to each
    // other.
    if (persistent_) {
      for (unsigned long i = 0; i < deadObjects.count(); ++i) deadObjects[i]->preDelete();
      for (unsigned long i = 0; i < deadShared.count(); ++i) deadShared[i]->preDelete();
    }
    for (unsigned long i = 0; i < deadObjects.count(); ++i) deadObjects[i]->del(this);
    for (unsigned long i = 0; i < deadShared.count(); ++i) deadShared[i]->del(this);
    profiling.phase(Monitor::PROFILE_GC_DONE);
  }
  const unsigned long collected = deadObjects.count() + deadShared.count();
  // Only now: a stream value that died has unbound its flow, and resetting
  // no longer clears the collection marks the sweep read.
  resetNetworkMarks(*this);

  if (engineLogEnabled(LoggingService::DEBUG)) engineLog(LoggingService::DEBUG, "After GC: %s", dump().c_str());
  if (verbose) {
    monitor_->verboseGCLog(LoggingService::DEBUG, "[%lu] Finished gc: %lu live, %lu collected, %lu copied", id,
                           copied + kept, collected, copied + promoted);
    monitor_->verboseGCLog(LoggingService::DEBUG, "[%lu] Largest container: %s, size %lu allocatedObjectsSize=%lu", id,
                           state.largestContainer, state.largestContainerSize,
                           static_cast<unsigned long>(allocatedObjectsSize_));
  }

  const uint64_t threshold = gcListeners_.size() + kept + previousPileSize_ / 128;
  gcThreshold_ = threshold > kMinGCThreshold ? threshold : kMinGCThreshold;
  individualObjects_ = 0;
  pileObjects_ = 0;
  liveObjectsAtLastGC_ = kept;
  copiedAtLastGC_ = copied;
  bytesAllocatedAtLastGC_ = allocatedObjectsSize_;
}

unsigned long MThread::sweepObjectList(vqtl::Vector<ZavuvivivuObjectBaseGC*>& dead) {
  unsigned long keptCount = 0;
  ZavuvivivuObjectBaseGC* kept = nullptr;
  ZavuvivivuObjectBaseGC* object = gcObjects_;
  gcObjects_ = nullptr;
  while (object != nullptr) {
    ZavuvivivuObjectBaseGC* next = object->linkedObject();
    object->setLinkedObject(nullptr);
    if (object->isMarked()) {
      object->unmark();
      if (kept == nullptr) {
        gcObjects_ = object;
      } else {
        kept->setLinkedObject(object);
      }
      kept = object;
      ++keptCount;
    } else {
      dead.add(object);
    }
    object = next;
  }
  return keptCount;
}

unsigned long MThread::sweepSharedObjects(vqtl::Vector<ZavuvivivuObjectBaseGS*>& dead) {
  unsigned long keep = 0;
  for (unsigned long i = 0; i < sharedObjects_.count(); ++i) {
    ZavuvivivuObjectBaseGS* object = sharedObjects_[i];
    if (object->isMarked()) {
      object->decMark();
      object->unmark();
      sharedObjects_[keep++] = object;
    } else {
      dead.add(object);
    }
  }
  sharedObjects_.setCount(keep);
  return keep;
}

void MThread::freeObjects(bool preDelete) {
  // Nothing is reachable any more: every list object, every hold on a
  // shared object.
  if (preDelete) {
    for (ZavuvivivuObjectBaseGC* object = gcObjects_; object != nullptr; object = object->linkedObject()) {
      object->preDelete();
    }
  }
  while (gcObjects_ != nullptr) {
    ZavuvivivuObjectBaseGC* object = gcObjects_;
    gcObjects_ = object->linkedObject();
    object->del(nullptr);
  }
  for (unsigned long i = 0; i < sharedObjects_.count(); ++i) sharedObjects_[i]->del(nullptr);
  sharedObjects_.setCount(0);
}

void MThread::pushObject(ZavuvivivuObjectBaseGC* object) {
  object->setLinkedObject(gcObjects_);
  gcObjects_ = object;
}

}  // namespace com::veloq::zavuvivivu
