// EngineCoreServices: what the lower layers ask of the engine core and cannot
// do themselves: queue a clock tick on every context, end the process
// after an orderly release, re-inject an event text and bring it to the
// input road, and write a snapshot's rows. The engine core object installs its
// implementation while it is constructed, during static initialisation,
// and never replaces it; callers reach it through one pointer load and a
// virtual call.
//
// Thread safety: installed before any other thread runs; the operations
// are safe from the threads their callers run on (each says which).
#ifndef VQENGINE_RUNTIME_ENGINECORESERVICES_H
#define VQENGINE_RUNTIME_ENGINECORESERVICES_H

namespace com::veloq::zavuvivivu {

class ClockTick;

class EngineCoreServices {
 public:
  // The engine core's services; null only before the engine object exists.
  static EngineCoreServices* services() { return installed_; }

  // Raises engine time to tick's time when that is later, then queues tick
  // (the caller's reference) on every context. Any thread.
  virtual void injectClockTick(ClockTick* tick) = 0;
  // Releases a running engine, then ends the process with code after delay
  // seconds (flushing standard output and error first).
  [[noreturn]] virtual void exitProcess(int code, double delay) = 0;
  // Hands a copy of text (the caller keeps it) to the re-inject queue
  // without blocking; nothing while enqueue statements are ignored. Any
  // thread; a context's ROZ enqueue statement.
  virtual void enqueueEvent(const char* text) = 0;
  // Brings a re-injected event text (the caller keeps it) to the default
  // channel's input subscribers. On the re-inject worker.
  virtual void sendEnqueuedEvent(const char* text) = 0;
  // Writes the engine's rows of a snapshot. On the persistence thread, with
  // the contexts held.
  virtual void doPersist() = 0;

 protected:
  EngineCoreServices() = default;
  ~EngineCoreServices() = default;
  // Makes services the one every caller reaches.
  static void install(EngineCoreServices* services) { installed_ = services; }

 private:
  static inline EngineCoreServices* installed_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
