/*
 * Runs TCPSocket over loopback connections through transfers, refused connects, time-outs, signals
 * and closing from another thread. Most tests start from a Connection and turn a failure into its
 * message, since the text tells a vanished peer, a local close with its reason and a time-out
 * apart. Lengths passed by reference go in as the room or amount offered and come back as the
 * amount moved, so they are set again before reuse. The last test brings reads, writes and a close
 * together in a race.
 */
#include "net/TCPSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Interrupter.h"
#include "../../threads/tests/RandomPause.h"
#include "ReusedNumbers.h"
#include "SocketTestLog.h"
#include "net/HTTPConnectionHandler.h"
#include "net/TCPListeningSocket.h"

namespace com::veloq {
namespace {

// Messages start with a peer address and port that change from run to run, so tests compare the
// end. The size check comes first because the subtraction would wrap around for a text shorter
// than the suffix, such as an empty one.
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A connected client and server pair on loopback.
struct Connection {
  // The client connects on a helper thread while accept() blocks here. After the join both ends
  // exist, so a test can use them at once.
  Connection() : listener(0) {
    std::thread connector([this] { client.reset(new TCPSocket("127.0.0.1", listener.getPort(), 10000)); });
    server.reset(listener.accept());
    connector.join();
  }
  // Declared first, so it is built before the connector asks for its port and is destroyed after
  // both sockets.
  TCPListeningSocket listener;
  std::unique_ptr<TCPSocket> client;
  std::unique_ptr<TCPSocket> server;
};

// The message of the SocketException that fn throws, or "" when it throws none.
template <typename Fn>
std::string failure(Fn fn) {
  try {
    // Time-outs are caught here as well and come back as "Timeout". Exceptions of other kinds pass
    // through to the test.
    fn();
  } catch (const SocketException& e) {
    return e.what();
  }
  return "";
}

TEST(TCPSocketTest, BytesTravelBothWays) {
  Connection c;
  c.client->writeBytes("hello", 5, 10000);
  char buf[5];
  // readBytesAll() waits until all 5 bytes are there, however they were split on the way.
  c.server->readBytesAll(buf, 5, 10000);
  EXPECT_EQ(std::string(buf, 5), "hello");
  unsigned int len = 3;
  c.server->writeBytesNoBlock("abc", len, 0);
  EXPECT_EQ(len, 3u);
  // Offers room for 5 bytes. readBytes() is content with what has arrived, so len comes back as 3.
  len = sizeof buf;
  c.client->readBytes(buf, len, 10000);
  EXPECT_EQ(std::string(buf, len), "abc");
  EXPECT_EQ(c.client->getRemoteHost(), "127.0.0.1");
  EXPECT_EQ(c.client->getRemotePort(), c.listener.getPort());
  EXPECT_EQ(c.server->getRemotePort(), c.client->getLocalPort());
  // The address is in network byte order, unlike the ports.
  EXPECT_EQ(c.client->getRemoteAddress(), htonl(INADDR_LOOPBACK));
}

// Bytes waiting are seen without consuming them and without waiting: none
// before the peer sends, some once it has (until they are read), none once
// the socket is closed.
TEST(TCPSocketTest, WaitingBytesAreSeenWithoutBeingConsumed) {
  Connection c;
  EXPECT_FALSE(c.server->hasBytesWaiting());
  c.client->writeBytes("ping", 4, 10000);
  bool waiting = false;
  // Sent bytes need a moment to arrive even on loopback. The loop looks up to 1000 times, 10 ms
  // apart, and so gives up after about 10 seconds.
  for (int i = 0; i < 1000 && !(waiting = c.server->hasBytesWaiting()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(waiting);
  // Asked again at once: true a second time shows that the first look took nothing away.
  EXPECT_TRUE(c.server->hasBytesWaiting());
  char buf[4];
  c.server->readBytesAll(buf, 4, 10000);
  EXPECT_EQ(std::string(buf, 4), "ping");
  EXPECT_FALSE(c.server->hasBytesWaiting());
  c.client->writeBytes("more", 4, 10000);
  // Waits until "more" has arrived, so that the false after close() comes from the closing and not
  // from an empty socket.
  for (int i = 0; i < 1000 && !c.server->hasBytesWaiting(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  c.server->close("test");
  EXPECT_FALSE(c.server->hasBytesWaiting());
}

TEST(TCPSocketTest, LargeTransferArrivesWhole) {
  Connection c;
  std::vector<char> data(4 << 20);
  // 7 is odd, so the pattern runs through all 256 byte values before it repeats. A piece out of
  // place shows unless it is off by a multiple of 256.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  // Written on a second thread because 4 MiB may exceed what the socket buffers take. Writing it
  // all before reading could then wait for a reader that never starts.
  std::thread writer([&] { c.client->writeBytes(data.data(), static_cast<unsigned>(data.size()), 10000); });
  std::vector<char> got(data.size());
  c.server->readBytesAll(got.data(), static_cast<unsigned>(got.size()), 10000);
  writer.join();
  EXPECT_EQ(got, data);
}

TEST(TCPSocketTest, ConnectFailures) {
  EXPECT_EQ(failure([] { TCPSocket s("127.0.0.1", 0, 1000); }), "Invalid port: 0");
  // A missing host is refused like an empty one, without a crash.
  EXPECT_EQ(failure([] { TCPSocket s("", 80, 1000); }), "Unable to lookup zero-length hostname");
  EXPECT_EQ(failure([] { TCPSocket s(nullptr, 80, 1000); }), "Unable to lookup zero-length hostname");
  // The listener is destroyed before the connect, which leaves a port number that was valid a
  // moment ago and where nobody listens now.
  unsigned short port;
  {
    TCPListeningSocket closedAgain(0);
    port = closedAgain.getPort();
  }
  std::string expected = "Failed to connect to 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(ECONNREFUSED);
  EXPECT_EQ(failure([port] { TCPSocket s("127.0.0.1", port, 10000); }), expected);
}

TEST(TCPSocketTest, ClosedPeerGivesReadReturnedZero) {
  testing::CapturingLogger& log = testing::processLogCapture();
  Connection c;
  // Destroying the client closes its end, which the server sees as a read of 0 bytes.
  c.client.reset();
  char buf[8];
  unsigned int len = sizeof buf;
  std::string message = failure([&] { c.server->readBytes(buf, len, 10000); });
  // The port is asked for after the failure, so the remote address must stay available on a socket
  // whose peer has gone.
  EXPECT_EQ(message, "TCP socket from 127.0.0.1:" + std::to_string(c.server->getRemotePort()) +
                         " is closed: read returned 0");
  EXPECT_TRUE(testing::anyLineStartsWith(log, "DEBUG Read: socket closed "));
}

TEST(TCPSocketTest, WriteToClosedPeerFailsWithoutSignal) {
  Connection c;
  c.client.reset();
  std::vector<char> data(1 << 16, 'x');
  std::string message;
  // The first writes may still succeed, because the system buffers them before it learns that the
  // peer has gone. So the write is repeated until a message appears. A SIGPIPE on the way would
  // end the whole test process.
  for (int i = 0; i < 1000 && message.empty(); ++i)
    message = failure([&] { c.server->writeBytes(data.data(), static_cast<unsigned>(data.size()), 10000); });
  EXPECT_NE(message.find(" is closed: Write returned an error "), std::string::npos) << message;
}

TEST(TCPSocketTest, CloseFromAnotherThreadWakesABlockedRead) {
  Connection c;
  std::string message;
  std::thread reader([&] {
    char buf[8];
    unsigned int len = sizeof buf;
    // Without a limit and with a silent client, nothing but the close can end this read.
    message = failure([&] { c.server->readBytes(buf, len, 0); });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  c.server->close("shutting down");
  reader.join();
  EXPECT_TRUE(endsWith(message, " is closed: Closed locally: shutting down")) << message;
  // Later operations fail the same way.
  unsigned int len = 1;
  // The reason given to close() is kept, and calls made later report it too.
  EXPECT_TRUE(endsWith(failure([&] { c.server->writeBytesNoBlock("x", len, 0); }), "Closed locally: shutting down"));
  bool read = true;
  bool write = false;
  // The wait must notice the closed socket before it starts waiting, or this line would take up to
  // ten minutes.
  EXPECT_TRUE(endsWith(failure([&] { c.server->waitForIO(read, write, 600000, nullptr); }),
                       "Closed locally: shutting down"));
}

TEST(TCPSocketTest, CloseFromAnotherThreadWakesABlockedWrite) {
  Connection c;
  std::string message;
  std::thread writer([&] {
    // Far more than the buffers hold, to a peer that never reads.
    std::vector<char> data(16 << 20, 'w');
    message = failure([&] { c.client->writeBytes(data.data(), static_cast<unsigned>(data.size()), 0); });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // By now the writer is most likely stuck on full buffers with no limit set, so the close has to
  // wake it.
  c.client->close("writer stopped");
  writer.join();
  EXPECT_TRUE(endsWith(message, " is closed: Closed locally: writer stopped")) << message;
}

TEST(TCPSocketTest, SilentPeerTimesOut) {
  Connection c;
  char buf[8];
  unsigned int len = sizeof buf;
  EXPECT_EQ(failure([&] { c.server->readBytes(buf, len, 100); }), "Timeout");
  // While the HTTP server shuts down, the same silence is no time-out: the read fails with the
  // system's EAGAIN text instead.
  HTTPConnectionHandler::setShuttingDown(true);
  std::string message = failure([&] { c.server->readBytes(buf, len, 100); });
  // Cleared before the check, since the flag is shared by the whole process.
  HTTPConnectionHandler::setShuttingDown(false);
  EXPECT_EQ(message, std::string("Error reading from socket: ") + std::strerror(EAGAIN));
}

// Calls on the server end that wait for a client that neither writes nor
// reads.
struct WaitingCall {
  const char* name;
  // Takes the whole Connection, so that a call could use either end. The limit comes from the
  // test.
  std::function<void(Connection&, unsigned int timeoutMs)> call;
};

const WaitingCall kWaitingCalls[] = {
    {"readBytes",
     [](Connection& c, unsigned int timeoutMs) {
       char buf[8];
       unsigned int len = sizeof buf;
       c.server->readBytes(buf, len, timeoutMs);
     }},
    {"readBytesAll",
     [](Connection& c, unsigned int timeoutMs) {
       char buf[8];
       // Asks for 8 bytes that never come. Since this call may need several waits, its limit must
       // cover them together.
       c.server->readBytesAll(buf, sizeof buf, timeoutMs);
     }},
    {"writeBytes",
     [](Connection& c, unsigned int timeoutMs) {
       // Far more than the buffers hold.
       std::vector<char> data(16 << 20, 'w');
       // The start of the data goes into the buffers at once, and the time-out can come only after
       // that, when no more fits.
       c.server->writeBytes(data.data(), static_cast<unsigned>(data.size()), timeoutMs);
     }},
};

TEST(TCPSocketTest, InterruptedCallsKeepTheirTimeout) {
  for (const WaitingCall& c : kWaitingCalls) {
    // A new connection for each call, because the write leaves the buffers of its connection full.
    Connection connection;
    std::string message;
    long spent;
    {
      // Signals this thread for as long as the call runs; the scope ends before the checks.
      testing::Interrupter interrupter(pthread_self());
      auto start = std::chrono::steady_clock::now();
      message = failure([&] { c.call(connection, 200); });
      spent = testing::msSince(start);
    }
    EXPECT_EQ(message, "Timeout") << c.name;
    // Neither cut short by the signals nor started afresh after each one.
    EXPECT_GE(spent, 200) << c.name;
    // Ten times the limit, to allow for a busy machine. A limit counted afresh after each signal
    // could run on as long as the signals do.
    EXPECT_LT(spent, 2000) << c.name;
  }
}

TEST(TCPSocketTest, InterruptedReadWithoutLimitWaitsForTheData) {
  Connection c;
  std::thread writer([&c] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    c.client->writeBytes("x", 1, 10000);
  });
  // Starts as a value other than 'x', so a read that returned early without data would be noticed.
  char got = 0;
  {
    testing::Interrupter interrupter(pthread_self());
    // About 100 ms pass before the byte is sent, and the signals in that time must neither end the
    // read nor turn into an exception.
    c.server->readBytesAll(&got, 1, 0);
  }
  writer.join();
  EXPECT_EQ(got, 'x');
}

TEST(TCPSocketTest, NonBlockingWriteToFullBufferWritesNothing) {
  Connection c;
  std::vector<char> data(1 << 16, 'y');
  unsigned int len = 1;
  // len starts at 1 only to enter the loop. Nobody reads, so at some point the buffers take no
  // more, and the call must then report 0 bytes rather than throw.
  for (int i = 0; i < 100000 && len != 0; ++i) {
    // The call has replaced len with the amount written, so the full size is offered again.
    len = static_cast<unsigned>(data.size());
    c.client->writeBytesNoBlock(data.data(), len, 0);
  }
  EXPECT_EQ(len, 0u);
}

TEST(TCPSocketTest, StringToAddress) {
  unsigned int addr = 0;
  EXPECT_TRUE(TCPSocket::stringToAddress("127.0.0.1", addr));
  EXPECT_EQ(addr, htonl(INADDR_LOOPBACK));
  // Text that is no address gives false and no exception.
  EXPECT_FALSE(TCPSocket::stringToAddress("not an address", addr));
}

// Reads and writes with short time-outs loop on the server end, and the
// client keeps data moving both ways, while the server end is closed at a
// random moment. Both loops end with the "is closed" exception carrying the
// local reason, and neither touches the descriptor that takes the freed
// number right after close() returns.
TEST(TCPSocketTest, CloseRacingReadAndWriteLoopsEndsBothAndSparesTheReusedNumber) {
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    Connection c;
    // Runs io until it throws anything but a time-out; returns the message.
    auto untilClosed = [](std::function<void()> io) {
      for (;;) {
        try {
          // A time-out just starts the next round, so a loop ends when io throws another
          // SocketException. That has to be the one from the close.
          io();
        } catch (const SocketTimeoutException&) {
        } catch (const SocketException& e) {
          return std::string(e.what());
        }
      }
    };
    std::string readEnd;
    std::string writeEnd;
    std::thread reader([&] {
      // The three threads get the numbers round * 3 + 1 to + 3, that is 1 to 3, then 4 to 6 and so
      // on up to 300, so no two share one. The closing thread starts at 10000.
      testing::RandomPause pause(static_cast<unsigned>(round * 3 + 1));
      readEnd = untilClosed([&] {
        char buf[512];
        unsigned int len = sizeof buf;
        // Limits of 1 to 3 ms make the read pass often between waiting, reading and starting
        // again, which gives the close many places to hit.
        c.server->readBytes(buf, len, 1 + pause.below(3));
      });
    });
    std::thread writer([&] {
      testing::RandomPause pause(static_cast<unsigned>(round * 3 + 2));
      const std::vector<char> chunk(4096, 's');
      writeEnd = untilClosed([&] {
        // Sends 1 to 4096 bytes, so the writes differ in size from turn to turn.
        c.server->writeBytes(chunk.data(), 1 + pause.below(static_cast<unsigned>(chunk.size())), 1 + pause.below(3));
      });
    });
    std::thread peer([&] {
      testing::RandomPause pause(static_cast<unsigned>(round * 3 + 3));
      // The client end is not closed by this thread. Its loop ends when the server's close makes
      // one of its own calls fail, and the returned message is not used.
      untilClosed([&] {
        unsigned int len = 64;
        c.client->writeBytesNoBlock("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", len, 0);
        char buf[8192];
        len = sizeof buf;
        // Drains what the server writes. Otherwise the writer would soon face full buffers and do
        // little but time out.
        c.client->readBytes(buf, len, 1);
        pause(50);
      });
    });
    testing::RandomPause pause(static_cast<unsigned>(10000 + round));
    // Less than 3 ms, so that some closes come while the loops are barely under way and others in
    // full flow.
    std::this_thread::sleep_for(std::chrono::microseconds(pause.below(3000)));
    c.server->close("stress");
    // Takes the freed number at once, while reader and writer may still be inside a call on the
    // closed socket.
    testing::ReusedNumbers reused;
    reader.join();
    writer.join();
    peer.join();
    // Both loops must report the local reason. A bare system error would mean that a call had gone
    // on with the descriptor after the close.
    EXPECT_TRUE(endsWith(readEnd, " is closed: Closed locally: stress")) << "round " << round << ": " << readEnd;
    EXPECT_TRUE(endsWith(writeEnd, " is closed: Closed locally: stress")) << "round " << round << ": " << writeEnd;
    // Checked after all three threads are joined, so nothing can touch the number unnoticed.
    EXPECT_EQ(reused.changes(), "") << "round " << round;
  }
}

}  // namespace
}  // namespace com::veloq
