#include "execution/MThread.h"

#include <atomic>
#include <cstdlib>
#include <utility>

#include "execution/AutoProfiling.h"
#include "execution/Context.h"
#include "execution/MThreadYield.h"
#include "execution/Monitor.h"
#include "execution/StreamNetwork.h"
#include "execution/StreamRuntime.h"
#include "execution/InterpreterServices.h"
#include "execution/NativeExecutionHooks.h"
#include "persistence/PersistInterface.h"
#include "platform/Pile.h"
#include "platform/Platform.h"
#include "runtime/CategoryLogger.h"
#include "runtime/EngineLogger.h"
#include "runtime/MethodRuntimeError.h"
#include "threads/AutoMutex.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuObjectBaseGC.h"
#include "types/ZavuvivivuObjectBaseGS.h"
#include "types/ZavuvivivuObjectBaseType.h"
#include "vqtl/HashSetIterator.h"
#include "vqtl/VectorCoal.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

std::atomic<uint32_t> MThread::nMThreads{0};
bool MThread::alwaysGC = std::getenv("VELOQ_ALWAYSGC") != nullptr || std::getenv("VQ_ALWAYSGC") != nullptr;

namespace {

// Walk indexes of the copy protocol (see ZavuvivivuObjectBase).
constexpr unsigned kNotCopiedYet = 0xFFFFFFFFu;
constexpr unsigned kSharedConstant = 0xFFFFFFFEu;
constexpr unsigned kVisited = 1;
constexpr const char* kSubscriptionTag = "MThread::subscription";

std::atomic<MThread::ActionRunner> actionRunner{nullptr};

// Whether the value of parameter i of action is copied by reference.
bool copiedByShape(const ZavuvivivuAction* action, unsigned i, const ZavuvivivuValue& value) {
  ZavuvivivuType* type = action->getCallableType()->getParamType(i);
  return value.o != nullptr && (type == nullptr || !type->isPrimitive);
}

// Whether the instance's monitor has been stopped (an instance without
// monitor only by the engine-wide stop).
bool monitorStopped(const Monitor* monitor) {
  return monitor != nullptr ? monitor->isStopped() : Monitor::allStopped.load(std::memory_order_acquire);
}

// Holds that one of the instance's actions runs (the stand-in of an
// interpreter state's life) until the action's continuation ends.
class ExecutingHold {
 public:
  explicit ExecutingHold(MThread* instance) : instance_(instance) { instance_->validInterpreterState(nullptr); }
  ExecutingHold(ExecutingHold&& other) noexcept : instance_(other.instance_) { other.instance_ = nullptr; }
  ExecutingHold(const ExecutingHold&) = delete;
  ExecutingHold& operator=(const ExecutingHold&) = delete;
  ~ExecutingHold() { release(); }
  void release() {
    if (instance_ != nullptr) instance_->invalidInterpreterState(nullptr);
    instance_ = nullptr;
  }

 private:
  MThread* instance_;
};

// Runs action through the installed runner, holding the instance as
// executing until the action (or its continuation) has finished.
MThread::RunResult runAction(MThread& instance, ZavuvivivuAction* action, ZavuvivivuValue* arguments,
                             bool keepParameters = false) {
  // Native code runs on a runner of its own, which holds the instance as
  // executing for as long as it lives.
  if (nativeExecutionHooks.runsNatively(instance, action)) {
    return nativeExecutionHooks.start(instance, action, arguments, keepParameters);
  }
  MThread::ActionRunner runner = actionRunner.load();
  if (runner == nullptr) {
    throw ZavuvivivuException("No action runner to run action " + action->getName(), "OtherInternalException");
  }
  ExecutingHold hold(&instance);
  MThread::RunResult r = runner(instance, action, arguments, keepParameters);
  if (r.isDone()) return r;
  return r.then([held = std::move(hold)](ZavuvivivuValue value) mutable {
    held.release();
    return MThread::RunResult(value);
  });
}

// The rest of a run, an esq run or a recovery callback that suspended: any
// exception while it goes on ends the instance (exceptionShutdown); it keeps
// the run's profiling scope until it is destroyed.
class ShutdownOnException : public Continuation<bool>::From<Continuation<bool>> {
 public:
  ShutdownOnException(Continuation<bool>* inner, MThread* instance, const AutoProfiling& profiling)
      : From(inner), instance_(instance), profiling_(profiling) {}

