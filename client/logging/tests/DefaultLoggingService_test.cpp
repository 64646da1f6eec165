/*
 * Tests DefaultLoggingService from the outside: a service is given a log name and a threshold,
 * messages go in, and the resulting file, captured standard error or exit code is checked. The
 * first tests cover format, thresholds, long messages and multi-line messages. Later ones cover
 * what services share, such as one descriptor per file and the registry that reopenAll walks, and
 * then moving, reopening and rotating the log. The last ones hand in descriptors with setFD to
 * provoke failed writes, a full disk and a full pipe. Lines are read back through readLines,
 * headerOf and messageOf, with the level column at offset 24.
 */
#include "logging/DefaultLoggingService.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogTestFiles.h"
#include "logging/LogRecorder.h"
#include "logging/LogfileName.h"

namespace com::veloq::logging {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Asks only for the descriptor flags, which changes nothing and fails once the descriptor is
// closed.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

LogfileName named(const std::string& path) { return LogfileName(path, true); }

class DefaultLoggingServiceTest : public testing::Test {
 protected:
  LogTestFiles files;
};

// Pairs a level with the five characters its column must show. Names of four letters carry a blank
// at the end.
struct LevelCase {
  int level;
  const char* column;
};

TEST_F(DefaultLoggingServiceTest, EveryLevelWritesOneLineOfTheLogFormat) {
  const LevelCase cases[] = {{LoggingService::FORCE, "#####"}, {LoggingService::CRIT, "CRIT "},
                             {LoggingService::FATAL, "FATAL"}, {LoggingService::ERROR, "ERROR"},
                             {LoggingService::WARN, "WARN "},  {LoggingService::INFO, "INFO "},
                             {LoggingService::DEBUG, "DEBUG"}, {LoggingService::TRACE, "TRACE"}};
  const std::string file = files.path("levels.log");
  // TRACE is the most detailed level, so every case passes the threshold and line i of the file
  // belongs to case i.
  DefaultLoggingService service(named(file), "main", LoggingService::TRACE, false, false);
  for (const LevelCase& c : cases) EXPECT_TRUE(service.logItem(c.level, "message %d of %s", c.level, "levels"));

  std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // The pattern must match the whole line, so stray text before or after the regular format
    // fails as well.
    EXPECT_TRUE(std::regex_match(lines[i], logLinePattern()));
    EXPECT_EQ(lines[i].substr(24, 5), cases[i].column);
    EXPECT_EQ(messageOf(lines[i]), "message " + std::to_string(cases[i].level) + " of levels");
  }
}

TEST_F(DefaultLoggingServiceTest, NamedLineCarriesThreadIdAndName) {
  const std::string file = files.path("named.log");
  DefaultLoggingService service(named(file), "main", LoggingService::ERROR, false, false);
  // Written although INFO is above the threshold.
  EXPECT_TRUE(service.logItemNamed(LoggingService::INFO, "worker-1", "started"));
  std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), 1u);
  // The two blanks after INFO are the padding of the level column and the separator. The brackets
  // hold the numeric thread id and the name given in the call.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(.* INFO  \[\d+:worker-1\] - started$)"))) << lines[0];
}

TEST_F(DefaultLoggingServiceTest, ThresholdDecidesAndOffSilencesForce) {
  const std::string file = files.path("threshold.log");
  DefaultLoggingService service(named(file), "main", LoggingService::WARN, false, false);
  EXPECT_FALSE(service.logInfo("not written"));
  EXPECT_TRUE(service.logWarn("warn"));
  EXPECT_TRUE(service.logForce("force"));
  // OFF lies below FORCE, so from here on even forced lines are refused, and only the two earlier
  // ones are in the file.
  service.setThreshold(LoggingService::OFF);
  EXPECT_FALSE(service.logForce("not written either"));
  std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(messageOf(lines[0]), "warn");
  EXPECT_EQ(messageOf(lines[1]), "force");
}

