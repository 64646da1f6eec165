#include "execution/Clock.h"

#include <cmath>
#include <cstdio>

#include "execution/ClockTick.h"
#include "execution/Profiler.h"
#include "platform/Platform.h"
#include "runtime/EngineCoreServices.h"
#include "runtime/EngineLogger.h"
#include "runtime/EngineState.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"
#include "threads/ThreadException.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

std::atomic<double> Clock::frequency{10.0};
std::atomic<bool> Clock::running{false};
std::atomic<unsigned long> Clock::threadID{0};

namespace {

constexpr double kDefaultFrequency = 10.0;
constexpr std::size_t kClockThreadStack = 262144;
// The share of each measured oversleep that later sleeps give back.
constexpr double kDriftCorrection = 0.0125;

// The "ClockTick" profiler entry; taken from the profiler at process exit.
struct ProfilerEntry {
  std::atomic<unsigned> id{0};
  ~ProfilerEntry() {
    unsigned entry = id.load();
    if (entry != 0) Profiler::removeEntry(entry);
  }
};

ProfilerEntry profilerEntry;

// One planned step of the clock thread: a tick of that time, with one
// reference, handed to the engine core.
void injectTick(double time) { EngineCoreServices::services()->injectClockTick(new ClockTick(time)); }

}  // namespace

Clock::Schedule::Schedule(double start, double frequency) : base_(std::floor(start)) {
  // A slot number beyond the counter (an absurd frequency) starts from the
  // counter's top instead of converting out of range.
  double slot = std::floor(frequency * (start - base_));
  step_ = slot < 1.8e19 ? static_cast<uint64_t>(slot) : UINT64_MAX - 1;
}

double Clock::Schedule::next(double frequency) {
  ++step_;
  if (static_cast<double>(step_) == frequency) {
    step_ = 0;
    base_ += 1;
  }
  return static_cast<double>(step_) / frequency + base_;
}

double Clock::Schedule::sleepFor(double planned, double now) const { return planned - now - drift_; }

void Clock::Schedule::woke(double planned, double woke) { drift_ += kDriftCorrection * (woke - planned); }

double Clock::effectiveFrequency(double requested) {
  return requested > 0 && std::isfinite(requested) ? requested : kDefaultFrequency;
}

unsigned Clock::getProfilerEntry() {
  unsigned id = profilerEntry.id.load(std::memory_order_acquire);
  if (id != 0) return id;
  unsigned made = Profiler::addEntry("ClockTick", nullptr);
  if (profilerEntry.id.compare_exchange_strong(id, made, std::memory_order_acq_rel)) return made;
  // Another thread registered first: keep its entry.
  Profiler::removeEntry(made);
  return id;
}

void Clock::startClockThread(double requested) {
  frequency.store(effectiveFrequency(requested));
  if (EngineState::externalClock.load()) return;
  // A second start (the engine switched to the internal clock twice) keeps
  // the one thread: two would inject every tick twice.
  if (running.exchange(true)) return;
  Semaphore firstTick(0);
  try {
    threadID.store(Thread::createThread(new ThreadHelper(&Clock::frequencyClockThread, &firstTick), false,
                                        ThreadAttr(kClockThreadStack)));
  } catch (const ThreadException& e) {
    running.store(false);
    engineLog(LoggingService::ERROR, "Failed to create clock thread: %s", e.what());
    fprintf(stderr, "runtime error: Failed to create clock thread: %s\n", e.what());
    fflush(stderr);
    EngineCoreServices::services()->exitProcess(1, 0);
  }
  firstTick.wait();
}

void Clock::stopClockThread() {
  if (EngineState::externalClock.load()) return;
  if (!running.exchange(false)) return;
  try {
    Thread::joinThread(threadID.load());
  } catch (const ThreadException& e) {
    engineLog(LoggingService::WARN, "Clock.stopClockThread(): %s", e.what());
  }
}

void* Clock::frequencyClockThread(void* semaphore) {
  double start = Platform::sysTimeFloat();
  injectTick(start);
  static_cast<Semaphore*>(semaphore)->post();
  if (!running.load()) return nullptr;
  Schedule schedule(start, frequency.load());
  do {
    double planned = schedule.next(frequency.load());
    double now = Platform::sysTimeFloat();
    if (planned > now) {
      Thread::sleepFloat(schedule.sleepFor(planned, now));
      schedule.woke(planned, Platform::sysTimeFloat());
    }
    injectTick(planned);
  } while (running.load());
  return nullptr;
}

}  // namespace com::veloq::zavuvivivu
