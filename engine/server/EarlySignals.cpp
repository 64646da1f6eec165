#include "server/EarlySignals.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace com::veloq::zavuvivivu {

namespace {

constinit std::atomic<int> kept{0};
constinit std::atomic<void (*)(int, int)> ender{nullptr};

// The signal's name and number, as the server's lines give them.
const char* nameOf(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT (2)";
    case SIGTERM:
      return "SIGTERM (15)";
    default:
      return "SIGQUIT (3)";
  }
}

size_t append(char* line, size_t length, size_t room, const char* text) {
  while (*text != '\0' && length < room) line[length++] = *text++;
  return length;
}

// The end before any log can take its line: the lines on standard error,
// where the start says what it does, unless they cannot be written at once.
// The kept signal began the stop, so its line comes first; the last names
// kEarlyEndStatus, 9.
[[noreturn]] void endOnStandardError(int first, int signal) {
  char line[512];
  size_t length = 0;
  if (first != 0) {
    length = append(line, length, sizeof line, "Received a ");
    length = append(line, length, sizeof line, nameOf(first));
    length = append(line, length, sizeof line, " signal, shutting down\n");
  }
  length = append(line, length, sizeof line, "Received a ");
  length = append(line, length, sizeof line, nameOf(signal));
  length = append(line, length, sizeof line,
                  first != 0 ? " signal while the server is stopping: the stop is cut short and the process ends "
                               "at once with exit status 9\n"
                             : " signal: the process ends at once with exit status 9\n");
  pollfd target{2, POLLOUT, 0};
  if (poll(&target, 1, 0) == 1 && (target.revents & POLLOUT) != 0) {
    const ssize_t written = write(2, line, length);
    (void)written;
  }
  _exit(kEarlyEndStatus);
}

void recordSignal(int signal) {
  const int savedErrno = errno;
  int first = 0;
  // The first stop signal is kept for the clean stop it asks for; a SIGQUIT,
  // or one more, ends the process now: the start may never come to hand it
  // over.
  if (signal != SIGQUIT && kept.compare_exchange_strong(first, signal)) {
    errno = savedErrno;
    return;
  }
  if (signal == SIGQUIT) first = kept.load();
  if (void (*end)(int, int) = ender.load()) end(first, signal);
  endOnStandardError(first, signal);
}

}  // namespace

void catchEarlySignals() {
  struct sigaction action = {};
  action.sa_handler = recordSignal;
  // The start was never written for calls that a signal cuts short: they
  // go on as if none had come.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // One at a time: a second signal sees the first one kept.
  for (const int signal : {SIGINT, SIGTERM, SIGQUIT}) sigaddset(&action.sa_mask, signal);
  for (const int signal : {SIGINT, SIGTERM, SIGQUIT}) sigaction(signal, &action, nullptr);
}

void endEarlySignalsThrough(void (*end)(int kept, int signal)) { ender.store(end); }

void handOverEarlySignals(void (*handler)(int)) {
  if (const int signal = kept.load()) handler(signal);
}

}  // namespace com::veloq::zavuvivivu