TEST_F(DefaultLoggingServiceTest, ThresholdOutsideTheLevelsIsRefused) {
  // Both ends are tried. The constructor has no earlier value to keep and falls back to WARN,
  // while setThreshold ignores the bad value and leaves DEBUG in place.
  for (int threshold : {9, -1}) {
    DefaultLoggingService service(LogfileName(), "main", threshold, false, false);
    EXPECT_EQ(service.getThreshold(), LoggingService::WARN) << threshold;
    service.setThreshold(LoggingService::DEBUG);
    service.setThreshold(static_cast<LoggingService::LogLevel>(9));
    EXPECT_EQ(service.getThreshold(), LoggingService::DEBUG);
  }
}

TEST_F(DefaultLoggingServiceTest, StandardStreamsAreTargetsAndNeverClosed) {
  {
    DefaultLoggingService out(LogfileName("stdout", true), "main", 5, false, false);
    DefaultLoggingService err(LogfileName("", true), "main", 5, false, false);
    EXPECT_EQ(out.getFD(), 1);
    EXPECT_EQ(err.getFD(), 2);
    EXPECT_EQ(err.getFilename(), "stderr");
  }
  // Checked after the inner block, when both destructors have run: a service closes its own log
  // files, but descriptors 1 and 2 belong to the whole process.
  EXPECT_TRUE(isOpen(1));
  EXPECT_TRUE(isOpen(2));
}

TEST_F(DefaultLoggingServiceTest, MessageLongerThanTheBufferIsWrittenWhole) {
  const std::string file = files.path("long.log");
  DefaultLoggingService service(named(file), "main", LoggingService::INFO, false, false);
  // One service takes all the lengths in rising order, so a message that needs more room follows
  // shorter ones, and the last line of the file is the one just written.
  for (size_t length : {990u, 1000u, 1024u, 5000u, 70000u}) {
    std::string text(length, 'x');
    // The different last character marks the end of the text, so an end that was cut off or
    // overwritten cannot pass for more of the same.
    text.back() = 'y';
    service.logInfo("%s", text.c_str());
    std::vector<std::string> lines = readLines(file);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(messageOf(lines.back()), text) << length;
  }
}

// Messages of a size that an int buffer capacity can barely or not at all
// hold (padding makes them without a large argument). Past 1 GiB doubling the
// capacity must stop at the int limit, and the line is written whole; a
// message too long to fit with its header keeps its format, as one whose
// arguments cannot be printed does.
struct HugeCase {
  // The field width for "%*d", and so the length of the message: the number 7 is padded with
  // blanks on the left.
  int width;
  bool multiline;
  // Tells which outcome is expected: the full message, or the bare format in its place.
  bool whole;
};

TEST_F(DefaultLoggingServiceTest, MessagesNearTheIntLimitAreWrittenWholeOrAsTheirFormat) {
  // A multi-line message goes through both the line and the split buffer.
  const HugeCase cases[] = {{1 << 30, true, true}, {INT_MAX - 8, false, false}};
  for (const HugeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << (c.multiline ? " multiline" : ""));
    const std::string file = files.path("huge.log");
    // Both cases use the same name, and the checks start at the front of the file, so the first
    // case's line must be gone.
    std::filesystem::remove(file);
    {
      DefaultLoggingService service(named(file), "main", LoggingService::INFO, false, false);
      EXPECT_TRUE(c.multiline ? service.logMultilineItem(LoggingService::INFO, "%*d", c.width, 7)
                              : service.logInfo("%*d", c.width, 7));
      EXPECT_TRUE(service.logInfo("after"));
    }
    // A slow-write report may come between the two lines.
    if (!c.whole) {
      std::vector<std::string> lines = readLines(file);
      ASSERT_GE(lines.size(), 2u);
      // The message is the format itself, with nothing filled in, and the service still takes the
      // next line.
      EXPECT_EQ(messageOf(lines.front()), "%*d");
      EXPECT_EQ(messageOf(lines.back()), "after");
      continue;
    }
    // Only the ends of the huge line and the last line are read back.
    std::ifstream in(file, std::ios::binary);
    std::string header(100, '\0');
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    // The header ends with "] - ", four characters, so the message starts four past the match. If
    // nothing was found, the sum wraps to npos + 4, which is what the next check compares with.
    const std::string::size_type headerLength = header.find("] - ") + 4;
    ASSERT_NE(headerLength, std::string::npos + 4);
    std::string end(5, '\0');
    // The message fills width characters after the header, so this lands on its last four: three
    // blanks and the 7. The fifth character read is the line's newline.
    in.seekg(static_cast<std::streamoff>(headerLength) + c.width - 4);
    in.read(end.data(), static_cast<std::streamsize>(end.size()));
    EXPECT_EQ(end, "   7\n");
    std::string last;
    // Goes on from the line after the huge one and stops when nothing follows, so last holds the
    // final line even if another came in between.
    while (std::getline(in, last) && in.peek() != EOF) {
    }
    EXPECT_EQ(messageOf(last), "after");
  }
}

