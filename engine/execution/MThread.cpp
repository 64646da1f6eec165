#include "execution/MThread.h"

#include <atomic>

#include "platform/Pile.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuObjectBaseGC.h"
#include "types/ZavuvivivuObjectBaseGS.h"

namespace com::veloq::zavuvivivu {

MThread::MThread(Monitor* monitor, Context* context, bool persistent)
    : monitor_(monitor), context_(context), persistent_(persistent), pile_(new Pile(kPileChunkSize, 1)) {}

MThread::~MThread() {
  // Nothing is reachable any more: every list object, every hold on a
  // shared object and the pile go.
  while (objectList_ != nullptr) {
    ZavuvivivuObjectBaseGC* object = objectList_;
    objectList_ = object->linkedObject();
    object->del(this);
  }
  for (unsigned long i = 0; i < sharedObjects_.count(); ++i) sharedObjects_[i]->del(this);
  delete pile_;
}

CorrObjBaseConstructorArgs MThread::getCorrObjConsArgs(const MThread* instance) {
  if (instance == nullptr) return ZavuvivivuObjectBase::nullArgs;
  return CorrObjBaseConstructorArgs(const_cast<MThread*>(instance));
}

void MThread::containerNowDirty() {
  if (persistent_ && !isDirty()) setDirty();
}

unsigned MThread::addVariable(ZavuvivivuType* type, MarkFunction mark, ZavuvivivuValue value) {
  return static_cast<unsigned>(variables_.add({type, mark, value}));
}

bool MThread::reachesViaAny(ZavuvivivuType* type) {
  for (unsigned long i = 0; i < variables_.count(); ++i) {
    const Variable& v = variables_[i];
    if (v.mark != nullptr && v.value.o != nullptr && v.value.o->reachesViaAny(type)) return true;
  }
  return false;
}

void MThread::pushObject(ZavuvivivuObjectBaseGC* object) {
  object->setLinkedObject(objectList_);
  objectList_ = object;
}

bool MThread::gc(bool force) {
  bool due = pileObjects_ + individualObjects_ >= kObjectsBetweenCollections ||
             (collectionWanted_ && sizeTotal_ >= kSizeBetweenCollections);
  if (!force && !due) return false;
  reallygc();
  return true;
}

void MThread::reallygc() {
  Pile* oldPile = pile_;
  pile_ = new Pile(kPileChunkSize, 1);
  unsigned long copied = 0;
  unsigned long promoted = 0;
  vqtl::Vector<GCState::PendingMark> pending;
  GCState state(this, pile_, &copied, &promoted, &pending);
  for (unsigned long i = 0; i < variables_.count(); ++i) {
    Variable& v = variables_[i];
    if (v.mark != nullptr) state.markLater(v.type, v.mark, &v.value);
  }
  state.markPending();

  vqtl::Vector<ZavuvivivuObjectBaseGC*> deadObjects;
  vqtl::Vector<ZavuvivivuObjectBaseGS*> deadShared;
  sweepObjectList(deadObjects);
  sweepSharedObjects(deadShared);
  for (unsigned long i = 0; i < deadObjects.count(); ++i) {
    if (persistent_) deadObjects[i]->preDelete();
    deadObjects[i]->del(this);
  }
  for (unsigned long i = 0; i < deadShared.count(); ++i) {
    if (persistent_) deadShared[i]->preDelete();
    deadShared[i]->del(this);
  }
  delete oldPile;

  individualObjects_ = 0;
  pileObjects_ = 0;
  collectionWanted_ = false;
  lastCopied_ = copied;
  lastPromoted_ = promoted;
}

void MThread::sweepObjectList(vqtl::Vector<ZavuvivivuObjectBaseGC*>& dead) {
  ZavuvivivuObjectBaseGC* kept = nullptr;
  ZavuvivivuObjectBaseGC* object = objectList_;
  objectList_ = nullptr;
  while (object != nullptr) {
    ZavuvivivuObjectBaseGC* next = object->linkedObject();
    if (object->isMarked()) {
      object->unmark();
      object->setLinkedObject(nullptr);
      if (kept == nullptr) {
        objectList_ = object;
      } else {
        kept->setLinkedObject(object);
      }
      kept = object;
    } else {
      object->setLinkedObject(nullptr);
      dead.add(object);
    }
    object = next;
  }
}

void MThread::sweepSharedObjects(vqtl::Vector<ZavuvivivuObjectBaseGS*>& dead) {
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
}

namespace {
std::atomic<MThread::ActionRunner> actionRunner{nullptr};
}  // namespace

void MThread::setActionRunner(ActionRunner runner) { actionRunner.store(runner); }

MThread::ActionRunner MThread::getActionRunner() { return actionRunner.load(); }

MThread::RunResult MThread::run(ZavuvivivuAction* action, ZavuvivivuValue* arguments, bool option) {
  ActionRunner runner = actionRunner.load();
  if (runner == nullptr) {
    throw ZavuvivivuException("No action runner to run action " + action->getName(), "OtherInternalException");
  }
  return runner(*this, action, arguments, option);
}

}  // namespace com::veloq::zavuvivivu
