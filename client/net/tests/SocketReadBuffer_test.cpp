#include "net/SocketReadBuffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/AbstractSocket.h"
#include "net/SocketException.h"
#include "net/SocketUtil.h"
#include "net/TCPListeningSocket.h"
#include "net/TCPSocket.h"

namespace com::veloq {
namespace {

// A socket that hands out scripted reads: each read returns at most the next
// scripted piece (what does not fit stays for the next read); with nothing
// scripted it times out. It records the time-out of every read.
class ScriptedSocket : public AbstractSocket {
 public:
  void add(const std::string& piece) { m_pieces.push_back(piece); }

  void readBytes(char* buf, unsigned int& len, unsigned int timeoutMs) override {
    timeouts.push_back(timeoutMs);
    if (stallMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
    if (m_pieces.empty()) {
      if (ended) throw SocketException("ended");
      throw SocketTimeoutException();
    }
    std::string& piece = m_pieces.front();
    len = std::min<unsigned>(len, static_cast<unsigned>(piece.size()));
    std::memcpy(buf, piece.data(), len);
    piece.erase(0, len);
    if (piece.empty()) m_pieces.pop_front();
  }
  // Takes what is scripted without a wait: none is recorded.
  void readBytesNoBlock(char* buf, unsigned int& len) override {
    ++noWaitReads;
    if (m_pieces.empty()) {
      if (ended) throw SocketException("ended");
      len = 0;
      return;
    }
    std::string& piece = m_pieces.front();
    len = std::min<unsigned>(len, static_cast<unsigned>(piece.size()));
    std::memcpy(buf, piece.data(), len);
    piece.erase(0, len);
    if (piece.empty()) m_pieces.pop_front();
  }
  void readBytesAll(char*, unsigned int, unsigned int) override { FAIL(); }
  void writeBytes(const char*, unsigned int, unsigned int) override { FAIL(); }
  void writeBytesNoBlock(const char*, unsigned int&, unsigned int) override { FAIL(); }
  void close(const std::string&) override {}
  unsigned short getRemotePort() override { return 0; }
  std::string getRemoteHost() override { return ""; }
  unsigned short getLocalPort() override { return 0; }
  std::string getLocalHost() override { return ""; }

  std::vector<unsigned> timeouts;
  size_t noWaitReads = 0;
  // Makes every read take this long, so that a deadline passes.
  unsigned stallMs = 0;
  // With nothing scripted, a read meets the peer's end rather than a time-out.
  bool ended = false;

 private:
  std::deque<std::string> m_pieces;
};

template <typename Fn>
std::string failure(Fn fn) {
  try {
    fn();
  } catch (const SocketException& e) {
    return e.what();
  }
  return "";
}

std::string take(SocketReadBuffer& buffer, unsigned n) {
  std::string out(n, '\0');
  buffer.getBytes(n, out.data(), true, 0);
  return out;
}

std::string peekText(SocketReadBuffer& buffer, const char* trigger, unsigned long limit) {
  char* token = buffer.peek(trigger, limit, 0);
  std::string text(token);
  std::free(token);
  return text;
}

TEST(SocketReadBufferTest, RunsInOnePieceAreHandedOutInPlace) {
  ScriptedSocket socket;
  socket.add("abcdefgh");
  SocketReadBuffer buffer(&socket, 16);
  bool mustFree = true;
  const char* run = buffer.getBytes(3, mustFree, 0);
  EXPECT_FALSE(mustFree);
  EXPECT_EQ(std::string(run, 3), "abc");
  char out[3];
  EXPECT_EQ(buffer.getBytes(3, out, true, 0), out);
  EXPECT_EQ(std::string(out, 3), "def");
  EXPECT_EQ(buffer.getAvailable(), 2);
  EXPECT_EQ(buffer.getBytes(0, mustFree, 0), nullptr);
}

TEST(SocketReadBufferTest, RunUpToTheEndIsCopiedNeverInPlace) {
  ScriptedSocket socket;
  socket.add("0123456789abcdef");
  SocketReadBuffer buffer(&socket, 16);
  EXPECT_EQ(take(buffer, 4), "0123");
  bool mustFree = false;
  const char* run = buffer.getBytes(12, mustFree, 0);
  EXPECT_TRUE(mustFree);
  EXPECT_EQ(std::string(run, 12), "456789abcdef");
  std::free(const_cast<char*>(run));

  // The same with a destination: copied there whatever copy says.
  ScriptedSocket again;
  again.add("0123456789abcdef");
  SocketReadBuffer second(&again, 16);
  take(second, 4);
  char out[12];
  EXPECT_EQ(second.getBytes(12, out, false, 0), out);
  EXPECT_EQ(std::string(out, 12), "456789abcdef");
}

TEST(SocketReadBufferTest, WrappingAndOversizedRunsArriveWholeFromTrickles) {
  ScriptedSocket socket;
  std::string data;
  for (int i = 0; i < 100; ++i) data += static_cast<char>('a' + i % 26);
  // Pieces of odd sizes so that fill steps end at arbitrary places.
  for (size_t pos = 0; pos < data.size(); pos += 7) socket.add(data.substr(pos, 7));
  SocketReadBuffer buffer(&socket, 16);
  EXPECT_EQ(take(buffer, 10), data.substr(0, 10));
  bool mustFree = false;
  const char* run = buffer.getBytes(75, mustFree, 0);
  ASSERT_TRUE(mustFree);
  EXPECT_EQ(std::string(run, 75), data.substr(10, 75));
  std::free(const_cast<char*>(run));
  EXPECT_EQ(take(buffer, 15), data.substr(85));
}

TEST(SocketReadBufferTest, LyingLengthFailsWithoutHoldingAnAnnouncedBlock) {
  // A peer announces 128 MiB and sends 20 bytes: the call times out rather
  // than allocating the whole run first, and the block is freed.
  ScriptedSocket socket;
  socket.add(std::string(20, 'x'));
  SocketReadBuffer buffer(&socket, 8);
  bool mustFree = false;
  EXPECT_EQ(failure([&] { buffer.getBytes(128u << 20, mustFree, 0); }), "Timeout");
  EXPECT_FALSE(mustFree);
}

TEST(SocketReadBufferTest, TimeoutBoundsTheWholeCall) {
  // Each read is given what is left of the call's time, never more.
  ScriptedSocket socket;
  for (int i = 0; i < 40; ++i) socket.add("x");
  SocketReadBuffer buffer(&socket, 8);
  bool mustFree = false;
  std::free(const_cast<char*>(buffer.getBytes(20, mustFree, 60000)));
  ASSERT_GE(socket.timeouts.size(), 20u);
  for (size_t i = 0; i < socket.timeouts.size(); ++i) {
    EXPECT_LE(socket.timeouts[i], 60000u);
    EXPECT_GT(socket.timeouts[i], 0u);
    if (i > 0) {
      EXPECT_LE(socket.timeouts[i], socket.timeouts[i - 1]);
    }
  }

  // No limit: every read is unlimited too.
  ScriptedSocket unlimited;
  for (int i = 0; i < 10; ++i) unlimited.add("y");
  SocketReadBuffer second(&unlimited, 4);
  EXPECT_EQ(take(second, 10), std::string(10, 'y'));
  for (unsigned t : unlimited.timeouts) EXPECT_EQ(t, 0u);

  // A peer that trickles slower than the deadline: once the time is used up
  // the call fails without another read, although bytes keep coming.
  ScriptedSocket slow;
  for (int i = 0; i < 10; ++i) slow.add("z");
  slow.stallMs = 5;
  SocketReadBuffer third(&slow, 4);
  char out[10];
  EXPECT_EQ(failure([&] { third.getBytes(10, out, true, 2); }), "Timeout");
  EXPECT_EQ(slow.timeouts.size(), 1u);
}

TEST(SocketReadBufferTest, PeekConsumesNothing) {
  ScriptedSocket socket;
  socket.add("GET");
  socket.add(" /index");
  SocketReadBuffer buffer(&socket, 64);
  EXPECT_EQ(peekText(buffer, " ", 64), "GET");
  EXPECT_EQ(take(buffer, 4), "GET ");

  ScriptedSocket first;
  first.add(" x");
  SocketReadBuffer blank(&first, 64);
  EXPECT_EQ(peekText(blank, " ", 64), "");
  EXPECT_EQ(blank.getAvailable(), 2);
}

TEST(SocketReadBufferTest, PeekFailures) {
  const std::string dump16 =
      "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50    ABCDEFGHIJKLMNOP";
  struct Case {
    std::string input;
    unsigned bufferSize;
    unsigned long limit;
    std::string expected;
  };
  const Case cases[] = {
      {std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ") + std::string(39, 'z') + " ", 256, 64,
       "Unable to find trigger character within limit. First 16 bytes: " + dump16},
      {"ABCDEFGHIJKLMNOPQRST", 20, 64,
       "Unable to find trigger character within buffer. First 16 bytes: " + dump16},
      {"AB", 64, 64,
       "Unable to find trigger character within timeout. Read bytes: 41 42 " + std::string(14 * 3 + 3, ' ') +
           "AB" + std::string(14, ' ')},
      {"", 64, 64, "Unable to find trigger character within timeout. No bytes were read."},
      {"A ", 64, 0, "Unable to find trigger character within limit. First 16 bytes: " + std::string(16 * 3 + 3 + 16, ' ')},
  };
  for (const Case& c : cases) {
    ScriptedSocket socket;
    if (!c.input.empty()) socket.add(c.input);
    SocketReadBuffer buffer(&socket, c.bufferSize);
    EXPECT_EQ(failure([&] { std::free(buffer.peek(" ", c.limit, 10)); }), c.expected) << c.input;
    EXPECT_EQ(buffer.getAvailable(), static_cast<int>(c.input.size()));
  }
}

TEST(SocketReadBufferTest, PeekStopsAtTheFirstOfSeveralTriggers) {
  ScriptedSocket socket;
  socket.add("GET\r\n");
  SocketReadBuffer buffer(&socket, 64);
  EXPECT_EQ(peekText(buffer, " \r\n", 64), "GET");
  EXPECT_EQ(peekText(buffer, "\n", 64), "GET\r");
  EXPECT_EQ(buffer.getAvailable(), 5);
}

TEST(SocketReadBufferTest, PeekScansTheBytesOfTheReadThatFilledTheBuffer) {
  ScriptedSocket socket;
  socket.add("abc");
  socket.add("de f");
  SocketReadBuffer buffer(&socket, 7);
  EXPECT_EQ(peekText(buffer, " ", 64), "abcde");
}

TEST(SocketReadBufferTest, CRLFLines) {
  struct Case {
    std::vector<std::string> pieces;
    unsigned maxLength;
    std::string expected;  // the line, or the failure
    int leftOver;
  };
  const Case cases[] = {
      {{"abc\r\n"}, 100, "abc", 0},
      {{"a\rb\r\nrest"}, 100, "a\rb", 3},
      {{"a\nb\r", "\n"}, 100, "a\nb", 0},
      {{"abc\r\n"}, 3, "Line length limit exceeded", -1},
      {{"ab\r\n"}, 3, "ab", 0},
      {{"ab\r\n"}, 0, "Line length limit exceeded", -1},
  };
  for (const Case& c : cases) {
    ScriptedSocket socket;
    for (const std::string& p : c.pieces) socket.add(p);
    SocketReadBuffer buffer(&socket, 8);
    std::string got;
    std::string error = failure([&] { got = buffer.getCRLFLine(c.maxLength, 0); });
    if (c.leftOver < 0) {
      EXPECT_EQ(error, c.expected);
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(got, c.expected);
      EXPECT_EQ(buffer.getAvailable(), c.leftOver);
    }
  }
}

// holdsLine is true exactly when getLine returns without reading: at its
// LF, or once more bytes than a line of maxLength may hold, or a full
// buffer, are there.
TEST(SocketReadBufferTest, HoldsLineWhenGetLineNeedsNoRead) {
  struct Case {
    std::string buffered;
    unsigned maxLength;
    bool holds;
  };
  const Case cases[] = {
      {"", 10, false},          {"abc", 10, false},         {"abc\r", 10, false},   {"abc\r\n", 10, true},
      {"abc\n", 10, true},      {"abcd", 2, true},          {"abc", 2, false},      {"ab\r", 2, false},
      {"\r\n", 0, true},        {"x", 0, false},            {"xy", 0, true},        {"abcdefgh", 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffered + " / " + std::to_string(c.maxLength));
    ScriptedSocket socket;
    if (!c.buffered.empty()) socket.add(c.buffered);
    // Eight bytes: the last case fills it.
    SocketReadBuffer buffer(&socket, 8);
    if (!c.buffered.empty()) buffer.doRead(0);
    EXPECT_EQ(buffer.holdsLine(c.maxLength), c.holds);
    if (!c.holds || c.buffered.size() == 8) continue;
    const size_t reads = socket.timeouts.size();
    SocketReadBuffer::LineEnd end;
    buffer.getLine(c.maxLength, WaitLimit(0), end);
    EXPECT_EQ(socket.timeouts.size(), reads) << "getLine read from the socket";
  }
}

// takeArrived takes what has come and returns when nothing more has; the
// peer's end fails only a call that took nothing, so that what came before
// it is read first.
TEST(SocketReadBufferTest, TakeArrivedTakesWhatCameAndMeetsTheEndAfterIt) {
  ScriptedSocket socket;
  socket.add("abc");
  socket.add("de");
  SocketReadBuffer buffer(&socket, 64);
  buffer.takeArrived();
  EXPECT_EQ(take(buffer, 5), "abcde");
  buffer.takeArrived();
  EXPECT_EQ(buffer.getAvailable(), 0);
  socket.add("fg");
  socket.ended = true;
  buffer.takeArrived();
  EXPECT_EQ(take(buffer, 2), "fg");
  EXPECT_EQ(failure([&] { buffer.takeArrived(); }), "ended");
  // Nothing of it waited: a timed read waits a clock tick of the system
  // (4 ms at 250 Hz) even for a millisecond, which every request that was
  // whole at once would wait for nothing before its answer.
  EXPECT_TRUE(socket.timeouts.empty()) << socket.timeouts.size() << " timed reads";
  EXPECT_GE(socket.noWaitReads, 5u);
}

TEST(SocketReadBufferTest, PushBack) {
  ScriptedSocket socket;
  socket.add("abcdefgh");
  SocketReadBuffer buffer(&socket, 8);
  EXPECT_EQ(take(buffer, 2), "ab");
  buffer.pushBack('Z');
  EXPECT_EQ(take(buffer, 3), "Zcd");

  // Right after the read position wrapped, the byte goes at the last place
  // of the storage and comes out first.
  ScriptedSocket wrap;
  wrap.add("01234567");
  wrap.add("89");
  SocketReadBuffer ring(&wrap, 8);
  EXPECT_EQ(take(ring, 8), "01234567");
  ring.doRead(0);
  ring.pushBack('!');
  EXPECT_EQ(take(ring, 3), "!89");

  ScriptedSocket full;
  full.add("0123");
  SocketReadBuffer filled(&full, 4);
  filled.doRead(0);
  EXPECT_EQ(failure([&] { filled.pushBack('x'); }), "Buffer full in pushBack");
}

TEST(SocketReadBufferTest, DumpBytesLine) {
  ScriptedSocket socket;
  socket.add("Hi\x01");
  SocketReadBuffer buffer(&socket, 8);
  buffer.doRead(0);
  char* line = buffer.dumpBytesLine(100);
  EXPECT_EQ(std::string(line), "48 69 01 " + std::string(13 * 3 + 3, ' ') + "Hi." + std::string(13, ' '));
  std::free(line);
  EXPECT_EQ(buffer.getAvailable(), 3);
}

TEST(SocketReadBufferTest, LongRunOverLoopbackArrivesWholeAndInOrder) {
  TCPListeningSocket listener(0);
  std::unique_ptr<TCPSocket> client;
  std::thread connector([&] { client.reset(new TCPSocket("127.0.0.1", listener.getPort(), 10000)); });
  std::unique_ptr<TCPSocket> server(listener.accept());
  connector.join();
  std::vector<char> data(300000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 251);
  std::thread writer([&] { client->writeBytes(data.data(), static_cast<unsigned>(data.size()), 10000); });
  SocketReadBuffer buffer(server.get(), 131072);
  EXPECT_EQ(take(buffer, 100), std::string(data.data(), 100));
  bool mustFree = false;
  const char* run = buffer.getBytes(static_cast<unsigned>(data.size() - 100), mustFree, 10000);
  writer.join();
  ASSERT_TRUE(mustFree);
  EXPECT_EQ(std::memcmp(run, data.data() + 100, data.size() - 100), 0);
  std::free(const_cast<char*>(run));
}

}  // namespace
}  // namespace com::veloq
