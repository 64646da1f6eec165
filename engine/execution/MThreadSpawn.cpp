// Spawning: the two spawn statements of ROZ, as the interpreters and native
// code run them. The copy of the instance is the spawn constructor's; this
// file checks, logs and hands the copy to an MThreadAdder.
#include <atomic>
#include <string>
#include <utility>

#include "execution/Context.h"
#include "execution/ContextAddress.h"
#include "execution/InterpreterServices.h"
#include "execution/MThread.h"
#include "execution/MThreadAdder.h"
#include "execution/MonitorRecord.h"
#include "runtime/EngineLogger.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// A spawn-to waiting for room in its target's queue: each resume that
// still finds it full writes "spawn blocked" again; it keeps the target
// alive until the adder is queued.
class SpawnBlocked : public Continuation<ZavuvivivuValue>::From<Continuation<ZavuvivivuValue>> {
 public:
  SpawnBlocked(Continuation<ZavuvivivuValue>* inner, MThread* spawner, ZavuvivivuAction* running, unsigned line,
               Context::LiveRef target)
      : From(inner), spawner_(spawner), running_(running), line_(line), target_(std::move(target)) {}

  Result resume(Context* context) override {
    InnerResult r = resumeInner(context);
    if (r.isDone()) return convert(r);
    logBlocked(spawner_, running_, line_);
    return this;
  }

  static void logBlocked(MThread* spawner, ZavuvivivuAction* running, unsigned line) {
    InterpreterServices::applicationLogMessageAtLine(spawner, running, line, spawner->getContext(), "spawn blocked");
  }

 private:
  MThread* spawner_;
  ZavuvivivuAction* running_;
  unsigned line_;
  Context::LiveRef target_;
};

}  // namespace

std::atomic<uint64_t> InterpreterServices::spawnToId{0};

void MThread::spawn(ZavuvivivuAction* action, ZavuvivivuValue* args, ZavuvivivuAction* running, unsigned position) {
  spawnAtLine(action, args, running, InterpreterServices::applicationLogLineAt(this, running, position));
}

void MThread::spawnAtLine(ZavuvivivuAction* action, ZavuvivivuValue* args, ZavuvivivuAction* running,
                          unsigned line) {
  if (shuttingDown_) throw ZavuvivivuException("Calling spawn in ondie or onunload action", "IllegalStateException");
  if (context_ == nullptr) throw ZavuvivivuException("Calling spawn outside a context", "OtherInternalException");
  InterpreterServices::applicationLogMessageAtLine(this, running, line, context_, "spawning");
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "Monitor %s [%lu] spawning", describeMonitor().c_str(),
              static_cast<unsigned long>(id_));
  }
  ZavuvivivuValue* copied = args;
  auto* child = new MThread(this, context_, copied, action, false);
  // Runs here once the current work is done, ahead of queued input, in
  // spawn order. Counted in the fast-track queue size only: a spawn is no
  // routed event.
  auto* adder = new MThreadAdder(child, action, copied, false, Context::LiveRef());
  context_->fastTrackQueueSizeCounter()->fetch_add(1, std::memory_order_relaxed);
  context_->getFastTrackQueue().add(adder);
}

Result<ZavuvivivuValue> MThread::spawnTo(const ContextAddress* target, ZavuvivivuAction* action,
                                         ZavuvivivuValue* args, ZavuvivivuAction* running, unsigned position) {
  return spawnToAtLine(target, action, args, running,
                       InterpreterServices::applicationLogLineAt(this, running, position));
}

Result<ZavuvivivuValue> MThread::spawnToAtLine(const ContextAddress* target, ZavuvivivuAction* action,
                                               ZavuvivivuValue* args, ZavuvivivuAction* running, unsigned line) {
  if (shuttingDown_) throw ZavuvivivuException("Calling spawn-to in ondie or onunload action", "IllegalStateException");
  if (target == nullptr || target->getContextId() == 0) {
    throw ZavuvivivuException("Calling spawn-to on a default context value, not an actual context",
                              "DefaultContextException");
  }
  // A monitor being killed or unloaded, or an engine shutting down, spawns
  // nothing more; that is not the spawner's error.
  const bool stopped = MonitorRecord::allStopped.load(std::memory_order_acquire) ||
                       (monitorRecord_ != nullptr && (monitorRecord_->isStopped() || monitorRecord_->isQuiescing()));
  if (stopped) return ZavuvivivuValue();
  InterpreterServices::applicationLogMessageAtLine(this, running, line, context_, "spawning to \"%s\"",
                                           target->getName().c_str());
  Context::LiveRef live = target->getContextLive(context_);
  if (!live) throw ZavuvivivuException("Calling spawn-to on a context that is gone", "OtherInternalException");
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "Monitor %s [%lu] spawning to [%lu]", describeMonitor().c_str(),
              static_cast<unsigned long>(id_), static_cast<unsigned long>(live->getContextId()));
  }
  ZavuvivivuValue* copied = args;
  auto* child = new MThread(this, live.get(), copied, action, true);
  auto* adder = new MThreadAdder(child, action, copied, true, live);
  const uint64_t spawnId = InterpreterServices::spawnToId.fetch_add(1);
  // The origin names the line of the spawning statement (none when the
  // action has no line records).
  const unsigned origin = line == InterpreterServices::kUnknownLine ? 0 : line;
  SchedulableQueue::Position where{describeMonitor(), static_cast<uint32_t>(id_), static_cast<int32_t>(origin)};
  SchedulableQueue::InjectResult queued =
      live->injectFrom(context_, adder, where, true, false, true, spawnId);
  if (queued.isDone()) return queued;
  SpawnBlocked::logBlocked(this, running, line);
  return new SpawnBlocked(queued.continuation(), this, running, line, std::move(live));
}

}  // namespace com::veloq::zavuvivivu
