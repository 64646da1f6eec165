#include "server/EarlySignals.h"

#include <signal.h>

#include <atomic>

namespace com::veloq::zavuvivivu {

namespace {

// A third stop signal ends the process: no more are worth keeping.
constexpr unsigned kKept = 3;

constinit std::atomic<int> caught[kKept] = {0, 0, 0};
constinit std::atomic<unsigned> count{0};

void recordSignal(int signal) {
  const unsigned at = count.fetch_add(1);
  if (at < kKept) caught[at].store(signal);
}

}  // namespace

void catchEarlySignals() {
  struct sigaction action = {};
  action.sa_handler = recordSignal;
  // The start was never written for calls that a signal cuts short: they
  // go on as if none had come.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGQUIT}) sigaction(signal, &action, nullptr);
}

void handOverEarlySignals(void (*handler)(int)) {
  const unsigned taken = count.load();
  for (unsigned i = 0; i < taken && i < kKept; ++i) {
    // A signal counted but not yet stored is being stored by a handler
    // that interrupted another thread: wait for its number.
    int signal = 0;
    while ((signal = caught[i].load()) == 0) {
    }
    handler(signal);
  }
}

}  // namespace com::veloq::zavuvivivu
