/*
 * Drives SocketUtil's waits, name look-ups, error texts and hex dump with real descriptors and the
 * system resolver. Waits run on local socket pairs whose far end writes, stays silent or hangs up.
 * The read and write flags go in as requests and come back as results, so a test sets them again
 * before it reuses them. The HTTP shutting-down flag, errno, the simulation variable and the
 * look-up pool belong to the whole process, so a change left behind would reach the tests that run
 * afterwards.
 */
#include "net/SocketUtil.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../../threads/tests/RandomPause.h"
#include "Interrupter.h"
#include "SocketTestLog.h"
#include "net/HTTPConnectionHandler.h"
#include "net/SocketException.h"

namespace com::veloq {
namespace {

// A connected pair of local stream sockets.
struct SocketPair {
  // A constructor cannot use the ASSERT macros, which return from the function, so a failed
  // socketpair() is recorded and the test goes on.
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // A byte written to one end becomes readable on the other. The destructor closes both numbers,
  // so a test that closed one itself would have it closed twice; the hang-up test uses shutdown()
  // instead, which keeps the numbers valid.
  int fds[2];
};

// The ".invalid" top-level name never resolves.
constexpr const char* kUnknownHost = "no-such-host.invalid";

TEST(SocketUtilTest, WaitOnClosedDescriptorThrows) {
  bool read = true, write = false;
  try {
    SocketUtil::waitForIO(-1, read, write, 10, nullptr);
    FAIL();
  } catch (const SocketException& e) {
    // SocketTimeoutException is caught by this handler too, so the text is what tells a refused
    // descriptor from a wait that ran its 10 ms.
    EXPECT_STREQ(e.what(), "TCPSocket has been closed");
  }
}

TEST(SocketUtilTest, WaitReportsReadableAndWritable) {
  SocketPair pair;
  // error starts out true to show that a wait without trouble clears it.
  bool read = true, write = true, error = true;
  SocketUtil::waitForIO(pair.fds[0], read, write, 1000, &error);
  EXPECT_FALSE(read);
  EXPECT_TRUE(write);
  EXPECT_FALSE(error);
  ASSERT_EQ(::write(pair.fds[1], "x", 1), 1);
  // The first wait cleared read, so the request has to be made again. With write false, the
  // descriptor is still writable but must not be reported as such.
  read = true;
  write = false;
  SocketUtil::waitForIO(pair.fds[0], read, write, 1000, &error);
  EXPECT_TRUE(read);
  EXPECT_FALSE(write);
}

TEST(SocketUtilTest, HangUpSetsBothFlagsAndError) {
  SocketPair pair;
  ::shutdown(pair.fds[1], SHUT_RDWR);
  ::shutdown(pair.fds[0], SHUT_RDWR);
  // Only read is requested, yet write must come back true as well: a hang-up releases a caller
  // whichever direction it waits for.
  bool read = true, write = false, error = false;
  SocketUtil::waitForIO(pair.fds[0], read, write, 1000, &error);
  EXPECT_TRUE(read);
  EXPECT_TRUE(write);
  EXPECT_TRUE(error);
}

TEST(SocketUtilTest, SilentDescriptorTimesOutUnlessHttpShutsDown) {
  SocketPair pair;
  bool read = true, write = false;
  try {
    SocketUtil::waitForIO(pair.fds[0], read, write, 20, nullptr);
    FAIL();
  } catch (const SocketTimeoutException& e) {
    EXPECT_STREQ(e.what(), "Timeout");
  }
  // With the flag set, the same 20 ms of silence ends in a normal return with read false. A caller
  // therefore can't take a return without an exception as proof that the descriptor is ready.
  HTTPConnectionHandler::setShuttingDown(true);
  read = true;
  EXPECT_NO_THROW(SocketUtil::waitForIO(pair.fds[0], read, write, 20, nullptr));
  // Cleared ahead of the check, so the setting does not reach later tests.
  HTTPConnectionHandler::setShuttingDown(false);
  EXPECT_FALSE(read);
}

// The time of a wait that signals keep interrupting passes between two polls;
// while the HTTP server shuts down it still ends as if woken.
TEST(SocketUtilTest, InterruptedWaitEndsAsIfWokenWhileHttpShutsDown) {
  SocketPair pair;
  bool read = true, write = false;
  HTTPConnectionHandler::setShuttingDown(true);
  {
    // Aimed at this very thread, which is the one that waits. The inner scope ends the signals
    // before the flag is cleared and the results are checked.
    testing::Interrupter interrupter(pthread_self());
    EXPECT_NO_THROW(SocketUtil::waitForIO(pair.fds[0], read, write, 200, nullptr));
  }
  HTTPConnectionHandler::setShuttingDown(false);
  EXPECT_FALSE(read);
  EXPECT_FALSE(write);
}

TEST(SocketUtilTest, WaitOnSeveralReturnsTheReadyDescriptor) {
  SocketPair a, b;
  ASSERT_EQ(::write(b.fds[1], "x", 1), 1);
  int fds[2] = {a.fds[0], b.fds[0]};
  bool read = true, write = false, error = true;
  // a stays silent and b holds a byte. The result is the descriptor itself, not its index in the
  // array.
  EXPECT_EQ(SocketUtil::waitForIO(fds, 2, read, write, 1000, &error), b.fds[0]);
  EXPECT_TRUE(read);
  EXPECT_FALSE(error);
  read = true;
  // Without b in the set nothing can become ready, so the 20 ms run out.
  int silent[1] = {a.fds[0]};
  EXPECT_THROW(SocketUtil::waitForIO(silent, 1, read, write, 20, nullptr), SocketTimeoutException);
  int closed[2] = {a.fds[0], -1};
  EXPECT_THROW(SocketUtil::waitForIO(closed, 2, read, write, 20, nullptr), SocketException);
}

// Both waits on a descriptor that should become readable; each returns read.
struct ReadWait {
  const char* name;
  // A timeoutMs of 0 means no limit, which the test without a limit below relies on.
  std::function<bool(int fd, unsigned long timeoutMs)> wait;
};

// Puts both overloads behind one signature, so the signal tests below put the same demands on
// each. A further overload needs only an entry here.
const ReadWait kReadWaits[] = {
    {"one descriptor",
     [](int fd, unsigned long timeoutMs) {
       bool read = true, write = false;
       SocketUtil::waitForIO(fd, read, write, timeoutMs, nullptr);
       return read;
     }},
    {"several descriptors",
     [](int fd, unsigned long timeoutMs) {
       int fds[1] = {fd};
       bool read = true, write = false;
       SocketUtil::waitForIO(fds, 1, read, write, timeoutMs, nullptr);
       return read;
     }},
};

TEST(SocketUtilTest, InterruptedWaitKeepsItsTimeout) {
  for (const ReadWait& c : kReadWaits) {
    SocketPair pair;
    // Declared outside the inner scope because it is checked after the interrupter is gone.
    long spent;
    {
      testing::Interrupter interrupter(pthread_self());
      auto start = std::chrono::steady_clock::now();
      EXPECT_THROW(c.wait(pair.fds[0], 200), SocketTimeoutException) << c.name;
      spent = testing::msSince(start);
    }
    // Neither cut short by the signals nor started afresh after each one.
    EXPECT_GE(spent, 200) << c.name;
    // The slack above 200 allows for a busy machine. A wait that began its 200 ms anew at every
    // signal would not end while signals kept arriving more often than that.
    EXPECT_LT(spent, 2000) << c.name;
  }
}

TEST(SocketUtilTest, InterruptedWaitWithoutLimitWaitsForTheData) {
  for (const ReadWait& c : kReadWaits) {
    SocketPair pair;
    // The thread uses pair by reference, so it has to be joined before pair goes out of scope at
    // the end of the round.
    std::thread writer([&pair] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(::write(pair.fds[1], "x", 1), 1);
    });
    {
      testing::Interrupter interrupter(pthread_self());
      // Nothing can be read for the first 100 ms or so, while signals keep arriving. A wait that
      // took a signal for its end would return false here.
      EXPECT_TRUE(c.wait(pair.fds[0], 0)) << c.name;
    }
    writer.join();
  }
}

TEST(SocketUtilTest, LooksUpNumericAndLocalNames) {
  sockaddr_in addr{};
  // A port set beforehand shows whether the look-up overwrites more than the address.
  addr.sin_port = htons(1234);
  SocketUtil::getHostByNameWithTimeout(&addr, "127.0.0.1", 10000);
  EXPECT_EQ(addr.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(addr.sin_port, htons(1234));  // only the address is filled
  sockaddr_in local{};
  SocketUtil::getHostByNameWithTimeout(&local, "localhost", 10000);
  // Which address "localhost" has depends on the machine's configuration, so the test asks only
  // that one was filled in.
  EXPECT_NE(local.sin_addr.s_addr, 0u);
}

TEST(SocketUtilTest, LookUpFailures) {
  sockaddr_in addr{};
  try {
    SocketUtil::getHostByNameWithTimeout(&addr, "", 1000);
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_STREQ(e.what(), "Unable to lookup zero-length hostname");
  }
  try {
    // With a limit of 0 the failure of the look-up itself must come back, not a time-out text.
    SocketUtil::getHostByNameWithTimeout(&addr, kUnknownHost, 0);
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_EQ(std::string(e.what()), std::string("Could not resolve host ") + kUnknownHost);
  }
  // The look-up finds IPv4 addresses: an IPv6 one is named as such, not as
  // a host it could not find.
  for (const char* ipv6 : {"::1", "[::1]", "fe80::1"}) {
    try {
      SocketUtil::getHostByNameWithTimeout(&addr, ipv6, 1000);
      // ADD_FAILURE records the failure and carries on, where FAIL would return and leave the
      // remaining spellings untried.
      ADD_FAILURE() << ipv6;
    } catch (const SocketException& e) {
      EXPECT_EQ(std::string(e.what()), std::string(ipv6) + " is an IPv6 address: only IPv4 addresses and names are taken");
    }
  }
}

TEST(SocketUtilTest, LookUpThatDoesNotAnswerInTimeGivesTheTimeoutText) {
  ::setenv("VQ_GETHOSTBYNAME_TIMEOUT_SIMULATE", "1", 1);
  sockaddr_in addr{};
  try {
    SocketUtil::getHostByNameWithTimeout(&addr, kUnknownHost, 500);
    FAIL();
  } catch (const SocketException& e) {
    // The text carries the caller's limit, here 500, so a changed unit or a rounded value would
    // show.
    EXPECT_STREQ(e.what(), "Timeout after 500ms while waiting for response for name lookup");
  }
  ::unsetenv("VQ_GETHOSTBYNAME_TIMEOUT_SIMULATE");
  // The abandoned look-up finishes on its own; stopping the pool waits for it.
  SocketUtil::destroyLookupPool();
  // Destroying the pool is not final: a look-up made afterwards must still succeed.
  SocketUtil::getHostByNameWithTimeout(&addr, "127.0.0.1", 10000);
  EXPECT_EQ(addr.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
}

TEST(SocketUtilTest, ErrorMessagesComeFromTheSystem) {
  EXPECT_EQ(SocketUtil::getErrorMessage(ECONNREFUSED), std::string(std::strerror(ECONNREFUSED)));
  errno = EAGAIN;
  EXPECT_EQ(SocketUtil::getErrorCode(), EAGAIN);
  // Without an argument the code is taken from errno, which still holds the EAGAIN set above.
  EXPECT_EQ(SocketUtil::getErrorMessage(), std::string(std::strerror(EAGAIN)));
}

TEST(SocketUtilTest, DumpHexLineOfThreeBytes) {
  char buf[200];
  // pos goes in as the place to write and comes back as the end of the text, so it also gives the
  // length for the comparison.
  unsigned long pos = 0;
  SocketUtil::dumpHex(buf, pos, sizeof buf, 0, 3, "ab\n");
  // Three bytes take 9 characters, and 39 spaces stand for the 13 absent ones at 3 each, so the
  // hex column is 48 wide. After 3 spaces comes a text column of 16: "ab", a dot for the newline
  // and 13 spaces, 67 characters in all.
  std::string expected = "61 62 0a " + std::string(39, ' ') + "   " + "ab." + std::string(13, ' ');
  EXPECT_EQ(std::string(buf, pos), expected);
}

TEST(SocketUtilTest, DumpHexNeverWritesPastTheBuffer) {
  // One byte more than the size passed to dumpHex. The last byte keeps its 'Z' unless the call
  // writes beyond its limit.
  char buf[21];
  std::memset(buf, 'Z', sizeof buf);
  unsigned long pos = 0;
  // A full line of 16 bytes needs 67 characters, so 20 force it to be cut off.
  SocketUtil::dumpHex(buf, pos, 20, 0, 16, "0123456789abcdef");
  EXPECT_LT(pos, 20u);
  EXPECT_EQ(buf[20], 'Z');
}

// Look-ups on several threads with time limits of a millisecond or two,
// which they now and then miss, while the pool is destroyed under them at
// random moments. Each gives the address or the time-out text, and
// abandoned look-ups finish on their own.
TEST(SocketUtilTest, ShortLookUpsWhileThePoolIsDestroyedGiveTheAddressOrTheTimeoutText) {
  constexpr int kThreads = 3;
  constexpr int kLookUpsEach = 150;
  std::atomic<bool> done{false};
  std::thread destroyer([&] {
    testing::RandomPause pause(99);
    while (!done.load()) {
      pause(2000);
      SocketUtil::destroyLookupPool();
    }
  });
  std::vector<std::thread> lookers;
  for (int t = 0; t < kThreads; ++t) {
    lookers.emplace_back([t] {
      testing::RandomPause pause(static_cast<unsigned>(t + 1));
      for (int i = 0; i < kLookUpsEach; ++i) {
        // Gives 1 or 2. The value is kept because the expected text below names it.
        const unsigned long timeoutMs = 1 + pause.below(2);
        sockaddr_in addr{};
        try {
          SocketUtil::getHostByNameWithTimeout(&addr, "localhost", timeoutMs);
          EXPECT_NE(addr.sin_addr.s_addr, 0u);
        } catch (const SocketException& e) {
          // The time-out is the one failure allowed. An unresolved host or any other text would
          // mean that destroying the pool had spoilt a look-up under way.
          EXPECT_EQ(std::string(e.what()),
                    "Timeout after " + std::to_string(timeoutMs) + "ms while waiting for response for name lookup");
        }
        pause(100);
      }
    });
  }
  // The lookers are joined before done is set, so the pool goes on being destroyed for as long as
  // look-ups run.
  for (std::thread& looker : lookers) looker.join();
  done = true;
  destroyer.join();
  // The other threads have ended, so this call leaves no look-up of theirs running into the next
  // test.
  SocketUtil::destroyLookupPool();
}

}  // namespace
}  // namespace com::veloq