  Result resume(Context* context) override {
    try {
      return From::resume(context);
    } catch (...) {
      return instance_->exceptionShutdown();
    }
  }

 private:
  MThread* instance_;
  AutoProfiling profiling_;
};

Result<bool> guarded(Result<bool> r, MThread* instance, const AutoProfiling& profiling) {
  if (r.isDone()) return r;
  return new ShutdownOnException(r.continuation(), instance, profiling);
}

}  // namespace

// Resets the copy indexes of a spawn's sources when it goes out of scope:
// the parent's globals get 1, then the globals and every argument copied by
// shape get 0 recursively.
class MThread::MThreadHeapUnmarkerHelper {
 public:
  MThreadHeapUnmarkerHelper(ZavuvivivuObjectBase* topLevel, const ZavuvivivuAction* action, ZavuvivivuValue* args)
      : topLevel_(topLevel), action_(action), args_(args) {}
  MThreadHeapUnmarkerHelper(const MThreadHeapUnmarkerHelper&) = delete;
  MThreadHeapUnmarkerHelper& operator=(const MThreadHeapUnmarkerHelper&) = delete;
  ~MThreadHeapUnmarkerHelper() {
    if (topLevel_ != nullptr) {
      topLevel_->setIndex(kVisited);
      topLevel_->setIndexRecursively(0);
    }
    const unsigned n = action_ != nullptr ? action_->getParamCount() : 0;
    for (unsigned i = 0; i < n; ++i) {
      if (!copiedByShape(action_, i, args_[i])) continue;
      args_[i].o->setIndex(kVisited);
      args_[i].o->setIndexRecursively(0);
    }
  }

 private:
  ZavuvivivuObjectBase* topLevel_;
  const ZavuvivivuAction* action_;
  ZavuvivivuValue* args_;
};

bool MThread::persistentMonitor(const Monitor* monitor) {
  return monitor != nullptr && monitor->isPersistent() && persistence::PersistInterface::singleton != nullptr &&
         persistence::PersistInterface::singleton->isEnabled();
}

MThread::MThread(Monitor* monitor, Context* context, uint64_t id)
    : monitor_(monitor), context_(context), id_(id), persistent_(persistentMonitor(monitor)),
      pile_(new Pile(0, 1)), previousPileSize_(kInitialPreviousPileSize) {
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "MThread::MThread(%p): recovered, %p (%s [%lu])", static_cast<void*>(monitor),
              static_cast<void*>(this), describeMonitor().c_str(), static_cast<unsigned long>(id_));
  }
  countIn();
}

MThread::MThread(ZavuvivivuObjectBase* globals, Monitor* monitor, Context* context)
    : monitor_(monitor), context_(context), id_(Monitor::nextId.fetch_add(1)), persistent_(persistentMonitor(monitor)),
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
      globals->setIndex(kVisited);
      globals->setIndexRecursively(0);
      throw;
    }
    globals->setIndex(kVisited);
    globals->setIndexRecursively(0);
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
    : monitor_(parent->monitor_), context_(target), id_(Monitor::nextId.fetch_add(1)),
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

MThread::MThread(Monitor* monitor, Context* context, bool persistent)
    : monitor_(monitor), context_(context), persistent_(persistent), notInContext_(false),
      pile_(new Pile(kPileChunkSize, 1)) {}

void MThread::countIn() {
  nMThreads.fetch_add(1, std::memory_order_relaxed);
  if (monitor_ != nullptr) monitor_->instanceCreated();
  counted_ = true;
  live_ = true;
  // An instance's persistent id is its instance id.
  setObjId(id_);
}

