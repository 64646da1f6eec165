/*
 * Runs the socket functions over real TCP connections on the local machine. The fixture sets up a
 * listener, a connected client and the accepted server side; its tests send at one end, receive at
 * the other, and compare both the bytes and the error text. Error strings go through result, which
 * copies and frees them, so an empty text stands for success. A test that closes one of the
 * fixture's descriptors early sets the member to -1, which keeps TearDown from closing the number
 * twice. Failures that need no connected pair are tested outside the fixture with sockets of their
 * own.
 */
#include "vqcommon/vq_socket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "vqcommon/vq_logger.h"
#include "vqcommon/vq_memory.h"

namespace {

// The error text of a call, released; "" for success.
std::string result(char* error) {
  // Null has to become "" first, because building a std::string from a null pointer is undefined.
  // The copy is complete before the text is released.
  std::string text = error != nullptr ? error : "";
  vq_free(error);
  return text;
}

// Sockets here are mostly opened on port 0, so the number in use must be read back from the
// socket. The field is in network byte order: bytes 0x1F 0x90 give 8080.
int boundPort(int sock) {
  struct sockaddr_in address {};
  socklen_t length = sizeof address;
  EXPECT_EQ(getsockname(sock, reinterpret_cast<struct sockaddr*>(&address), &length), 0);
  return ntohs(address.sin_port);
}

// Reads the descriptor flags without changing anything; the call fails for a number that is not
// open.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Returns whatever was gathered even when the read fails, which lets a test check a partial line
// together with its error.
std::string readLine(int sock, std::string* error = nullptr) {
  CStringBuffer line;
  vq_strbufInit(&line, 0);
  std::string text = result(vq_socketReadLine(sock, &line));
  if (error != nullptr) *error = text;
  // Built from the stored size, not up to a terminator, and before the buffer is destroyed.
  std::string received(vq_strbufGetString(&line), vq_strbufGetSize(&line));
  vq_strbufDestroy(&line, true);
  return received;
}

// A listening socket on a port the system chose, a client connected to it
// and the accepted server side.
class SocketTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vq_socketInit(), 0);
    ASSERT_EQ(result(vq_createListeningSocket(0, &listener_)), "");
    port_ = boundPort(listener_);
    // Connecting before accepting works on one thread because the new socket already listens: the
    // kernel completes the handshake and queues the connection.
    ASSERT_EQ(result(vq_socketConnect("127.0.0.1", port_, &client_)), "");
    ASSERT_EQ(result(vq_socketAccept(listener_, &server_)), "");
  }
  void TearDown() override {
    // A member still at -1 was never opened, because an assertion ended SetUp early, or was closed
    // by the test.
    for (int fd : {server_, client_, listener_}) {
      if (fd >= 0) vq_socketClose(fd);
    }
    vq_socketCleanup();
  }
  void closeClient() {
    EXPECT_EQ(vq_socketClose(client_), 0);
    client_ = -1;
  }
  // Makes reads on the server side give up after a moment instead of 10 s.
  void shortenReceiveTimeout() {
    // Zero seconds and 50000 microseconds, so 50 ms.
    struct timeval timeout {
      0, 50000
    };
    ASSERT_EQ(setsockopt(server_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
  }

  int listener_ = -1;
  int port_ = 0;
  int client_ = -1;
  int server_ = -1;
};

TEST_F(SocketTest, LinesDropCarriageReturns) {
  ASSERT_EQ(result(vq_socketWrite(client_, "abc\r\ndef\n\nlast")), "");
  EXPECT_EQ(readLine(server_), "abc");
  EXPECT_EQ(readLine(server_), "def");
  // The two newlines in a row enclose an empty line. The read below then finds "last" untouched,
  // so just one newline was consumed here.
  EXPECT_EQ(readLine(server_), "");
  // What follows a line stays in the socket for the next read.
  char rest[16] = {};
  // Goes in as the capacity and comes back as the number of bytes received, here 4.
  unsigned size = sizeof rest;
  ASSERT_EQ(result(vq_socketReadBuffer(server_, &size, rest)), "");
  EXPECT_EQ(std::string(rest, size), "last");

  // A line is appended to what the buffer already holds.
  CStringBuffer line;
  vq_strbufInit(&line, 0);
  vq_strbufAppendString(&line, "first ");
  ASSERT_EQ(result(vq_socketWrite(server_, "second\n")), "");
  EXPECT_EQ(result(vq_socketReadLine(client_, &line)), "");
  EXPECT_STREQ(vq_strbufGetString(&line), "first second");
  vq_strbufDestroy(&line, true);
}

// However the peer's sends split the stream (inside a line, between a
// carriage return and its newline, across the reader's 4096-byte look-ahead),
// every line comes back whole, and a last line cut off by the peer closing
// comes back with the loss reported.
TEST_F(SocketTest, LinesSurviveAnySplitOfTheStream) {
  // The fixed seed repeats the same lines on each run. The generator passes to the sender thread
  // later; this thread no longer uses it then.
  std::mt19937 random(20261217);
  std::string stream;
  std::vector<std::string> lines;
  for (int i = 0; i < 60; ++i) {
    // About a third of the lines get 4090 to 4101 characters, so their ends fall on either side of
    // 4096; the others have 0 to 39.
    size_t length = random() % 3 == 0 ? 4090 + random() % 12 : random() % 40;
    std::string line;
    for (size_t k = 0; k < length; ++k) line += static_cast<char>(random() % 4 == 0 ? '\r' : 'a' + random() % 26);
    stream += line + (random() % 2 != 0 ? "\r\n" : "\n");
    // Carriage returns vanish wherever they stand, not just before the newline: "a\rb\r\n" is
    // expected back as "ab".
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    lines.push_back(line);
  }
  stream += "cut\roff";
  // Sending on a second thread lets the reads meet a stream that is still being written.
  std::thread sender([&] {
    for (size_t at = 0; at < stream.size();) {
      size_t piece = std::min<size_t>(stream.size() - at, 1 + random() % 5000);
      EXPECT_EQ(result(vq_socketWriteBuffer(client_, static_cast<unsigned>(piece), stream.data() + at)), "");
      at += piece;
      // Now and then the reader gets time to catch up and finds just part of a line.
      if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    closeClient();
  });
  std::string error;
  size_t matched = 0;
  while (matched < lines.size() && readLine(server_, &error) == lines[matched] && error.empty()) ++matched;
  EXPECT_EQ(matched, lines.size()) << error;
  // After a mismatch the next read would return some middle line, so the cut-off tail is checked
  // only if the lines before it matched.
  if (matched == lines.size()) {
    EXPECT_EQ(readLine(server_, &error), "cutoff");
    EXPECT_EQ(error, "Network connection lost.");
  }
  vq_socketClose(server_);  // a sender still writing fails instead of waiting
  server_ = -1;
  sender.join();
}

TEST_F(SocketTest, ReadBuffer) {
  // The zero byte and the newline must travel like other bytes.
  const char data[] = {'x', '\0', 'y', '\n'};
  ASSERT_EQ(result(vq_socketWriteBuffer(client_, sizeof data, data)), "");
  EXPECT_EQ(result(vq_socketWriteBuffer(client_, 0, nullptr)), "");
  EXPECT_EQ(result(vq_socketWrite(client_, nullptr)), "");
  char received[16] = {};
  // A capacity of 2 takes 'x' and the zero byte; 'y' and the newline wait for the next read.
  // Getting just those two also shows that the empty writes sent nothing.
  unsigned size = 2;
  ASSERT_EQ(result(vq_socketReadBuffer(server_, &size, received)), "");
  EXPECT_EQ(size, 2u);
  size = sizeof received;
  ASSERT_EQ(result(vq_socketReadBuffer(server_, &size, received + 2)), "");
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(std::string(received, 4), std::string(data, 4));

  // Nothing asked, nothing received: not mistaken for a closed peer.
  size = 0;
  EXPECT_EQ(result(vq_socketReadBuffer(server_, &size, received)), "");
  EXPECT_EQ(size, 0u);
}

TEST_F(SocketTest, PeerClosed) {
  ASSERT_EQ(result(vq_socketWrite(client_, "partial")), "");
  closeClient();
  std::string error;
  EXPECT_EQ(readLine(server_, &error), "partial");
  EXPECT_EQ(error, "Network connection lost.");

  // With nothing left to deliver, the end of the stream is an error and not a success of size 0.
  char buffer[8];
  unsigned size = sizeof buffer;
  EXPECT_EQ(result(vq_socketReadBuffer(server_, &size, buffer)), "Network connection lost.");
}

// Writing to a peer that has gone gives an error text; no SIGPIPE ends the
// process.
TEST_F(SocketTest, WriteToClosedPeer) {
  closeClient();
  std::string chunk(64 * 1024, 'z');
  std::string error;
  // The first write can still succeed, as the kernel merely queues the data. Once the closed peer
  // has answered with a reset, a later write fails, and timing decides which of the two texts
  // appears.
  for (int i = 0; i < 100 && error.empty(); ++i) error = result(vq_socketWrite(server_, chunk.c_str()));
  EXPECT_THAT(error, testing::AnyOf("Broken pipe", "Connection reset by peer"));
}

// A send larger than the socket buffers completes through partial sends.
TEST_F(SocketTest, LargeWriteArrivesWhole) {
  std::string data(8 * 1024 * 1024, '\0');
  // The low byte of i * 7 repeats every 256 bytes; adding i / 4096 shifts it per block, so a lost
  // or swapped neighbouring block shows. Byte 0 is 0, byte 4096 is 1.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  std::string received;
  // Without a concurrent reader the write would block as soon as the socket buffers were full.
  std::thread reader([&] {
    char buffer[65536];
    while (received.size() < data.size()) {
      unsigned size = sizeof buffer;
      if (!result(vq_socketReadBuffer(server_, &size, buffer)).empty()) return;
      received.append(buffer, size);
    }
  });
  EXPECT_EQ(result(vq_socketWriteBuffer(client_, static_cast<unsigned>(data.size()), data.data())), "");
  reader.join();
  EXPECT_TRUE(received == data);
}

// A peer that never sends a newline cannot make the line grow without bound.
TEST_F(SocketTest, LineLengthIsCapped) {
  // The limit is inclusive: this length passes, one character more fails and returns the first
  // VQ_SOCKET_MAX_LINE characters with the error.
  std::string longest(VQ_SOCKET_MAX_LINE, 'a');
  std::string tooLong(VQ_SOCKET_MAX_LINE + 1, 'b');
  std::thread sender([&] {
    EXPECT_EQ(result(vq_socketWrite(client_, (longest + "\n").c_str())), "");
    EXPECT_EQ(result(vq_socketWrite(client_, tooLong.c_str())), "");
  });
  std::string error;
  EXPECT_TRUE(readLine(server_, &error) == longest);
  EXPECT_EQ(error, "");
  std::string cut = readLine(server_, &error);
  EXPECT_EQ(error, "Line longer than 1048576 bytes.");
  EXPECT_EQ(cut.size(), VQ_SOCKET_MAX_LINE);
  sender.join();
}

TEST_F(SocketTest, AcceptedSocketTimesOut) {
  for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
    struct timeval timeout {};
    socklen_t length = sizeof timeout;
    ASSERT_EQ(getsockopt(server_, SOL_SOCKET, option, &timeout, &length), 0);
    EXPECT_EQ(timeout.tv_sec, 10);
    EXPECT_EQ(timeout.tv_usec, 0);
  }
  // The option replaces the 10 seconds just checked, so the two reads below wait 50 ms each.
  shortenReceiveTimeout();
  std::string error;
  readLine(server_, &error);
  EXPECT_EQ(error, "Resource temporarily unavailable");
  char buffer[8];
  unsigned size = sizeof buffer;
  EXPECT_EQ(result(vq_socketReadBuffer(server_, &size, buffer)), "Resource temporarily unavailable");
}

TEST_F(SocketTest, ConnectByAddressOrName) {
  // A null host must reach the local listener too. The cast gives the list a single element type,
  // which a bare nullptr would prevent.
  for (const char* host : {static_cast<const char*>(nullptr), "127.0.0.1", "localhost"}) {
    int sock = -1;
    ASSERT_EQ(result(vq_socketConnect(host, port_, &sock)), "") << (host ? host : "null");
    int accepted = -1;
    ASSERT_EQ(result(vq_socketAccept(listener_, &accepted)), "");
    ASSERT_EQ(result(vq_socketWrite(sock, "hi\n")), "");
    EXPECT_EQ(readLine(accepted), "hi");
    vq_socketClose(accepted);
    vq_socketClose(sock);
  }
}

TEST(Socket, ConnectFailures) {
  // A port the system just handed out and that is closed again, so a connection to it is refused.
  int closedPort;
  {
    int sock = -1;
    ASSERT_EQ(result(vq_createListeningSocket(0, &sock)), "");
    closedPort = boundPort(sock);
    vq_socketClose(sock);
  }
  // Ports 65536 and -1 lie just outside 0 to 65535; cut to 16 bits they would turn into 0 and
  // 65535. The top-level name "invalid" is reserved and does not resolve.
  struct Case {
    const char* host;
    int port;
    const char* error;
  } cases[] = {
      {"127.0.0.1", closedPort, "Failed to connect to host."},
      {"127.0.0.1", 65536, "Failed to connect to host."},
      {"127.0.0.1", -1, "Failed to connect to host."},
      {"nonexistent.invalid", 80, "Failed to resolve hostname."},
      {"256.1.1.1", 80, "Failed to resolve hostname."},
  };
  for (const Case& c : cases) {
    // No descriptor is negative, so an unchanged -7 proves that a failed call leaves the output
    // alone.
    int sock = -7;
    EXPECT_EQ(result(vq_socketConnect(c.host, c.port, &sock)), c.error) << c.host << ":" << c.port;
    EXPECT_EQ(sock, -7);
  }
}

TEST(Socket, RefusedConnectionLoggedAtDebug) {
  // The process id keeps test runs going on at the same time from sharing a log.
  std::filesystem::path file =
      std::filesystem::path(testing::TempDir()) / ("socket_test_" + std::to_string(getpid()) + ".log");
  ASSERT_EQ(VQ_LogSetup(VQ_LOGLEVEL_DEBUG, file.c_str(), true, true), 0);
  int port;
  {
    int sock = -1;
    ASSERT_EQ(result(vq_createListeningSocket(0, &sock)), "");
    port = boundPort(sock);
    vq_socketClose(sock);
  }
  int sock = -1;
  EXPECT_EQ(result(vq_socketConnect(nullptr, port, &sock)), "Failed to connect to host.");
  // Logging leaves the file before it is read and removed, so later tests do not log into it.
  VQ_LogSetup(VQ_LOGLEVEL_INFO, "stderr", false, true);
  std::stringstream contents;
  contents << std::ifstream(file).rdbuf();
  EXPECT_THAT(contents.str(), testing::ContainsRegex("DEBUG \\[[0-9]+\\] - connect: Connection refused\n"));
  std::filesystem::remove(file);
}

TEST(Socket, ListenFailures) {
  int first = -1;
  ASSERT_EQ(result(vq_createListeningSocket(0, &first)), "");
  int second = -7;
  // SO_REUSEADDR does not let two sockets listen on one port.
  EXPECT_EQ(result(vq_createListeningSocket(boundPort(first), &second)), "Failed to bind listening socket.");
  // Beyond 65535; cut to 16 bits it would be the valid port 4464.
  EXPECT_EQ(result(vq_createListeningSocket(70000, &second)), "Failed to bind listening socket.");
  EXPECT_EQ(second, -7);
  vq_socketClose(first);
}

TEST(Socket, AcceptFailures) {
  // A descriptor that cannot listen gives an error but stays the caller's, open.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  int sock = -7;
  EXPECT_EQ(result(vq_socketAccept(pipeFds[0], &sock)), "Failed to listen on listening socket.");
  EXPECT_TRUE(isOpen(pipeFds[0]));
  close(pipeFds[0]);
  close(pipeFds[1]);

  int listener = -1;
  ASSERT_EQ(result(vq_createListeningSocket(0, &listener)), "");
  // With no client waiting, a non-blocking accept fails at once instead of waiting for one.
  ASSERT_EQ(fcntl(listener, F_SETFL, O_NONBLOCK), 0);
  EXPECT_EQ(result(vq_socketAccept(listener, &sock)), "The accept() call failed");
  EXPECT_EQ(sock, -7);
  EXPECT_TRUE(isOpen(listener));
  vq_socketClose(listener);
}

}  // namespace