TEST_F(DefaultLoggingServiceTest, MultilineMessageRepeatsTheHeaderOnEachLine) {
  const std::string file = files.path("multi.log");
  DefaultLoggingService service(named(file), "main", LoggingService::INFO, false, false);
  EXPECT_TRUE(service.logMultilineItem(LoggingService::WARN, "first %d\nsecond\n\nfourth", 1));
  EXPECT_TRUE(service.logMultilineItem(LoggingService::INFO, "ends with a newline\n"));
  EXPECT_FALSE(service.logMultilineItem(LoggingService::DEBUG, "not\nwritten"));

  std::vector<std::string> lines = readLines(file);
  // The first message gives four lines, its empty third one included. The second gives two,
  // because a newline at the end starts one more, empty line.
  ASSERT_EQ(lines.size(), 6u);
  const char* messages[] = {"first 1", "second", "", "fourth", "ends with a newline", ""};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], logLinePattern())) << lines[i];
    EXPECT_EQ(messageOf(lines[i]), messages[i]);
  }
  // All lines of one message have the same header, time included, so the header is made once per
  // message and not once per line.
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(headerOf(lines[i]), headerOf(lines[0]));
  EXPECT_EQ(headerOf(lines[5]), headerOf(lines[4]));
}

TEST_F(DefaultLoggingServiceTest, MultilineMessageLongerThanTheBuffersIsWrittenWhole) {
  const std::string file = files.path("multilong.log");
  DefaultLoggingService service(named(file), "main", LoggingService::INFO, false, false);
  // The first line is 3000 characters and the second 100, so the break between them lies far into
  // the text and both sides of it are compared.
  std::string first(3000, 'a');
  std::string second(100, 'b');
  service.logMultilineItem(LoggingService::INFO, "%s\n%s", first.c_str(), second.c_str());
  std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(messageOf(lines[0]), first);
  EXPECT_EQ(messageOf(lines[1]), second);
}

TEST_F(DefaultLoggingServiceTest, ServicesNamingOneFileShareOneDescriptor) {
  const std::string file = files.path("shared.log");
  // Allocated by hand so that the test decides when each one ends: the first must go while the
  // second still uses the file.
  auto* first = new DefaultLoggingService(named(file), "main", 5, false, false);
  auto* second = new DefaultLoggingService(named(file), "main", 5, true, false);
  int fd = first->getFD();
  EXPECT_EQ(second->getFD(), fd);
  first->logWarn("one");
  delete first;
  // The descriptor is shared by name and stays open until its last user is gone; closing it with
  // the first service would lose the line "two".
  EXPECT_TRUE(isOpen(fd));
  second->logWarn("two");
  delete second;
  EXPECT_FALSE(isOpen(fd));
  std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(messageOf(lines[1]), "two");
}

