// ReusedNumbers: for the socket tests, a connected pair of local sockets made
// right after a socket's descriptors were freed, so that it takes their
// numbers, with a marker byte waiting at one end. A closed socket that still
// used an old number would take the marker or write to the pair.
#ifndef VQCLIENT_NET_TESTS_REUSEDNUMBERS_H
#define VQCLIENT_NET_TESTS_REUSEDNUMBERS_H

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace com::veloq::testing {

class ReusedNumbers {
 public:
  ReusedNumbers() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds_), 0);
    EXPECT_EQ(::write(fds_[1], "z", 1), 1);
  }
  ~ReusedNumbers() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  ReusedNumbers(const ReusedNumbers&) = delete;
  ReusedNumbers& operator=(const ReusedNumbers&) = delete;

  // Empty while the pair is as it was made; otherwise what changed. Reads the
  // marker, so call it once.
  std::string changes() {
    char got[4];
    if (::read(fds_[0], got, sizeof got) != 1) return "the marker was taken";
    if (::read(fds_[1], got, sizeof got) != -1) return "something was written to the pair";
    return "";
  }

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace com::veloq::testing

#endif
