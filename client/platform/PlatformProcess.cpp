// The process environment, signal handlers and the two ways to end the process.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "vqcommon/vq_memory.h"

// Copies each entry, so the result stays usable after later changes to the environment. A null
// environ gives an empty vector.
std::vector<std::string> Platform::getenvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

char** Platform::getenviron() { return environ; }

int Platform::setenvironment(const char* name, const char* value) {
  // The 2 extra bytes hold '=' and the terminator: "A" and "12" need 5 bytes for "A=12".
  size_t size = strlen(name) + strlen(value) + 2;
  auto* entry = static_cast<char*>(malloc(size));
  if (entry == nullptr) vq_outOfMemory();
  snprintf(entry, size, "%s=%s", name, value);
  // putenv keeps the block itself as the entry, so it is never freed.
  return putenv(entry);
}

int Platform::installSignalHandler(int signal, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action{};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  return sigaction(signal, &action, nullptr);
}

void Platform::doExit(int status, unsigned long delayMs) {
  if (delayMs != 0) {
    // The nanosecond part must stay below one second, hence the split: 2500 ms becomes 2 s and
    // 500000000 ns.
    timespec remaining{static_cast<time_t>(delayMs / 1000), static_cast<long>(delayMs % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep stores the unslept time back in remaining, so
    // the next round waits only for the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
  }
  exit(status);
}

void Platform::immediateExit(int status) { vq_immediateExit(status); }

void Platform::forcedExit(int status) { vq_forcedExit(status); }
