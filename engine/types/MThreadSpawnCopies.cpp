// The copies that give a monitor instance its objects: the globals of a
// monitor's first instance, and a spawned child's copy of its parent's
// globals and of the action's arguments (one copy map for both, so values
// reached from both stay shared; the monitor's constants are shared, not
// copied). Defined with the types because the copy walks the object values
// by their walk indexes and reads the action's parameter types.
#include <memory>

#include "execution/MThread.h"
#include "platform/Pile.h"
#include "runtime/EngineLogger.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuObjectBaseType.h"
#include "types/ZavuvivivuType.h"
#include "vqtl/VectorCoal.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// Walk indexes of the copy protocol (see ZavuvivivuObjectBase).
constexpr unsigned kNotCopiedYet = 0xFFFFFFFFu;
constexpr unsigned kSharedConstant = 0xFFFFFFFEu;

// Whether the value of parameter i of action is copied by reference.
bool copiedByShape(const ZavuvivivuAction* action, unsigned i, const ZavuvivivuValue& value) {
  ZavuvivivuType* type = action->getCallableType()->getParamType(i);
  return value.o != nullptr && (type == nullptr || !type->isPrimitive);
}

}  // namespace

// Puts a spawn's sources back to rest when it goes out of scope: the
// parent's globals, then every argument copied by shape (endWalk on each).
class MThread::MThreadHeapUnmarkerHelper {
 public:
  MThreadHeapUnmarkerHelper(ZavuvivivuObjectBase* topLevel, const ZavuvivivuAction* action, ZavuvivivuValue* args)
      : topLevel_(topLevel), action_(action), args_(args) {}
  MThreadHeapUnmarkerHelper(const MThreadHeapUnmarkerHelper&) = delete;
  MThreadHeapUnmarkerHelper& operator=(const MThreadHeapUnmarkerHelper&) = delete;
  ~MThreadHeapUnmarkerHelper() {
    if (topLevel_ != nullptr) topLevel_->endWalk();
    const unsigned n = action_ != nullptr ? action_->getParamCount() : 0;
    for (unsigned i = 0; i < n; ++i) {
      if (!copiedByShape(action_, i, args_[i])) continue;
      args_[i].o->endWalk();
    }
  }

 private:
  ZavuvivivuObjectBase* topLevel_;
  const ZavuvivivuAction* action_;
  ZavuvivivuValue* args_;
};

MThread::MThread(ZavuvivivuObjectBase* globals, Monitor* monitor, Context* context)
    : monitor_(monitor), monitorRecord_(monitor), context_(context), id_(Monitor::nextId.fetch_add(1)), persistent_(persistentMonitor(monitor)),
      pile_(new Pile(kFirstPileSize, 1)), previousSize_(kFirstPileSize), previousPileSize_(kInitialPreviousPileSize),
      spawnPileSize_(kFirstSpawnPileSize) {
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "MThread::MThread(%p,%p): %p (%s [%lu])", static_cast<void*>(globals),
              static_cast<void*>(monitor), static_cast<void*>(this), describeMonitor().c_str(),
              static_cast<unsigned long>(id_));
  }
  try {
    CorrObjBaseConstructorArgs args(this);
    args.forSpawn = true;
    globals->setIndexRecursively(kNotCopiedYet);
    vqtl::VectorCoal<ZavuvivivuObjectBase*> copies;
    ZavuvivivuObjectBase* copy;
    try {
      copy = globals->copyShape(args, copies);
    } catch (...) {
      globals->endWalk();
      throw;
    }
    globals->endWalk();
    setGlobalsObject(copy);
  } catch (...) {
    freeObjects(false);
    delete pile_;
    throw;
  }
  globals->deepDelete();
  countIn();
  // The copy allocated, but nothing has run yet.
  mayNeedGC_ = false;
}

