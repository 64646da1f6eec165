// Whether this process listens on a port: its own listening socket counts
// (also a listener on every address), another process's does not, nor a
// port that nobody listens on.
#include "net/OwnListeners.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace com::veloq {
namespace {

// A socket bound to address (port 0: the system picks one), listening when
// asked; its port.
int boundSocket(in_addr_t address, bool listening, unsigned short& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(address);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  if (listening) {
    EXPECT_EQ(::listen(fd, 1), 0);
  }
  socklen_t length = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
  port = ntohs(at.sin_port);
  return fd;
}

TEST(OwnListenersTest, OnlyThisProcesssOwnListenersCount) {
  for (const in_addr_t address : {INADDR_LOOPBACK, INADDR_ANY}) {
    unsigned short port = 0;
    const int fd = boundSocket(address, true, port);
    EXPECT_TRUE(thisProcessListensOn(port)) << port;
    ::close(fd);
    EXPECT_FALSE(thisProcessListensOn(port)) << "closed " << port;
  }
  unsigned short bound = 0;
  const int quiet = boundSocket(INADDR_LOOPBACK, false, bound);
  EXPECT_FALSE(thisProcessListensOn(bound)) << "bound, not listening";
  ::close(quiet);

  // Another process's listener: the child listens until its pipe closes.
  int ready[2];
  int hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(hold[1]);
    unsigned short port = 0;
    boundSocket(INADDR_LOOPBACK, true, port);
    (void)!::write(ready[1], &port, sizeof port);
    char byte;
    (void)!::read(hold[0], &byte, 1);
    ::_exit(0);
  }
  ::close(hold[0]);
  unsigned short theirs = 0;
  ASSERT_EQ(::read(ready[0], &theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
  EXPECT_FALSE(thisProcessListensOn(theirs)) << theirs;
  ::close(hold[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace com::veloq
