#include "testsupport/ports/FreePort.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// Shared by every process on the machine, whatever TMPDIR each was given:
// they must all agree on where the claims are.
constexpr const char* kClaimFolder = "/tmp/veloq-test-ports";
constexpr unsigned short kLowestPort = 10000;

// The lowest port the kernel hands out as the local end of a connection.
unsigned short firstEphemeralPort() {
  unsigned low = 32768, high = 60999;
  if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(range, "%u %u", &low, &high) != 2) low = 32768;
    std::fclose(range);
  }
  return static_cast<unsigned short>(low);
}

// Whether port on 127.0.0.1 can be listened on now. Without SO_REUSEADDR
// the probe also fails while the port's closed connections linger.
bool bindable(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket failed: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// Makes the claim folder when it is missing, open to every user (the umask
// would otherwise keep other users' processes from claiming ports).
void makeClaimFolder() {
  if (::mkdir(kClaimFolder, 01777) == 0) {
    ::chmod(kClaimFolder, 01777);
  } else if (errno != EEXIST) {
    throw std::runtime_error(std::string("cannot make ") + kClaimFolder + ": " + std::strerror(errno));
  }
}

// Claims port for this process: the descriptor holding its lock, or -1 when
// another process holds it (or this one already does: a second open file
// conflicts with the first). The files are never removed: a file removed
// while locked would let a second process lock a new file of the same name.
int claim(unsigned short port) {
  const std::string path = std::string(kClaimFolder) + "/" + std::to_string(port);
  // Read-only suffices for flock, so a file another user made serves too.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  const int error = errno;
  ::close(fd);
  if (error != EWOULDBLOCK) throw std::runtime_error("cannot lock " + path + ": " + std::strerror(error));
  return -1;
}

}  // namespace

unsigned short freePort() {
  static std::mutex mutex;
  static std::mt19937 random;
  static pid_t seededFor = 0;
  std::lock_guard<std::mutex> lock(mutex);
  // A forked child (a death test's, say) would otherwise walk the very
  // sequence of its parent and its siblings, each pick taken already.
  if (seededFor != ::getpid()) {
    seededFor = ::getpid();
    random.seed(std::random_device{}() ^ static_cast<unsigned>(seededFor));
  }
  makeClaimFolder();
  // A machine whose ephemeral range leaves too few ports below it gets ports
  // from all above the lowest: claimed as well, but a client connection may
  // then take one before its server binds it.
  const unsigned short ephemeral = firstEphemeralPort();
  const unsigned highest = ephemeral > kLowestPort + 1000 ? ephemeral - 1u : 65535u;
  std::uniform_int_distribution<unsigned> pick(kLowestPort, highest);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const auto port = static_cast<unsigned short>(pick(random));
    const int held = claim(port);
    if (held < 0) continue;
    // The descriptor stays open, and the claim with it, until the process
    // ends; exec'd children do not inherit it.
    if (bindable(port)) return port;
    ::close(held);
  }
  throw std::runtime_error("cannot find a free port");
}

}  // namespace com::veloq::zavuvivivu::testsupport