TEST_F(DefaultLoggingServiceTest, ConcurrentLinesStayWhole) {
  const std::string file = files.path("threads.log");
  DefaultLoggingService service(named(file), "main", LoggingService::INFO, false, false);
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&service, t] {
      for (int i = 0; i < kLines; ++i) service.logInfo("thread %d line %d %s", t, i, "payload");
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> lines = readLines(file);
  // 8 threads with 500 lines each make 4000. A lost or merged line changes this count, and a
  // garbled one fails the pattern below.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(line, logLinePattern())) << line;
}

// A crash report is written without the lock while other threads go on
// logging under it. Neither may garble the other's lines: every line keeps
// the format and its message whole. (Under TSan a shared buffer also shows
// as a data race.)
TEST_F(DefaultLoggingServiceTest, CrashLinesAndLockedLinesStayWhole) {
  const std::string file = files.path("crash.log");
  DefaultLoggingService service(named(file), "main", LoggingService::INFO, false, false);
  constexpr int kLoggers = 3;
  constexpr int kLines = 400;
  // Long enough to make a mix of two lines visible: both patterns below demand exactly 300
  // letters, so a piece of another line does not match.
  const std::string payload(300, 'p');
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    // This path does not take the service's lock, so it runs beside the locked writers below
    // instead of waiting its turn.
    for (int i = 0; i < kLines; ++i) service.logFatalNoLocking("crash line %d %s", i, payload.c_str());
  });
  for (int t = 0; t < kLoggers; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) service.logInfo("thread %d line %d %s", t, i, payload.c_str());
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::regex crash("crash line \\d+ p{300}");
  const std::regex locked("thread \\d line \\d+ p{300}");
  std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), static_cast<size_t>((kLoggers + 1) * kLines));
  int crashLines = 0;
  for (const std::string& line : lines) {
    const std::string message = messageOf(line);
    // Only the crash path writes FATAL here, so the level column tells which of the two patterns
    // the message must match.
    const bool isCrash = line.substr(24, 5) == "FATAL";
    ASSERT_TRUE(std::regex_match(message, isCrash ? crash : locked)) << line;
    crashLines += isCrash ? 1 : 0;
  }
  EXPECT_EQ(crashLines, kLines);
}

// A crash line longer than its buffer is cut to one line of the format
// that fills it, and the next line starts afresh.
TEST_F(DefaultLoggingServiceTest, CrashLineIsCutToItsBuffer) {
  const std::string file = files.path("crashcut.log");
  DefaultLoggingService service(named(file), "main", LoggingService::FATAL, false, false);
  // Three times the capacity, so the text alone overflows the buffer, whatever the length of the
  // header.
  const std::string longText(3 * DefaultLoggingService::kCrashLineCapacity, 'x');
  EXPECT_TRUE(service.logFatalNoLocking("%s", longText.c_str()));
  EXPECT_TRUE(service.logFatalNoLocking("after"));
  std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), 2u);
  // readLines gives the line without its newline, which is added back here: header, text and
  // newline together take one character less than the capacity.
  EXPECT_EQ(lines[0].size() + 1, static_cast<size_t>(DefaultLoggingService::kCrashLineCapacity - 1));
  // What remains must be the beginning of the text. How much remains depends on the header, so the
  // length is taken from the line itself.
  EXPECT_EQ(messageOf(lines[0]), longText.substr(0, messageOf(lines[0]).size()));
  EXPECT_EQ(messageOf(lines[1]), "after");
}

TEST_F(DefaultLoggingServiceTest, DisabledCallFormatsNothingAndTakesNoLock) {
  DefaultLoggingService service(named(files.path("disabled.log")), "main", LoggingService::WARN, false, false);
  VQ_Mutex held;
  vq_Mutex_init(&held);
  // The service now locks this mutex instead of its own, and the test thread holds it. The calls
  // below can return only because the threshold is checked before locking and formatting.
  service.setMutex(&held);
  vq_Mutex_lock(&held);
  // Formatting would read through the bad pointer; locking would deadlock.
  const char* unreadable = reinterpret_cast<const char*>(16);
  EXPECT_FALSE(service.logDebug("%s", unreadable));
  EXPECT_FALSE(service.logInfo("%s", unreadable));
  vq_Mutex_unlock(&held);
  vq_Mutex_destroy(&held);
}

