/*
 * Runs TCPListeningSocket over loopback, from binding to being cancelled by another thread.
 * accept() blocks, so either the client or the accepting loop runs on a helper thread, which is
 * joined before its results are read. The later tests hold cancel() to two rules: waiting calls
 * come to an end, and once it has returned the listener no longer uses its old descriptor numbers,
 * which the system is free to hand out again.
 */
#include "net/TCPListeningSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../threads/tests/RandomPause.h"
#include "ReusedNumbers.h"
#include "SocketTestLog.h"

namespace com::veloq {
namespace {

TEST(TCPListeningSocketTest, SystemChosenPortAcceptsConnections) {
  TCPListeningSocket listener(0);
  // Port 0 lets the system choose, and getPort() must give the chosen port rather than the 0
  // passed in.
  EXPECT_NE(listener.getPort(), 0);
  std::unique_ptr<TCPSocket> client;
  std::thread connector([&] { client.reset(new TCPSocket("127.0.0.1", listener.getPort(), 10000)); });
  // accept() returns a heap object that the caller owns.
  std::unique_ptr<TCPSocket> server(listener.accept());
  connector.join();
  EXPECT_EQ(server->getLocalPort(), listener.getPort());
}

TEST(TCPListeningSocketTest, ListensOnAnAddressList) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is left at 0, so the system chooses here too.
  TCPListeningSocket listener(std::vector<sockaddr_in>{address});
  EXPECT_NE(listener.getPort(), 0);
  std::thread connector([&] { TCPSocket client("127.0.0.1", listener.getPort(), 10000); });
  std::unique_ptr<TCPSocket> server(listener.accept());
  connector.join();
}

TEST(TCPListeningSocketTest, BindingATakenPortFails) {
  TCPListeningSocket first(0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // getPort() is in host order while sockaddr_in wants network order. first stays alive to the end
  // of the test and so keeps the port taken.
  address.sin_port = htons(first.getPort());
  try {
    TCPListeningSocket second(std::vector<sockaddr_in>{address});
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_EQ(std::string(e.what()), std::string("Error binding socket: ") + std::strerror(EADDRINUSE));
  }
}

TEST(TCPListeningSocketTest, CancelWakesAWaitingAccept) {
  testing::CapturingLogger& log = testing::processLogCapture();
  TCPListeningSocket listener(0);
  // Written by the acceptor and read only after join(), so it needs no lock.
  std::string message;
  std::thread acceptor([&] {
    try {
      delete listener.accept();
    } catch (const SocketException& e) {
      message = e.what();
    }
  });
  // Gives accept() time to begin waiting. Nothing guarantees that it has, and the text depends on
  // where the call stood when the cancel took effect, so two are accepted.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  listener.cancel();
  acceptor.join();
  EXPECT_TRUE(message == "Cancelled" || message == "TCPListeningSocket is closed: Error while accepting") << message;
  // A repeated cancel must be harmless.
  listener.cancel();
  // The address printed after "0x" differs from run to run, so only the start of the line is
  // compared.
  EXPECT_TRUE(testing::anyLineStartsWith(log, "DEBUG TCPListeningSocket::cancel() 0x"));
  try {
    listener.accept();
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("TCPListeningSocket is closed", 0), 0u);
  }
}

TEST(TCPListeningSocketTest, CancelWakesAWaitWithoutLimit) {
  TCPListeningSocket listener(0);
  std::string outcome;
  std::thread waiter([&] {
    bool read = true, write = false, error = false;
    try {
      listener.waitForIO(read, write, 0, &error);
      // A wait that ends without the error flag gives plain "woken", which the check below does
      // not accept: the caller must be able to tell a cancel from a connection.
      outcome = error ? "woken with error" : "woken";
    } catch (const SocketException& e) {
      outcome = e.what();  // the wait began after cancel()
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Returns only once the wait has left the descriptors.
  listener.cancel();
  waiter.join();
  EXPECT_TRUE(outcome == "woken with error" || outcome == "TCPListeningSocket is closed") << outcome;
}

// After cancel() the listener's descriptor numbers are free, and the next
// descriptors opened take them: here both ends of a readable pair, so that
// using an old number touches the pair.
TEST(TCPListeningSocketTest, CancelledListenerLeavesReusedDescriptorNumbersAlone) {
  TCPListeningSocket listener(0);
  listener.cancel();
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_EQ(::write(pair[0], "x", 1), 1);
  // Data lies ready at both ends, so a poll of either old number would return at once instead of
  // timing out.
  ASSERT_EQ(::write(pair[1], "x", 1), 1);

  bool read = true, write = false, error = false;
  std::string message;
  try {
    int fd = listener.waitForIO(read, write, 1000, &error);
    // Should the wait return after all, the failure message names the descriptor it used.
    message = "waitForIO returned descriptor " + std::to_string(fd);
  } catch (const SocketException& e) {
    message = e.what();
  }
  EXPECT_EQ(message.rfind("TCPListeningSocket is closed", 0), 0u) << message;

  // The pair was opened without close-on-exec, so a set bit on either number could only come from
  // this call reaching a descriptor that is no longer the listener's.
  listener.setCloseOnExec();
  EXPECT_EQ(::fcntl(pair[0], F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(::fcntl(pair[1], F_GETFD) & FD_CLOEXEC, 0);
  ::close(pair[0]);
  ::close(pair[1]);
}

// Clients connect while an accept loop takes their connections, and the
// listener is cancelled at a random moment. The loop ends with the cancel
// (never another failure, never a hang), and nothing touches the descriptors
// that take the freed numbers right after cancel() returns.
TEST(TCPListeningSocketTest, CancelRacingAnAcceptLoopEndsItAndSparesTheReusedNumbers) {
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    TCPListeningSocket listener(0);
    const unsigned short port = listener.getPort();
    std::atomic<bool> cancelled{false};
    std::string end;
    std::thread acceptor([&] {
      for (;;) {
        try {
          // Accepted connections are dropped at once. The loop has no other way out than an
          // exception, whose text is judged after the join.
          delete listener.accept();
        } catch (const SocketException& e) {
          end = e.what();
          return;
        }
      }
    });
    std::thread connector([&] {
      testing::RandomPause pause(static_cast<unsigned>(round + 1));
      while (!cancelled.load()) {
        try {
          // A limit of 200 ms keeps the connector from hanging on a listener that has just gone,
          // so it soon looks at cancelled again.
          TCPSocket client("127.0.0.1", port, 200);
        } catch (const SocketException&) {
          // Refused once the listener is shut down.
        }
        pause(100);
      }
    });
    testing::RandomPause pause(static_cast<unsigned>(20000 + round));
    // Moves the cancel anywhere within the first 3 ms, so that over the rounds it meets the accept
    // loop at different points.
    std::this_thread::sleep_for(std::chrono::microseconds(pause.below(3000)));
    listener.cancel();
    // Created straight after cancel() to take the freed numbers while the acceptor may still be on
    // its way out.
    testing::ReusedNumbers reused;
    acceptor.join();
    // Set only once the acceptor has ended, so clients keep arriving throughout the cancel.
    cancelled = true;
    connector.join();
    EXPECT_TRUE(end == "Cancelled" || end.rfind("TCPListeningSocket is closed", 0) == 0)
        << "round " << round << ": " << end;
    // Asked after both joins, so that a late touch by either thread is counted too.
    EXPECT_EQ(reused.changes(), "") << "round " << round;
  }
}

}  // namespace
}  // namespace com::veloq
