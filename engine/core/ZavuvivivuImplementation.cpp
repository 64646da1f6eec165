#include "core/ZavuvivivuImplementation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "events/Clock.h"
#include "events/ClockTick.h"
#include "execution/Context.h"
#include "execution/ReinjectQueue.h"
#include "runtime/EngineLogger.h"
#include "threads/Thread.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

std::atomic<bool> ZavuvivivuImplementation::externalClock{false};
std::atomic<double> ZavuvivivuImplementation::timerFrequency{10.0};
std::mutex ZavuvivivuImplementation::timeTickLock;
std::atomic<bool> ZavuvivivuImplementation::nooptimize{false};
std::atomic<bool> ZavuvivivuImplementation::llvmRuntimeEnabled{false};
std::atomic<bool> ZavuvivivuImplementation::isQuiescing{false};
std::atomic<int> ZavuvivivuImplementation::enqueueTosOccurred{0};
std::atomic<double> ZavuvivivuImplementation::lastLoggedQuiescingWarning{0.0};
std::atomic<ReplayWriter*> ZavuvivivuImplementation::replayWriter{nullptr};
std::atomic<unsigned long> ZavuvivivuImplementation::inputQueueSize{20000};
std::atomic<uint64_t> ZavuvivivuImplementation::numEmits{0};
// --- recovery of the persistent state ---
MThreadRecoverer* ZavuvivivuImplementation::_recoveryState = nullptr;

// --- the context each thread runs ---
namespace {
thread_local Context* runningContext = nullptr;
}  // namespace

void ZavuvivivuImplementation::PerThread::setContext(Context* context) { runningContext = context; }

Context* ZavuvivivuImplementation::PerThread::getContext() { return runningContext; }

void ZavuvivivuImplementation::injectClockTick(ClockTick* tick) {
  std::lock_guard<std::mutex> held(timeTickLock);
  ClockTick::raiseNow(tick->time);
  Context::injectToAll(tick, false, true, false);
}

void ZavuvivivuImplementation::startInternalClock() {
  if (!externalClock.exchange(false)) return;
  Clock::startClockThread(timerFrequency.load());
}

void ZavuvivivuImplementation::doExit(int code, double delay) {
  fflush(stdout);
  fflush(stderr);
  Thread::sleepFloat(delay);
  std::exit(code);
}

logging::LoggingService* ZavuvivivuImplementation::getApplicationEventsLogger() { return logger; }

// --- re-injected events ---

std::atomic<void (*)(const char*)> ZavuvivivuImplementation::enqueuedEventInput{nullptr};

std::atomic<bool> ZavuvivivuImplementation::ignoreEnqueue{false};

void ZavuvivivuImplementation::enqueueEvent(const char* text) {
  if (ignoreEnqueue.load(std::memory_order_relaxed)) return;
  char* copy = strdup(text);
  if (copy == nullptr) vq_outOfMemory();
  ReinjectQueue::reinjectEventNonBlocking(copy);
}

void ZavuvivivuImplementation::sendEnqueuedEvent(const char* text) {
  if (auto input = enqueuedEventInput.load()) {
    input(text);
  } else {
    engineLog(logging::LoggingService::WARN, "No engine input for the enqueued event %s; it is dropped", text);
  }
}

}  // namespace com::veloq::zavuvivivu
