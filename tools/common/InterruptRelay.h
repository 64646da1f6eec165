// InterruptRelay: hands a SIGINT from signal context to a thread of its own.
//
// A tool's Control-C work (shutting the engine client library down, ending
// the process) takes locks that the interrupted thread may hold, so it must
// not run inside the handler. start() launches a detached thread that waits
// on a semaphore and then runs the action once; post() only adds a count to
// the semaphore and is safe in a signal handler.
//
// Thread safety: start() once, from the main thread; post() from anywhere.
#ifndef VQTOOLS_COMMON_INTERRUPTRELAY_H
#define VQTOOLS_COMMON_INTERRUPTRELAY_H

#include <functional>
#include <string>

namespace com::veloq::tools {

class InterruptRelay {
 public:
  // Starts the waiting thread; action runs on it after the first post().
  static void start(std::function<void()> action);
  // Wakes the thread; async-signal-safe. Before start() it does nothing.
  static void post();
  // For a thread that finds its work cut short by a Control-C that was
  // posted: waits for the action to end the process, so that the process
  // ends with the action's line rather than with that thread's own end.
  [[noreturn]] static void awaitEnd();
};

// Ends the process with status 2 after a Control-C: prints line (what was
// cut short) on the error stream, flushes the standard streams and leaves
// without exit handlers or static destructors, which would tear down
// objects the interrupted main thread is still using.
[[noreturn]] void endInterrupted(const std::string& line);
// The same, with cleanup (the engine client library's shutdown, which tells
// the component) run after the line for at most graceMs: a component that
// does not answer (stopped), or a request under way, does not hold the tool.
[[noreturn]] void endInterrupted(const std::string& line, std::function<void()> cleanup, unsigned graceMs);

}  // namespace com::veloq::tools

#endif
