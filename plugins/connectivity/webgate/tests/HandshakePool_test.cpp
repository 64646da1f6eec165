// The handshake pool's size: threads for the cores the server may use, not
// for the machine's, read from /proc as an operator would.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "HandshakePool.h"
#include "WebgateHarness.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

using testing::LoopbackClient;
using testing::WebgateHarness;

TEST(HandshakePool, RunsHalfTheCoresTwoAtLeastAndEightAtMost) {
  const struct {
    size_t cores;
    size_t threads;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {6, 3}, {15, 7}, {16, 8}, {64, 8}};
  for (const auto& c : cases) EXPECT_EQ(HandshakePool::threadsFor(c.cores), c.threads) << c.cores << " cores";
}

// The threads of this process named name.
size_t threadsNamed(const std::string& name) {
  size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

// Pins the calling thread (and the threads it starts) to the first count
// CPUs of its set, for its life.
class Pinned {
 public:
  explicit Pinned(size_t count) {
    ::sched_getaffinity(0, sizeof was, &was);
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < CPU_SETSIZE && static_cast<size_t>(CPU_COUNT(&set)) < count; ++cpu)
      if (CPU_ISSET(cpu, &was)) CPU_SET(cpu, &set);
    pinned = ::sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~Pinned() { ::sched_setaffinity(0, sizeof was, &was); }
  bool holds() const { return pinned; }

 private:
  cpu_set_t was{};
  cpu_set_t set{};
  bool pinned = false;
};

// A server started on 1 or 2 of the machine's cores runs as many handshake
// threads as they take, not as the machine's cores would.
TEST(HandshakePool, AServerPinnedToFewCoresRunsThreadsForThem) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const auto allowed = static_cast<size_t>(CPU_COUNT(&all));
  const testing::TempFolder folder;
  const auto [key, certificate] = testing::selfSigned(folder);
  for (const size_t cores : {size_t{1}, size_t{2}, allowed}) {
    SCOPED_TRACE(std::to_string(cores) + " cores");
    if (cores > allowed) continue;
    Pinned pinned(cores);
    ASSERT_TRUE(pinned.holds());
    WebgateHarness h("{tls: true, tlsKeyFile: " + key + ", tlsCertificateFile: " + certificate + "}",
                     "{allowedMethods: POST, automaticResponses: true}");
    h.start();
    h.ready();
    // The first handshake starts the pool's threads.
    LoopbackClient client(h.port(), "127.0.22.1", true);
    client.send("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx");
    EXPECT_EQ(testing::statusOf(client.response()), 202);
    // Each thread names itself once it runs, which on busy cores may come
    // after the answer.
    const size_t wanted = HandshakePool::threadsFor(cores);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t threads = threadsNamed("TLS handshakes");
    while (threads < wanted && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      threads = threadsNamed("TLS handshakes");
    }
    std::printf("pinned to %zu cores: %zu handshake threads\n", cores, threads);
    EXPECT_EQ(threads, wanted);
  }
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