MThread::MThread(MThread* parent, Context* target, ZavuvivivuValue*& args, ZavuvivivuAction* action,
                 bool toOtherContext)
    : monitor_(parent->monitor_), monitorRecord_(parent->monitorRecord_), context_(target), id_(Monitor::nextId.fetch_add(1)),
      persistent_(persistentMonitor(parent->monitor_)), pile_(new Pile(parent->spawnPileSize_, 1)),
      previousSize_(parent->spawnPileSize_), previousPileSize_(parent->spawnPileSize_),
      spawnPileSize_(parent->spawnPileSize_) {
  Context* parentContext = parent->context_;
  const unsigned n = action->getParamCount();
  std::unique_ptr<ZavuvivivuValue[]> copied(new ZavuvivivuValue[n]);
  try {
    if (engineLogEnabled(LoggingService::DEBUG)) {
      engineLog(LoggingService::DEBUG, "Before spawn: %s", parent->dump().c_str());
    }
    ZavuvivivuObjectBase* parentTop = parent->globalsObject();
    {
      MThreadHeapUnmarkerHelper unmark(parentTop, action, args);
      if (parentTop != nullptr) parentTop->setIndexRecursively(kNotCopiedYet);
      for (unsigned i = 0; i < n; ++i) {
        if (copiedByShape(action, i, args[i])) args[i].o->setIndexRecursively(kNotCopiedYet);
      }
      // The monitor's constants are shared, not copied. They are marked after
      // the walk above, which would overwrite their mark where the globals
      // or an argument reach them.
      if (monitor_ != nullptr) monitor_->markConstants(kSharedConstant, parentContext, false);
      CorrObjBaseConstructorArgs cargs(this);
      cargs.forSpawn = true;
      cargs.forEnqueue = toOtherContext;
      vqtl::VectorCoal<ZavuvivivuObjectBase*> copies;
      if (parentTop != nullptr) setGlobalsObject(parentTop->copyShape(cargs, copies));
      for (unsigned i = 0; i < n; ++i) {
        copied[i] = copiedByShape(action, i, args[i]) ? ZavuvivivuValue::fromObject(args[i].o->copyShape(cargs, copies))
                                                      : args[i];
      }
      if (engineLogEnabled(LoggingService::DEBUG)) {
        engineLog(LoggingService::DEBUG, "After spawn: %s", dump().c_str());
      }
    }
    if (engineLogEnabled(LoggingService::DEBUG)) {
      engineLog(LoggingService::DEBUG, "MThread::MThread(%p): %p %s [%lu]. topLeveLObject = %p",
                static_cast<void*>(parent), static_cast<void*>(this), describeMonitor().c_str(),
                static_cast<unsigned long>(id_), static_cast<void*>(getTopLevelObject()));
    }
  } catch (...) {
    if (monitor_ != nullptr) monitor_->markConstants(0, parentContext, false);
    freeObjects(false);
    delete pile_;
    throw;
  }
  if (monitor_ != nullptr) monitor_->markConstants(0, parentContext, false);
  countIn();

  // A child much smaller than expected shrinks the parent's spawn size.
  unsigned long used = pile_->bytesInUse();
  if (used < parent->spawnPileSize_ / 2) {
    parent->spawnPileSize_ = used + used / 2;
    reallygc(copied.get(), action, parentContext);
    used = pile_->bytesInUse();
    if (used > parent->spawnPileSize_) parent->spawnPileSize_ = used + used / 2;
  } else if (used > parent->spawnPileSize_) {
    parent->spawnPileSize_ = used + used / 2;
  }
  spawnPileSize_ = used + used / 2;
  args = copied.release();
  mayNeedGC_ = false;
}

CorrObjBaseConstructorArgs MThread::getCorrObjConsArgs(const MThread* instance) {
  if (instance == nullptr) return ZavuvivivuObjectBase::nullArgs;
  return CorrObjBaseConstructorArgs(const_cast<MThread*>(instance));
}

void MThread::setGlobalsObject(ZavuvivivuObjectBase* globals) {
  ZavuvivivuValue value = ZavuvivivuValue::fromObject(globals);
  if (topLevelSlot_ >= 0) {
    variables_[topLevelSlot_].value = value;
    return;
  }
  ZavuvivivuType* type = globals != nullptr ? globals->getType() : nullptr;
  // The globals' type marks their fields too.
  MarkFunction mark = type != nullptr ? ZavuvivivuObjectBaseType::markFunctionOf(type) : markObjectValue;
  topLevelSlot_ = static_cast<long>(addVariable(type, mark, value));
}

}  // namespace com::veloq::zavuvivivu