TEST_F(DefaultLoggingServiceTest, SwitchingFromStandardErrorWritesNoChangeLines) {
  const std::string file = files.path("first.log");
  DefaultLoggingService service(LogfileName(), "main", 5, false, false);
  // The service had no log file before, so there is nothing to move from: the new file gets
  // neither a "Log moving" nor a "Log opened" line.
  EXPECT_TRUE(service.setFilename(named(file), false));
  service.logWarn("after");
  std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(messageOf(lines[0]), "after");
  EXPECT_EQ(service.getFilename(), file);
}

TEST_F(DefaultLoggingServiceTest, SwitchingBetweenFilesWritesChangeLinesInBoth) {
  const std::string first = files.path("a.log");
  const std::string second = files.path("sub/dir/b.log");
  DefaultLoggingService service(named(first), "main", 5, false, false);
  // Returns true because the name changed. The old file gets its last line before the switch, and
  // the new one begins with a line that names where the log came from.
  EXPECT_TRUE(service.setFilename(named(second), false));
  service.logWarn("in b");

  std::vector<std::string> old = readLines(first);
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0].substr(24, 5), "#####");
  EXPECT_EQ(messageOf(old[0]), "Log moving to " + second);
  std::vector<std::string> fresh = readLines(second);
  ASSERT_EQ(fresh.size(), 2u);
  // Previous and original are the same here because this is the first move since the service was
  // made.
  EXPECT_EQ(messageOf(fresh[0]), "Log opened " + second + " (previous: " + first + " original: " + first + ")");
  EXPECT_EQ(messageOf(fresh[1]), "in b");
}

TEST_F(DefaultLoggingServiceTest, ChangeLinesAreNotFormats) {
  const std::string first = files.path("p.log");
  // A file name may contain percent signs. If the change line were used as a format, %s would read
  // an argument that is not there and %n would write through one.
  const std::string second = files.path("100%s%n.log");
  DefaultLoggingService service(named(first), "main", 5, false, false);
  EXPECT_TRUE(service.setFilename(named(second), false));
  EXPECT_EQ(messageOf(readLines(first).at(0)), "Log moving to " + second);
}

TEST_F(DefaultLoggingServiceTest, SameFileReturnsFalseButReopens) {
  const std::string file = files.path("same.log");
  const std::string moved = files.path("moved.log");
  DefaultLoggingService service(named(file), "main", 5, false, false);
  service.logWarn("before");
  // Renaming does not touch the open descriptor, which goes on pointing to the moved file. Only
  // opening the name again creates a new one.
  ASSERT_EQ(rename(file.c_str(), moved.c_str()), 0);
  // False means that the name did not change, not that nothing happened: "after" lands in a new
  // file under the old name, while "before" stays in the moved one.
  EXPECT_FALSE(service.setFilename(named(file), false));
  service.logWarn("after");
  EXPECT_EQ(readLines(moved).size(), 1u);
  std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(messageOf(lines[0]), "after");
}

TEST_F(DefaultLoggingServiceTest, UnopenablePathRevertsToTheOldFile) {
  const std::string file = files.path("kept.log");
  // A regular file stands where a directory is needed, so nothing below it can be created,
  // whatever rights the test runs with.
  const std::string blocker = files.path("blocker");
  { std::ofstream(blocker) << "a file, not a directory"; }
  const std::string impossible = blocker + "/sub/x.log";
  DefaultLoggingService service(named(file), "main", 5, false, false);
  service.logWarn("first");
  CaptureStderr();
  // The result reports that the name changed and not that the file could be opened, so it is true
  // although the service falls back to the old file.
  EXPECT_TRUE(service.setFilename(named(impossible), false));
  std::string errors = GetCapturedStderr();
  service.logWarn("still here");

  EXPECT_NE(errors.find("Could not create directory for logfile \"" + impossible + "\""), std::string::npos) << errors;
  std::vector<std::string> lines = readLines(file);
  // The four lines are "first", the announced move, the report that it was reverted and "still
  // here", all in the old file.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(messageOf(lines[1]), "Log moving to " + impossible);
  EXPECT_EQ(messageOf(lines[2]), impossible + " not found, reverted to " + file);
  EXPECT_EQ(messageOf(lines[3]), "still here");
  // The new name stays the template: a reopen tries it again.
  EXPECT_EQ(service.getFilename(), impossible);
}