std::string MThread::describeMonitor() const {
  return monitor_ != nullptr ? monitor_->getFullName() : std::string("<no monitor>");
}

std::string MThread::describe() const { return describeMonitor() + " [" + std::to_string(id_) + "]"; }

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

void MThread::registerDirty() {
  // The context's container writes its dirty instances at the next snapshot.
  if (context_ != nullptr) context_->addDirtyInstance(this);
  setDirty();
}

void MThread::addedToContext() {
  notInContext_ = false;
  heldByContext_ = true;
  if (persistent_ && context_ != nullptr && !isDirty()) registerDirty();
}

void MThread::containerNowDirty() {
  if (notInContext_ || !persistent_) return;
  if (!isDirty()) registerDirty();
}

StreamNetwork* MThread::createEsqNetwork() {
  if (esqNetwork_ == nullptr) esqNetwork_ = streamRuntime().makeNetwork(*this);
  return esqNetwork_.get();
}

StreamNetwork* MThread::recoverEsqNetwork(std::shared_ptr<StreamNetwork> network) {
  if (esqNetwork_ == nullptr) esqNetwork_ = std::move(network);
  return esqNetwork_.get();
}

bool MThread::esqNetworkDead() const { return esqNetwork_->sourceCount() == 0 && esqNetwork_->isIdle(); }

std::size_t MThread::getStreamEventListenerCount() const {
  return esqNetwork_ != nullptr ? esqNetwork_->sourceCount() : 0;
}

bool MThread::nothingCanWake() const { return listeners_.size() == 0 && (esqNetwork_ == nullptr || esqNetworkDead()); }

// --- Channel subscriptions ---

void MThread::addChannelSubscription(const std::string& channel, bool recovering) {
  AutoMutex held(context_ != nullptr ? &context_->getLock() : nullptr);
  InterpreterServices::applicationLogMessage(applicationEventsLogger(), this, nullptr, nullptr,
                                     context_, "subscribing to %s", channel.c_str());
  auto it = channelSubscriptions_.find(channel);
  if (it == channelSubscriptions_.end()) {
    // The context stays while the subscription is made.
    if (context_ != nullptr) context_->incrRefCount(kSubscriptionTag);
    try {
      channelSubscriptions_.emplace(
          channel, std::make_pair(1UL, std::make_shared<ChannelConfiguration::Subscription>(channel, context_)));
    } catch (...) {
      if (context_ != nullptr) context_->decrRefCount(kSubscriptionTag);
      throw;
    }
    if (context_ != nullptr) context_->decrRefCount(kSubscriptionTag);
  } else {
    ++it->second.first;
  }
  if (persistent_ && !recovering) queueChannelToPersist(channel);
}

void MThread::removeChannelSubscription(const std::string& channel) {
  AutoMutex held(context_ != nullptr ? &context_->getLock() : nullptr);
  auto it = channelSubscriptions_.find(channel);
  if (it == channelSubscriptions_.end()) {
    throw MethodRuntimeError("Attempting to unsubscribe to channel \"" + channel + "\" which we are not subscribed to",
                             "IllegalStateException");
  }
  InterpreterServices::applicationLogMessage(applicationEventsLogger(), this, nullptr, nullptr,
                                     context_, "unsubscribing from %s", channel.c_str());
  if (--it->second.first == 0) channelSubscriptions_.erase(it);
  if (persistent_) queueChannelToPersist(channel);
}

void MThread::queueChannelToPersist(const std::string& channel) {
  if (channelsToPersist_ == nullptr) channelsToPersist_ = std::make_unique<std::set<std::string>>();
  channelsToPersist_->insert(channel);
  if (!notInContext_ && !isDirty()) registerDirty();
}

std::vector<std::string> MThread::getChannelSubscriptionsLocked() const {
  std::vector<std::string> names;
  names.reserve(channelSubscriptions_.size());
  for (const auto& [channel, entry] : channelSubscriptions_) names.push_back(channel);
  return names;
}

