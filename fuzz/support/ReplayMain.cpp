// The entry of a fuzz target built without libFuzzer (the regular g++
// builds, sanitizer builds included): runs LLVMFuzzerTestOneInput once on
// every file of the folders and files named on the command line, in name
// order, so that every build's CTest replays each target's seeds and saved
// reproducers without a second, instrumented build of the libraries.
//
// libFuzzer's watchdog (-timeout, which scripts/fuzz.sh sets) raises SIGALRM
// every timeout/2 + 1 seconds with a handler that returns, so a system call
// that the target's own thread is blocked in then fails with EINTR. With
// VQ_FUZZ_ALARM_MS set, the replay raises it every that many milliseconds
// in the same way, so that a target which takes an interrupted wait for its
// peer's fault fails in its replay rather than once in a long run.
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

void ignoreAlarm(int) {}

// Raises SIGALRM as libFuzzer's watchdog does, every VQ_FUZZ_ALARM_MS.
void raiseAlarms() {
  const char* every = std::getenv("VQ_FUZZ_ALARM_MS");
  const long ms = every == nullptr ? 0 : std::strtol(every, nullptr, 10);
  if (ms <= 0) return;
  struct sigaction action {};
  action.sa_handler = ignoreAlarm;  // without SA_RESTART, as libFuzzer's
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, nullptr);
  const timeval interval{ms / 1000, (ms % 1000) * 1000};
  const itimerval timer{interval, interval};
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  raiseAlarms();
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path path(argv[i]);
    std::error_code error;
    if (fs::is_directory(path, error)) {
      for (const auto& entry : fs::directory_iterator(path)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else if (fs::is_regular_file(path, error)) {
      inputs.push_back(path);
    }
    // A target without saved reproducers has no regressions folder in a clone.
  }
  std::sort(inputs.begin(), inputs.end());
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("replaying %s\n", input.c_str());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
