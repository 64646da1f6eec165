#include "types/ZavuvivivuObjectBase.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "execution/MThread.h"
#include "types/Monitor.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuType.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::zavuvivivu {

constinit const CorrObjBaseConstructorArgs ZavuvivivuObjectBase::nullArgs{nullptr};

namespace {

// Stack kept free below the deepest level of a graph walk, for the walk's
// own frames, the exception that ends it and the cleanup walk after it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uintptr_t kStackReserve = 2 * 1024 * 1024;
#else
constexpr uintptr_t kStackReserve = 256 * 1024;
#endif

// The lowest frame addresses a walk and a reset walk may reach on this
// thread (a reset walk may go a quarter of the reserve deeper); kUnknown
// until computed, 0 when the stack's bounds cannot be read. Plain
// initial-exec thread-locals, as every step of every walk reads them.
constexpr uintptr_t kUnknown = UINTPTR_MAX;
__attribute__((tls_model("initial-exec"))) thread_local uintptr_t walkFloor = kUnknown;
__attribute__((tls_model("initial-exec"))) thread_local uintptr_t resetFloor = kUnknown;

// The floors of a stack of size bytes from low whose frames in use all lie
// below top. The block the thread library reports for a thread also holds
// its static thread-local storage at the top; under ThreadSanitizer that
// storage takes most of a 1 MiB stack, so the reserve is also capped at half
// of what lies below top, keeping the floor below every frame in use.
void setFloors(uintptr_t low, size_t size, uintptr_t top) {
  uintptr_t reserve = std::min<uintptr_t>({kStackReserve, size / 2, (top - low) / 2});
  walkFloor = low + reserve;
  resetFloor = low + reserve / 4;
}

// frame: the caller's frame address, on the thread's usable stack.
void computeFloors(uintptr_t frame) {
  walkFloor = resetFloor = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* low = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &low, &size) == 0 && frame > reinterpret_cast<uintptr_t>(low)) {
    setFloors(reinterpret_cast<uintptr_t>(low), size, frame);
  }
  pthread_attr_destroy(&attr);
}

// The pending deletion of `type`, read under the name store's read lock;
// null when the type is not being deleted.
std::shared_ptr<NameStore::DeleteResult> pendingDeletion(ZavuvivivuType* type) {
  if (type->parsableState != 0) return nullptr;
  NameStoreReadLock lock(false);
  return type->deleteResult;
}

}  // namespace

ZavuvivivuObjectBase::ZavuvivivuObjectBase(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args,
                                           bool onOwnerList)
    : type_(type) {
  countOnOwner(args, onOwnerList);
}

ZavuvivivuObjectBase::ZavuvivivuObjectBase(ZavuvivivuObjectBase* source, const CorrObjBaseConstructorArgs& args,
                                           vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies, bool onOwnerList)
    : type_(source->getType()) {
  countOnOwner(args, onOwnerList);
  source->setIndex(static_cast<unsigned>(copies.count()));
  copies.add(this);
}

ZavuvivivuObjectBase::~ZavuvivivuObjectBase() = default;

void ZavuvivivuObjectBase::countOnOwner(const CorrObjBaseConstructorArgs& args, bool onOwnerList) {
  if (args.owner == nullptr || !args.countOnOwner) return;
  if (onOwnerList || args.pile == nullptr || args.persistent) {
    args.owner->countIndividualObject();
    args.owner->wantCollection();
  } else {
    args.owner->countPileObject();
  }
}

void ZavuvivivuObjectBase::checkWalkDepth(bool reset) {
  uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (__builtin_expect(frame >= (reset ? resetFloor : walkFloor), true)) return;
  if (walkFloor == kUnknown) computeFloors(frame);
  if (frame < (reset ? resetFloor : walkFloor)) {
    throw ZavuvivivuException("Object graph is too deep to walk", "OtherInternalException");
  }
}

ZavuvivivuObjectBase::WalkStackScope::WalkStackScope(const void* low, std::size_t size)
    : walkFloor_(walkFloor), resetFloor_(resetFloor) {
  setFloors(reinterpret_cast<uintptr_t>(low), size, reinterpret_cast<uintptr_t>(low) + size);
}

ZavuvivivuObjectBase::WalkStackScope::~WalkStackScope() {
  walkFloor = walkFloor_;
  resetFloor = resetFloor_;
}

void ZavuvivivuObjectBase::endWalk() {
  setIndex(1);
  setIndexRecursively(0);
}

void ZavuvivivuObjectBase::setIndexRecursively(unsigned index) { setIndex(index); }

bool ZavuvivivuObjectBase::isStaticallyAllocated() { return false; }

bool ZavuvivivuObjectBase::reachesViaAny(ZavuvivivuType*) { return false; }

