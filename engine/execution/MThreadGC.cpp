// The collector's decisions for a monitor instance: whether a collection is
// due (the counters the last collection left, VQ_ALWAYSGC), the counters'
// report, and ForceGC, which collects the instances of a context on request.
// The collection itself is types/MThreadCollection.cpp.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "execution/Context.h"
#include "execution/ForceGC.h"
#include "execution/MThread.h"
#include "execution/MonitorRecord.h"
#include "platform/Pile.h"
#include "threads/AutoMutex.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::zavuvivivu {

namespace {

// The slack of the size trigger.
constexpr uint64_t kSizeTriggerSlack = 368;

}  // namespace

unsigned long MThread::pileInUse() const { return pile_->bytesInUse(); }

bool MThread::collectionDue() const {
  if (getObjsAllocatedSinceLastGC() > gcThreshold_) return true;
  if (alwaysGC) return true;
  // Growth since the last collection; an action that freed more than it
  // allocated has grown by nothing (the unsigned difference would wrap to
  // nearly 2^64 and make every consideration collect).
  const uint64_t growth =
      allocatedObjectsSize_ > bytesAllocatedAtLastGC_ ? allocatedObjectsSize_ - bytesAllocatedAtLastGC_ : 0;
  return growth + pileInUse() >=
         bytesAllocatedAtLastGC_ + previousSize_ + previousPileSize_ + kSizeTriggerSlack;
}

bool MThread::gc(bool force) {
  ++numGCConsiderations_;
  if (!collectionDue() && !force) return false;
  ++numGCs_;
  reallygc();
  return true;
}

const char* MThread::gcInfoHeader() {
  return "pile allocated, pile used, allocated objects size, bytes allocated at last GC, previous size, previous pile "
         "size, spawn pile size,  objs allocated since last gc, gc threshold, num GC considerations, num GCs";
}

std::string MThread::gcInfo() const {
  char text[11 * 21 + 1];
  std::snprintf(text, sizeof text,
                "%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64
                ",%" PRIu64 ",%" PRIu64 ",%" PRIu64,
                static_cast<uint64_t>(pile_->bytesAllocated()), static_cast<uint64_t>(pileInUse()),
                allocatedObjectsSize_, bytesAllocatedAtLastGC_, static_cast<uint64_t>(previousSize_),
                static_cast<uint64_t>(previousPileSize_), static_cast<uint64_t>(spawnPileSize_),
                getObjsAllocatedSinceLastGC(), gcThreshold_, numGCConsiderations_, numGCs_);
  return text;
}

// --- ForceGC ---

MThread::ForceGC::ForceGC(std::string monitorName, bool onlyDirty)
    : monitorName_(std::move(monitorName)), onlyDirty_(onlyDirty) {}

MThread::ForceGC::~ForceGC() = default;

Executor::ExecResult MThread::ForceGC::execute(Context* context) {
  if (context != nullptr && !cancelled_) {
    AutoMutex held(&context->getLock());
    if (monitorName_.empty()) {
      gcAllLocked(context, onlyDirty_);
    } else {
      for (MThread* instance : context->mthreadsLocked()) {
        if (instance->getMonitorRecord() != nullptr && instance->getMonitorRecord()->getFullName() == monitorName_) {
          instance->reallygc();
        }
      }
    }
  }
  decrExecRefCount();
  return {};
}

void MThread::ForceGC::gcAll(Context* context, bool onlyDirty) {
  AutoMutex held(&context->getLock());
  gcAllLocked(context, onlyDirty);
}

void MThread::ForceGC::gcAllLocked(Context* context, bool onlyDirty) {
  for (MThread* instance : context->mthreadsLocked()) {
    if (!onlyDirty || instance->isDirty()) instance->reallygc();
  }
}

void MThread::ForceGC::toString(StringBuffer& out) {
  out << "ForceGC of " << (monitorName_.empty() ? "all monitors" : monitorName_.c_str());
}

persistence::DirtyableObject* MThread::ForceGC::copyToPersisted(Executor**, const CorrObjBaseConstructorArgs&) {
  // The persistence thread's collection must not run again after a restart.
  if (onlyDirty_) cancelled_ = true;
  return nullptr;
}

}  // namespace com::veloq::zavuvivivu
