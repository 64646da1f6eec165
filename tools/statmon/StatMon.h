// statmon: polls a running engine's status at a fixed interval and writes
// each snapshot to standard output or a file, readable with the event rate
// of the last interval, or as comma-separated rows (-r) for programs.
//
// vq_main returns 0 on success, after a failed write of the output and for
// -h/-V; 2 for a refused command line, an output file that cannot be opened
// or a failed poll; 1 when the library or the connection cannot be set up.
//
// Thread safety: the poll loop runs on the main thread; a Control-C only
// posts a semaphore, and the handler's broadcast thread stops the loop.
#ifndef VQTOOLS_STATMON_STATMON_H
#define VQTOOLS_STATMON_STATMON_H

#include <cstdint>
#include <ostream>

#include "platform/SignalHandler.h"
#include "threads/Semaphore.h"

namespace com::veloq {
class Mutex;
class Condition;
namespace engine {
class EngineManagement;
}
}  // namespace com::veloq

namespace com::veloq::tools::statmon {

// The program's main, after the process entry converted the arguments.
int vq_main(int argc, char** argv);

// The usage text on the error stream; raw adds the raw column headings,
// port decides the range lines.
void printUsage(bool raw, int port);

// The poller of one connection.
class me_watch {
 public:
  me_watch(engine::EngineManagement* engine, uint64_t interval, std::ostream& out, bool verbose, bool raw, bool title,
           bool all, int loops);
  ~me_watch();

  // Polls until Control-C, the loop count, a failed write or an exception
  // (passed on after the handler's thread has ended).
  void pollForStatus();

 private:
  void pollLoop(bool& stop, Mutex& mutex, Condition& condition);

  engine::EngineManagement* engine_;
  uint64_t interval_;
  std::ostream& out_;
  bool verbose_;
  bool raw_;
  bool all_;
  int loops_;
  bool title_;
};

// SIGINT's handler object: invoke posts the semaphore; the broadcast
// thread then sets the stop flag under the mutex and wakes the poll loop.
class me_watch_sighandler : public ShutdownSignalHandler {
 public:
  me_watch_sighandler(Mutex* mutex, Condition* condition, bool* stop);
  ~me_watch_sighandler() override;

  void invoke(int signal) override;
  // Wakes the broadcast thread (also when no signal came) and joins it.
  void cleanup();

 private:
  static void* conditionBroadcastThread(void* self);

  Mutex* mutex_;
  Condition* condition_;
  Semaphore semaphore_;
  unsigned long thread_;
  bool* stop_;
};

}  // namespace com::veloq::tools::statmon

#endif
