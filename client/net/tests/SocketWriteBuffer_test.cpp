/*
 * Checks when SocketWriteBuffer hands bytes to its socket and how it groups them. The socket here
 * is a recorder that keeps every successful write as a string of its own, so comparing the list
 * checks the order of the bytes and the borders between writes at once. Capacities of 4 and 8
 * bytes bring the limits within reach of short literals.
 */
#include "net/SocketWriteBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/AbstractSocket.h"
#include "net/SocketException.h"

namespace com::veloq {
namespace {

// A socket that records each write as one entry.
class RecordingSocket : public AbstractSocket {
 public:
  // Reads and non-blocking writes fail the test, which pins the buffer to the plain writeBytes().
  void readBytes(char*, unsigned int&, unsigned int) override { FAIL(); }
  void readBytesNoBlock(char*, unsigned int&) override { FAIL(); }
  void readBytesAll(char*, unsigned int, unsigned int) override { FAIL(); }
  void writeBytes(const char* data, unsigned int len, unsigned int timeoutMs) override {
    // The buffer has no time limit of its own to pass on, so 0 is expected with every write.
    EXPECT_EQ(timeoutMs, 0u);
    // Throws before recording, so a failed write leaves no entry.
    if (failWrites) throw SocketException("closed");
    writes.emplace_back(data, len);
  }
  void writeBytesNoBlock(const char*, unsigned int&, unsigned int) override { FAIL(); }
  void close(const std::string&) override {}
  unsigned short getRemotePort() override { return 0; }
  std::string getRemoteHost() override { return ""; }
  unsigned short getLocalPort() override { return 0; }
  std::string getLocalHost() override { return ""; }

  std::vector<std::string> writes;
  bool failWrites = false;
};

TEST(SocketWriteBufferTest, SmallWritesGoOutTogether) {
  RecordingSocket socket;
  SocketWriteBuffer buffer(&socket, 8);
  buffer.putBytes("ab", 2);
  buffer.putBytes("cd", 2);
  // Empty data is accepted and causes no write.
  buffer.putBytes("", 0);
  EXPECT_TRUE(socket.writes.empty());
  // A value that can't be right, to show that the call sets the length.
  unsigned length = 99;
  const char* pending = buffer.getBufferToWrite(length);
  EXPECT_EQ(std::string(pending, length), "abcd");
  buffer.flush();
  EXPECT_EQ(socket.writes, std::vector<std::string>{"abcd"});
  EXPECT_EQ(buffer.getBufferToWrite(length), nullptr);
  EXPECT_EQ(length, 0u);
  // Flushing an empty buffer must not send an empty write, so the count stays at 1.
  buffer.flush();
  EXPECT_EQ(socket.writes.size(), 1u);
}

TEST(SocketWriteBufferTest, FillingTheFreeSpaceWritesAtOnce) {
  RecordingSocket socket;
  SocketWriteBuffer buffer(&socket, 8);
  buffer.putBytes("abc", 3);
  // 3 + 5 fills the 8 bytes exactly, and the write happens without a flush.
  buffer.putBytes("defgh", 5);
  EXPECT_EQ(socket.writes, std::vector<std::string>{"abcdefgh"});
  unsigned length;
  EXPECT_EQ(buffer.getBufferToWrite(length), nullptr);
}

TEST(SocketWriteBufferTest, DataThatDoesNotFitFlushesFirstAndLargeDataBypasses) {
  RecordingSocket socket;
  SocketWriteBuffer buffer(&socket, 8);
  buffer.putBytes("abcde", 5);
  // 5 + 4 would exceed 8, so the five waiting bytes go out first and the four new ones wait in
  // their place.
  buffer.putBytes("1234", 4);
  EXPECT_EQ(socket.writes, std::vector<std::string>{"abcde"});
  // Ten bytes can never fit in 8. The waiting "1234" has to leave before them to keep the order,
  // then they go out in one write.
  buffer.putBytes("0123456789", 10);
  EXPECT_EQ(socket.writes, (std::vector<std::string>{"abcde", "1234", "0123456789"}));
  unsigned length;
  EXPECT_EQ(buffer.getBufferToWrite(length), nullptr);
}

TEST(SocketWriteBufferTest, CRLFLines) {
  RecordingSocket socket;
  SocketWriteBuffer buffer(&socket, 4);
  // "HTTP" fills the 4 bytes and goes out at once, leaving its line end waiting. The null line
  // adds just another line end, and 2 + 2 fills the buffer again, hence the second entry.
  buffer.putCRLFLine("HTTP");
  buffer.putCRLFLine(nullptr);
  buffer.flush();
  EXPECT_EQ(socket.writes, (std::vector<std::string>{"HTTP", "\r\n\r\n"}));
}

TEST(SocketWriteBufferTest, ResetForgetsBytesWrittenElsewhere) {
  RecordingSocket socket;
  SocketWriteBuffer buffer(&socket, 8);
  buffer.putBytes("abc", 3);
  // Drops "abc" without writing it, so "x" goes out alone.
  buffer.reset();
  buffer.putBytes("x", 1);
  buffer.flush();
  EXPECT_EQ(socket.writes, std::vector<std::string>{"x"});
}

TEST(SocketWriteBufferTest, FailedWritePassesTheSocketExceptionThrough) {
  RecordingSocket socket;
  SocketWriteBuffer buffer(&socket, 8);
  buffer.putBytes("abc", 3);
  socket.failWrites = true;
  EXPECT_THROW(buffer.flush(), SocketException);
  EXPECT_THROW(buffer.putBytes("0123456789", 10), SocketException);
}

}  // namespace
}  // namespace com::veloq