TEST_F(DefaultLoggingServiceTest, RotationMovesToTheNextIdWithTheStartupCopy) {
  const LogfileName name(files.path("app_${ID}.log"), true);
  // Must be taken before the rotation, because concreteName gives a different result afterwards
  // for the same LogfileName.
  const std::string before = name.concreteName();
  // The last argument is true in this test alone; the recorder used below keeps the startup lines
  // for copying into later files.
  DefaultLoggingService service(name, "main", LoggingService::INFO, false, true);
  service.logInfo("starting %d", 1);
  service.logDebug("not enabled, not recorded");
  service.logItemNamed(LoggingService::DEBUG, "t", "written above the threshold, not recorded");
  service.logMultilineItem(LoggingService::WARN, "two\nlines");
  // Ends the recorded part: "running" is written to the log but is not in the copy.
  service.recorder()->stopRecordingLog();
  service.logInfo("running");

  // Only changes what the names stand for. The service goes on writing to the old file until
  // reopenAll makes it open its name again.
  LogfileName::rotateNames();
  const std::string after = name.concreteName();
  ASSERT_NE(after, before);
  DefaultLoggingService::reopenAll();
  service.logInfo("rotated");

  std::vector<std::string> old = readLines(before);
  ASSERT_FALSE(old.empty());
  EXPECT_EQ(messageOf(old.back()), "Log moving to " + after);

  std::vector<std::string> lines = readLines(after);
  // Nine lines: the opening line, a blank, the start mark, three recorded lines, the end mark, a
  // blank and "rotated". The multi-line message counts as two of the recorded ones.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(messageOf(lines[0]), "Log opened " + after + " (previous: " + before + " original: " + before + ")");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "\t--- Copy of original startup log ---");
  const char* recorded[] = {"starting 1", "two", "lines"};
  for (int i = 0; i < 3; ++i) {
    // Copied lines are indented by a tab, which sets them apart from the new file's own lines; it
    // has to come off before the rest is read as a normal line.
    ASSERT_EQ(lines[3 + i].substr(0, 1), "\t");
    EXPECT_EQ(messageOf(lines[3 + i].substr(1)), recorded[i]);
  }
  EXPECT_EQ(lines[6], "\t--- End of original startup log ---");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(messageOf(lines[8]), "rotated");
}