unsigned long MThread::channelSubscriptionCount(const std::string& channel) {
  AutoMutex held(context_ != nullptr ? &context_->getLock() : nullptr);
  auto it = channelSubscriptions_.find(channel);
  return it == channelSubscriptions_.end() ? 0 : it->second.first;
}

// --- Running actions ---

void MThread::setActionRunner(ActionRunner runner) { actionRunner.store(runner); }

MThread::ActionRunner MThread::getActionRunner() { return actionRunner.load(); }

void MThread::validInterpreterState(InterpreterState*) { ++executing_; }

void MThread::invalidInterpreterState(InterpreterState*) {
  if (executing_ != 0) --executing_;
}

bool MThread::yieldDue() {
  if (context_ == nullptr) return false;
  const uint32_t n = context_->advanceRescheduleCheck();
  const uint32_t m = context_->getRescheduleCheckMask();
  if ((n & (m >> 2)) == 0) context_->postIfNeeded(true);
  return (n & m) == 0 && context_->needsReschedule(this);
}

Result<bool> MThread::run(ZavuvivivuAction* action, ZavuvivivuValue* arguments, bool forceGC) {
  AutoProfiling profiling(*this);
  Platform::logLatencyTime("Zavuvivivu:EnqToMThrRun");
  mayNeedGC_ = true;
  try {
    if (monitorStopped(monitor_)) throw MonitorStopped();
    RunResult r;
    if (yieldDue()) {
      // The action starts when the context resumes the yield: it keeps its
      // own copy of the arguments until then.
      std::vector<ZavuvivivuValue> saved(arguments, arguments + action->getParamCount());
      r = Result<void>(new MThreadYield).then([this, action, saved = std::move(saved)]() mutable {
        return runAction(*this, action, saved.data());
      });
    } else {
      r = runAction(*this, action, arguments);
    }
    if (!r.isDone()) {
      return guarded(r.then([this, forceGC](ZavuvivivuValue) { return afterRun(forceGC); }), this, profiling);
    }
    return guarded(afterRun(forceGC), this, profiling);
  } catch (...) {
    return exceptionShutdown();
  }
}

Result<bool> MThread::runEsqNetwork(double time) {
  AutoProfiling profiling(*this);
  Platform::logLatencyTime("Zavuvivivu:EnqToMthrRunEsq");
  mayNeedGC_ = true;
  try {
    auto pass = [this, time]() {
      Result<void> r = esqNetwork_ != nullptr ? esqNetwork_->run(*this, time) : Result<void>();
      return r.then([this]() { return afterRun(false); });
    };
    // A due yield gives the thread up before the pass runs.
    if (yieldDue()) return guarded(Result<void>(new MThreadYield).then(pass), this, profiling);
    return guarded(pass(), this, profiling);
  } catch (...) {
    return exceptionShutdown();
  }
}

Result<bool> MThread::afterRun(bool forceGC) {
  gc(forceGC);
  return cleanShutdownIfNeeded();
}

Result<ZavuvivivuValue> MThread::evaluate(const ZavuvivivuAction* action, ZavuvivivuValue* arguments,
                                          bool keepParameters) {
  if (monitorStopped(monitor_)) throw MonitorStopped();
  RunResult r = runAction(*this, const_cast<ZavuvivivuAction*>(action), arguments, keepParameters);
  return r.then([this](ZavuvivivuValue value) -> RunResult {
    if (monitorStopped(monitor_)) throw MonitorStopped();
    return value;
  });
}

Result<bool> MThread::cleanShutdownIfNeeded() {
  if (nothingCanWake()) return cleanShutdown(nullptr, false);
  return true;
}

// --- Recovery callbacks ---

namespace {

// Whether a recovery callback of that action may run: it takes nothing
// (but its receiver) and returns nothing.
bool isRecoveryCallback(const ZavuvivivuAction* action) {
  return action != nullptr && action->getParamCount() == 0 && action->getCallableType()->getReturnType() == nullptr;
}

}  // namespace