void ZavuvivivuObjectBase::safeToSend(MThread* sender, bool) {
  std::shared_ptr<NameStore::DeleteResult> result = pendingDeletion(type_);
  if (result == nullptr) {
    for (vqtl::HashSetIterator<ZavuvivivuType*> it(type_->usedTypes()); it.item() != nullptr; it.next()) {
      result = pendingDeletion(*it.item());
      if (result != nullptr) break;
    }
  }
  if (result == nullptr) return;
  Monitor* monitor = sender == nullptr ? nullptr : sender->getMonitor();
  AutoMutex lock(&result->mutex);
  result->succeeded = false;
  if (monitor != nullptr) result->holders.insert(monitor->getFullName());
}

bool ZavuvivivuObjectBase::notRoutableDynamic() { return !type_->isRoutable; }

void ZavuvivivuObjectBase::checkIndex(std::unordered_set<ZavuvivivuObjectBase*>& seen) {
  if (word_ != 0) {
    // A walk failed to put the object back at rest: continuing would number,
    // copy or collect the graph wrongly.
    engineLog(logging::LoggingService::CRIT, "Object %p of type %s has index %llu outside any walk", this,
              type_->getFullName().c_str(), static_cast<unsigned long long>(word_));
    std::abort();
  }
  seen.insert(this);
}

namespace {
// The objects the running deepDelete() of this thread will delete; null
// outside one. Read by every deepDelete(), so initial-exec like the floors.
__attribute__((tls_model("initial-exec"))) thread_local vqtl::Vector<ZavuvivivuObjectBase*>* deepDeletions = nullptr;
}  // namespace

void ZavuvivivuObjectBase::deepDelete() {
  if (deepDeletions != nullptr) {  // within an outer deep deletion
    dealias();
    deepDeleteImpl();
    return;
  }
  vqtl::Vector<ZavuvivivuObjectBase*> doomed;
  deepDeletions = &doomed;
  try {
    dealias();
    deepDeleteImpl();
  } catch (...) {
    // Nothing is deleted: the graph stays whole, its indexes at rest.
    deepDeletions = nullptr;
    endWalk();
    throw;
  }
  deepDeletions = nullptr;
  for (unsigned long i = 0; i < doomed.count(); ++i) doomed[i]->del(nullptr);
}

void ZavuvivivuObjectBase::deepDeleteImpl() {
  if (getIndex() == kDeleting) return;
  setIndex(kDeleting);
  deleteAfterWalk(this);
}

void ZavuvivivuObjectBase::deleteAfterWalk(ZavuvivivuObjectBase* object) {
  if (deepDeletions != nullptr) {
    deepDeletions->add(object);
  } else {
    object->del(nullptr);
  }
}

void ZavuvivivuObjectBase::dealias() {}

void ZavuvivivuObjectBase::deepSetTime(double time) {
  TimeVisits visited;
  deepSetTime(time, visited);
}

void ZavuvivivuObjectBase::deepSetTime(double, TimeVisits&) {}

ZavuvivivuObjectBase* ZavuvivivuObjectBase::copyShape(const CorrObjBaseConstructorArgs& args,
                                                      vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) {
  unsigned index = getIndex();
  if (index == kReached || !type_->isMutable) return copyAcyclic(args);
  if (index == kShared) return this;
  return copyAt(copies, index);
}

ZavuvivivuObjectBase* ZavuvivivuObjectBase::copyAt(vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies,
                                                   unsigned index) {
  if (index >= copies.count()) {
    throw ZavuvivivuException("Object graph copy met an object outside the walk", "OtherInternalException");
  }
  return copies[index];
}

ZavuvivivuObjectBase* ZavuvivivuObjectBase::copyForEnqueue(const CorrObjBaseConstructorArgs& args) {
  return copyAcyclic(args);
}

void ZavuvivivuObjectBase::deepRecoverObjects(std::vector<ZavuvivivuValue>&, const std::string&) {}

bool ZavuvivivuObjectBase::canHashImpl() { return type_->isComparable; }

bool ZavuvivivuObjectBase::usesCyclicRefs() { return true; }

bool ZavuvivivuObjectBase::canReach(ZavuvivivuObjectBase* other) { return other == this; }

void ZavuvivivuObjectBase::preDelete() {}

void ZavuvivivuObjectBase::mutating(ZavuvivivuValue, MThread*, std::optional<ZavuvivivuValue>) {}

bool ZavuvivivuObjectBase::isSet() { return true; }

ZavuvivivuObjectBase* ZavuvivivuObjectBase::lookup() { return this; }

void ZavuvivivuObjectBase::checkStringNotContainedByContext() {}

ZavuvivivuObjectBase* ZavuvivivuObjectBase::copyGraph(const CorrObjBaseConstructorArgs& args) {
  if (!type_->hasReferences) return copyAcyclic(args);
  vqtl::VectorCoal<ZavuvivivuObjectBase*> copies;
  ZavuvivivuObjectBase* result;
  try {
    setIndexRecursively(kReached);
    result = copyShape(args, copies);
  } catch (...) {
    endWalk();
    throw;
  }
  endWalk();
  return result;
}

}  // namespace com::veloq::zavuvivivu