// A service may be destroyed while a rotation runs (a logging tree replacing
// its logger): its destructor waits for the rotation, which must give back
// every service lock before the destructor may go on. Run under TSan, which
// sees a service's lock destroyed while still held, or unlocked afterwards.
TEST_F(DefaultLoggingServiceTest, ServicesComeAndGoWhileEveryServiceIsReopened) {
  // Some services to make a rotation last (TSan follows at most 64 locks held at once).
  std::vector<std::unique_ptr<DefaultLoggingService>> standing;
  for (int i = 0; i < 40; ++i) {
    standing.push_back(std::make_unique<DefaultLoggingService>(LogfileName(), "main", 5, false, false));
  }
  std::atomic<bool> stop{false};
  std::thread rotator([&] {
    // Relaxed order is enough, since the flag passes no data between the threads; join does the
    // final synchronising.
    while (!stop.load(std::memory_order_relaxed)) {
      DefaultLoggingService::reopenAll();
      // Lets the main thread at the registry: its lock is not fair.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  for (int round = 0; round < 300; ++round) {
    // Made and destroyed in each round, so the constructor and the destructor both meet a rotation
    // that may be under way.
    DefaultLoggingService passing(LogfileName(), "main", 5, false, false);
  }
  stop.store(true);
  rotator.join();
}

TEST_F(DefaultLoggingServiceTest, WriteFailureIsReportedOncePerError) {
  const std::string file = files.path("failing.log");
  DefaultLoggingService service(named(file), "main", 5, false, false);
  // The constructor has already created the file, so it can be opened for reading. Writes to such
  // a descriptor fail, but not with an error that ends the process.
  int readOnly = open(file.c_str(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  service.setFD(readOnly);
  CaptureStderr();
  // True says that the level was enabled and the line was handled, not that it reached the file.
  EXPECT_TRUE(service.logWarn("lost"));
  EXPECT_TRUE(service.logWarn("lost again"));
  EXPECT_TRUE(service.logMultilineItem(LoggingService::WARN, "and\nagain"));
  std::string errors = GetCapturedStderr();
  const std::string message = "OS Error writing to logfile " + file + ": ";
  size_t first = errors.find(message);
  EXPECT_NE(first, std::string::npos) << errors;
  // Three calls fail with the same error but the report appears once, so a broken log does not
  // flood standard error.
  EXPECT_EQ(errors.find(message, first + 1), std::string::npos) << errors;
  close(readOnly);
}

// /dev/full answers every write with ENOSPC. A device is no log file, so
// it is handed in as a descriptor.
TEST(DefaultLoggingServiceDeathTest, FullDiskEndsTheProcessWithItsErrno) {
  // In this style gtest runs the test binary again for the child instead of only forking, which
  // keeps threads and locks of the parent out of it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's exit code must be the errno of the failed write, so whoever started the process
  // can tell a full disk from other ends.
  EXPECT_EXIT(
      {
        DefaultLoggingService service(LogfileName("stderr", true), "main", 5, false, false);
        service.setFD(open("/dev/full", O_WRONLY | O_CLOEXEC));
        service.logWarn("no space");
      },
      testing::ExitedWithCode(ENOSPC), "Irrevocable logging error; exiting the process");
}

// Keeps each call it gets, so the test can compare the whole list and notice a second call as well
// as a wrong file or error.
struct ToldUnwritable : UnwritableLogListener {
  void logUnwritable(const std::string& file, int error) noexcept override {
    files.push_back(file);
    errors.push_back(error);
  }
  std::vector<std::string> files;
  std::vector<int> errors;
};

// A program with a listener ends in its own way: the listener is told once,
// whatever the services and lines that fail after it, and the process goes
// on.
TEST(DefaultLoggingServiceDeathTest, AFullDiskTellsTheProgramsListenerOnceInsteadOfEnding) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Results in the child are not seen by the parent, so the verdict travels as the exit code: 0 if
  // the listener heard exactly one ENOSPC for "stderr" after three failed lines on two services.
  // The listener is unset before the end, and _exit leaves at once without running destructors.
  EXPECT_EXIT(
      {
        ToldUnwritable listener;
        DefaultLoggingService::setUnwritableLogListener(&listener);
        DefaultLoggingService first(LogfileName("stderr", true), "main", 5, false, false);
        DefaultLoggingService second(LogfileName("stdout", true), "main", 5, false, false);
        first.setFD(open("/dev/full", O_WRONLY | O_CLOEXEC));
        second.setFD(open("/dev/full", O_WRONLY | O_CLOEXEC));
        first.logWarn("no space");
        first.logWarn("no space again");
        second.logWarn("nor here");
        const bool once = listener.errors == std::vector<int>{ENOSPC} &&
                          listener.files == std::vector<std::string>{"stderr"};
        DefaultLoggingService::setUnwritableLogListener(nullptr);
        ::_exit(once ? 0 : 1);
      },
      testing::ExitedWithCode(0), "OS Error writing to logfile stderr: No space left on device");
}

// The signal-safe path writes at the level it is given, in the header every
// line has.
TEST_F(DefaultLoggingServiceTest, SignalSafeLinesCarryTheirLevel) {
  const std::string file = files.path("signalsafe.log");
  DefaultLoggingService service(named(file), "main", LoggingService::INFO, false, false);
  EXPECT_TRUE(service.logSignalSafe(LoggingService::WARN, "warned"));
  EXPECT_TRUE(service.logSignalSafe(LoggingService::CRIT, "critical"));
  // This path has a threshold too: with INFO set, DEBUG returns false and leaves only two lines in
  // the file.
  EXPECT_FALSE(service.logSignalSafe(LoggingService::DEBUG, "below the threshold"));
  const std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(24, 5), "WARN ");
  EXPECT_EQ(messageOf(lines[0]), "warned");
  EXPECT_EQ(lines[1].substr(24, 5), "CRIT ");
  EXPECT_EQ(messageOf(lines[1]), "critical");
}

// A forced end's last line never waits on a pipe that nobody reads: into a
// full pipe it is dropped, and once the pipe has room the next goes whole.
TEST_F(DefaultLoggingServiceTest, ACrashLineThatAFullPipeCannotTakeIsDropped) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  // Filled without waiting, then a blocking writer as the server's log is.
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string chunk(4096, 'f');
  size_t filled = 0;
  // Writes until the pipe takes no more and counts the bytes, so that the filler can later be told
  // from what the service wrote.
  for (ssize_t n; (n = write(ends[1], chunk.data(), chunk.size())) > 0;) filled += static_cast<size_t>(n);
  // Clears O_NONBLOCK again. From here on a plain write to the full pipe would block, which is the
  // situation the crash path has to avoid.
  fcntl(ends[1], F_SETFL, 0);
  DefaultLoggingService service(named("stderr"), "main", LoggingService::INFO, false, false);
  service.setFD(ends[1]);
  std::atomic<bool> returned{false};
  // Runs on a thread of its own, so a call that blocks shows up as a missed deadline and does not
  // hang the test.
  std::thread writer([&] {
    service.logSignalSafe(LoggingService::FATAL, "dropped");
    service.logFatalNoLocking("dropped %s", "too");
    returned.store(true);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!returned.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(returned.load()) << "the crash path waited on the full pipe";
  // Drained, so that a writer that waited ends; what it wrote then is read.
  std::string read;
  // Reading must not block either: the loop below may find the pipe empty while it still waits for
  // the writer to return.
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  char buffer[65536];
  // Goes on until the writer has returned and all the filler has been read back, so the pipe has
  // room for the next line.
  while (!returned.load() || read.size() < filled) {
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    if (n > 0) read.append(buffer, static_cast<size_t>(n));
  }
  writer.join();
  // The descriptor is the same as before, so the two dropped lines have not put the service out of
  // use.
  service.logSignalSafe(LoggingService::FATAL, "after the reader came");
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) read.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(read.find("dropped"), std::string::npos);
  ASSERT_EQ(read.size() > filled, true);
  // Everything after the filler must be this one line. The length leaves out the last character,
  // which is the newline.
  EXPECT_EQ(messageOf(read.substr(filled, read.size() - filled - 1)), "after the reader came");
  close(ends[0]);
  close(ends[1]);
}

// Too large a file, a full disk and an exhausted quota count as fatal. An I/O error does not, nor
// does 0, which stands for no error.
TEST(DefaultLoggingServiceStatics, FatalWriteErrors) {
  EXPECT_TRUE(DefaultLoggingService::check_fatal_error(EFBIG));
  EXPECT_TRUE(DefaultLoggingService::check_fatal_error(ENOSPC));
  EXPECT_TRUE(DefaultLoggingService::check_fatal_error(EDQUOT));
  EXPECT_FALSE(DefaultLoggingService::check_fatal_error(EIO));
  EXPECT_FALSE(DefaultLoggingService::check_fatal_error(0));
}

}  // namespace
}  // namespace com::veloq::logging
