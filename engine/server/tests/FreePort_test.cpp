// The ports the server tests start servers on (FreePort.h): processes that
// pick ports at once never get the same one, one process never gets one
// twice, and a process's claims end with it, also when it is killed.
#include "testsupport/ports/FreePort.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::freePort;

// A child process that picks count ports, hands them over a pipe and keeps
// its claims until it is killed (by kill() or the destructor).
class PickingProcess {
 public:
  explicit PickingProcess(int count) {
    int ports[2];
    if (::pipe(ports) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(ports[0]);
      try {
        for (int i = 0; i < count; ++i) {
          const unsigned short port = freePort();
          if (::write(ports[1], &port, sizeof port) != sizeof port) ::_exit(2);
        }
      } catch (const std::exception&) {
        ::_exit(1);
      }
      ::close(ports[1]);
      for (;;) ::pause();
    }
    ::close(ports[1]);
    unsigned short port;
    while (::read(ports[0], &port, sizeof port) == sizeof port) ports_.push_back(port);
    ::close(ports[0]);
  }
  ~PickingProcess() {
    if (pid_ > 0) kill();
  }
  PickingProcess(const PickingProcess&) = delete;
  PickingProcess& operator=(const PickingProcess&) = delete;

  // Every port the child picked: fewer than asked for when a pick failed.
  const std::vector<unsigned short>& ports() const { return ports_; }
  // Kills and reaps the child; the signal that ended it (0 when it exited).
  int kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

 private:
  pid_t pid_ = -1;
  std::vector<unsigned short> ports_;
};

// Eight processes holding 200 ports each, picked from some 22,000: picks
// that a probe merely found free would meet some fifty times. The children
// are forked from a process that has picked a port itself, as a death
// test's are.
TEST(FreePortTest, ProcessesRunningAtOnceNeverShareAPortNorGetOneTwice) {
  constexpr int kProcesses = 8;
  constexpr int kPortsEach = 200;
  constexpr int kParent = -1;
  const unsigned short parentsPort = freePort();
  std::vector<std::unique_ptr<PickingProcess>> processes;
  for (int i = 0; i < kProcesses; ++i) processes.push_back(std::make_unique<PickingProcess>(kPortsEach));
  std::map<unsigned short, int> pickedBy{{parentsPort, kParent}};
  for (int i = 0; i < kProcesses; ++i) {
    ASSERT_EQ(processes[i]->ports().size(), static_cast<size_t>(kPortsEach)) << "process " << i;
    for (unsigned short port : processes[i]->ports()) {
      const auto [at, added] = pickedBy.emplace(port, i);
      EXPECT_TRUE(added) << "port " << port << " went to process " << at->second << " and to process " << i;
    }
  }
}

// Whether another process holds the claim of port now.
bool claimedElsewhere(unsigned short port) {
  const std::string path = "/tmp/veloq-test-ports/" + std::to_string(port);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// A server killed and started again on its port keeps it from other tests
// as long as the test process lives; a test process that dies lets go.
TEST(FreePortTest, AClaimLastsAsLongAsItsProcessAndEndsWithAKill) {
  PickingProcess picker(3);
  ASSERT_EQ(picker.ports().size(), 3u);
  for (unsigned short port : picker.ports()) EXPECT_TRUE(claimedElsewhere(port)) << port;
  EXPECT_EQ(picker.kill(), SIGKILL);
  for (unsigned short port : picker.ports()) EXPECT_FALSE(claimedElsewhere(port)) << port;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