// The callbacks still to run: one per collected event, then the monitor's.
class MThread::RecoveryCallbacks : public Continuation<void> {
 public:
  RecoveryCallbacks(MThread* instance, std::string name, std::vector<ZavuvivivuValue> events)
      : instance_(instance), name_(std::move(name)), events_(std::move(events)) {}
  ~RecoveryCallbacks() override { delete pending_; }

  void toString(StringBuffer& out) override { out << "Recovery callbacks " << name_.c_str(); }
  State getState() override { return pending_ != nullptr ? pending_->getState() : RUNNABLE; }

  // Runs the callbacks from the next one on; pending on this continuation
  // when one suspends.
  Result resume(Context* context) override {
    if (pending_ != nullptr) {
      ::com::veloq::zavuvivivu::Result<ZavuvivivuValue> r = pending_->resume(context);
      if (!r.isDone()) {
        if (r.continuation() != pending_) {
          delete pending_;
          pending_ = r.continuation();
        }
        return this;
      }
      delete pending_;
      pending_ = nullptr;
    }
    while (next_ <= events_.size()) {
      const std::size_t i = next_++;
      ::com::veloq::zavuvivivu::Result<ZavuvivivuValue> r = i < events_.size() ? instance_->executeVuzezezOvuverAction(events_[i], name_.c_str())
                                                     : instance_->handleRecoverableMonitors(name_.c_str());
      if (!r.isDone()) {
        pending_ = r.continuation();
        return this;
      }
    }
    return {};
  }

 private:
  MThread* instance_;
  std::string name_;
  std::vector<ZavuvivivuValue> events_;
  std::size_t next_ = 0;
  Continuation<ZavuvivivuValue>* pending_ = nullptr;
};

Result<ZavuvivivuValue> MThread::executeVuzezezOvuverAction(ZavuvivivuValue event, const char* name) {
  ZavuvivivuAction* action = event.o->getType()->getAction(name);
  if (!isRecoveryCallback(action)) return ZavuvivivuValue();
  return evaluate(action, &event);
}

Result<ZavuvivivuValue> MThread::handleRecoverableMonitors(const char* name) {
  ZavuvivivuAction* action = monitor_ != nullptr ? monitor_->getAction(name) : nullptr;
  if (!isRecoveryCallback(action)) return ZavuvivivuValue();
  return evaluate(action, nullptr);
}

Result<void> MThread::handleRecoverable(const char* name) {
  AutoProfiling profiling(*this);
  try {
    std::vector<ZavuvivivuValue> events;
    std::string actionName(name);
    ZavuvivivuObjectBase* top = globalsObject();
    if (top != nullptr) top->deepRecoverObjects(events, actionName);
    recoverListenerObjects(events, actionName);
    if (top != nullptr) {
      top->setIndex(kVisited);
      top->setIndexRecursively(0);
    }
    resetListenerIndexes();
    if (events.empty() && (monitor_ == nullptr || monitor_->getAction(name) == nullptr)) return {};

    auto* callbacks = new RecoveryCallbacks(this, actionName, std::move(events));
    Result<void> r;
    try {
      r = callbacks->resume(context_);
    } catch (...) {
      delete callbacks;
      throw;
    }
    if (r.isDone()) delete callbacks;
    Result<void> pending = r.isDone() ? Result<void>() : Result<void>(callbacks);
    Result<bool> ended = pending.then([this]() {
      gc(false);
      return cleanShutdownIfNeeded();
    });
    if (ended.isDone()) return {};
    return new Continuation<void>::From<Continuation<bool>>(new ShutdownOnException(ended.continuation(), this, profiling));
  } catch (...) {
    exceptionShutdown();
    return {};
  }
}

// --- Roots and collection ---

unsigned MThread::addVariable(ZavuvivivuType* type, MarkFunction mark, ZavuvivivuValue value) {
  return static_cast<unsigned>(variables_.add({type, mark, value}));
}

void MThread::pushObject(ZavuvivivuObjectBaseGC* object) {
  object->setLinkedObject(gcObjects_);
  gcObjects_ = object;
}

}  // namespace com::veloq::zavuvivivu
