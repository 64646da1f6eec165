// ZavuvivivuImplementation: the engine core's process-wide settings and
// services, as far as event input, the clock and the queues need them.
//
// Clock: externalClock tells whether the engine's time is driven by clients'
// clock lines ("&TIME", "&SETTIME") instead of the clock thread (the event
// parser refuses clock lines while it is false); timerFrequency is the
// configured ticks per second handed to the clock thread at start and by
// startInternalClock. injectClockTick raises ClockTick::now to the tick's
// time (never lowers it) and queues the tick on every context, both under
// timeTickLock, so contexts receive ticks in the order of their times.
//
// Quiescing: isQuiescing while the engine refuses new work,
// lastLoggedQuiescingWarning (seconds) throttles its warning, and
// enqueueTosOccurred stays 0 until the first batch or cross-context send
// reaches a queue.
//
// replayWriter is the replay log's writer, or null when no replay log is
// kept; the engine keeps ownership. getApplicationEventsLogger is the
// logger of the application-events category.
//
// Thread safety: every member is atomic or guarded by timeTickLock;
// replayWriter is set before input flows and cleared after it stopped.
#ifndef VQENGINE_CORE_ZAVUVIVIVUIMPLEMENTATION_H
#define VQENGINE_CORE_ZAVUVIVIVUIMPLEMENTATION_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "logging/LoggingService.h"

namespace com::veloq::zavuvivivu {

class ClockTick;
class Context;
class MThreadRecoverer;
class ReplayWriter;

class ZavuvivivuImplementation {
 public:
  ZavuvivivuImplementation() = delete;

  static std::atomic<bool> externalClock;
  // Ticks per second of the internal clock (10 unless configured).
  static std::atomic<double> timerFrequency;
  // Held while ClockTick::now moves and the tick is queued.
  static std::mutex timeTickLock;
  // Raises ClockTick::now to tick's time when that is later, then queues
  // tick (the caller's reference) on every context.
  static void injectClockTick(ClockTick* tick);
  // Switches an externally clocked engine to the internal clock: clears
  // externalClock and starts the clock thread at timerFrequency. Nothing
  // when the engine already runs the internal clock.
  static void startInternalClock();

  // --- interpreter (interpreter/) ---
  // Set for engines run for debugging: no macro merging, and every
  // interpretation holds the synchroniser's interpreter-mode lock for
  // reading. False unless set before contexts run.
  static std::atomic<bool> nooptimize;
  // --- native code (profiler switching) ---
  // True when native code is enabled: switching the CPU profiler must then
  // stop every context first. False unless set before contexts run.
  static std::atomic<bool> llvmRuntimeEnabled;

  static std::atomic<bool> isQuiescing;
  static std::atomic<int> enqueueTosOccurred;
  static std::atomic<double> lastLoggedQuiescingWarning;

  // The replay log's writer, or null (the default).
  static std::atomic<ReplayWriter*> replayWriter;

  // Ends the process with code after delay seconds (flushing standard
  // output and error first).
  [[noreturn]] static void doExit(int code, double delay);

  // The engine's logging service, which carries the application-events
  // category; null before the engine installs one.
  static logging::LoggingService* getApplicationEventsLogger();

  // --- re-injected events (execution/ReinjectQueue) ---
  // Hands a copy of text to the re-inject queue without blocking (the
  // caller keeps text); the queue's worker brings it to sendEnqueuedEvent.
  // Nothing while ignoreEnqueue is set. Exhausted memory ends the process.
  static void enqueueEvent(const char* text);
  // Set when the engine is told to drop what ROZ code enqueues.
  static std::atomic<bool> ignoreEnqueue;
  // Parses an event text and puts the event on the engine's input: hands it
  // to enqueuedEventInput, which the engine core installs with its input
  // path; with none installed the text is dropped with a WARN. Errors of the
  // input pass to the caller (the re-inject worker logs them).
  static void sendEnqueuedEvent(const char* text);
  static std::atomic<void (*)(const char* text)> enqueuedEventInput;

  // --- contexts' queues and counts ---
  // Capacity of a context's input queue (executors before producers wait);
  // 20000 unless configured.
  static std::atomic<unsigned long> inputQueueSize;
  // Events emitted by all contexts (each context publishes its own count
  // when it posts).
  static std::atomic<uint64_t> numEmits;

  // --- filtered emits (ZavuvivivuImplementationEmitFilter.cpp) ---
  // Whether emits to channel are dropped (the configured set of filtered
  // channels; false while it is empty). Any thread.
  static bool isEmitFiltered(const char* channel);
  // Adds channel to / removes it from the filtered set.
  static void filterEmits(const std::string& channel, bool filtered);

  // --- recovery of the persistent state (compiler/CodeSourceRecovery.cpp) ---
  // The restart state the engine's recovery makes and sets before it calls
  // CodeSource::recoverAll, which recovers every persisted object into it;
  // null otherwise. Set and read on the recovering thread only.
  static MThreadRecoverer* _recoveryState;

  // --- the context each thread runs (set by the context run loop) ---
  struct PerThread {
    // Records the context the calling thread runs now (null: none).
    static void setContext(Context* context);
    // The context the calling thread runs, or null.
    static Context* getContext();
  };
};

}  // namespace com::veloq::zavuvivivu

#endif
