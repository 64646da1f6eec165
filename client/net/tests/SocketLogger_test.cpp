/*
 * Checks the text that logByteBuf and socketLog leave in a captured process log: a header line,
 * then hex dump rows, and nothing from the dump once the threshold is DEBUG.
 */
#include "net/SocketLogger.h"

#include <gtest/gtest.h>

#include <string>

#include "SocketTestLog.h"
#include "logging/ProcessLogger.h"

namespace com::veloq {
namespace {

TEST(SocketLoggerTest, SixteenBytesGiveTwoDumpLines) {
  testing::CapturingLogger& log = testing::processLogCapture();
  logByteBuf("read", "0123456789abcdef", 16, 7);
  // A length that is an exact multiple of 16 still gets a closing row, blank here: 16 cells of 3
  // characters make the 48 spaces.
  std::string expected = std::string("TRACE TCPSocket has read 16 bytes on FD 7\n") + "0000:   " +
                         "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 " + "   " + "0123456789abcdef\n" +
                         "0010:   " + std::string(48, ' ') + "   " + std::string(16, ' ') + "\n";
  // back() on an empty vector is undefined, hence the check.
  EXPECT_TRUE(log.contains(expected)) << (log.lines().empty() ? "" : log.lines().back());
}

TEST(SocketLoggerTest, UnprintableBytesShowAsDots) {
  testing::CapturingLogger& log = testing::processLogCapture();
  logByteBuf("written", "a\x01\xff", 3, 3);
  // The 13 absent bytes pad the hex part by 13 * 3 = 39 spaces and the text part by 13.
  std::string expected = std::string("TRACE TCPSocket has written 3 bytes on FD 3\n") + "0000:   61 01 ff " +
                         std::string(39, ' ') + "   " + "a.." + std::string(13, ' ') + "\n";
  EXPECT_TRUE(log.contains(expected)) << (log.lines().empty() ? "" : log.lines().back());
}

TEST(SocketLoggerTest, NothingBelowTrace) {
  testing::CapturingLogger& log = testing::processLogCapture();
  logging::TreeLoggingService* node = transport::logger->findLogger("veloq.socket");
  node->lock().writeLock(0);
  node->setThresholdLocked(logging::LoggingService::DEBUG);
  node->lock().writeUnlock();
  logByteBuf("read", "abc", 3, 1);
  socketLog(logging::LoggingService::DEBUG, "still %s", "here");
  // The node outlives this test, so a threshold left set would silence trace output for later
  // tests in the process.
  node->lock().writeLock(0);
  node->unsetThresholdLocked();
  node->lock().writeUnlock();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"DEBUG still here"});
}

}  // namespace
}  // namespace com::veloq
