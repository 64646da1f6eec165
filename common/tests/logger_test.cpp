#include "vqcommon/vq_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../../client/threads/tests/RandomPause.h"
#include "WallClock.h"
#include "vqcommon/vq_memory.h"

namespace {

struct Line {
  std::string prefix;  // date and time up to the milliseconds
  std::string header;  // milliseconds, level and thread: "089 INFO  [1234] - "
  std::string level;
  std::string thread;
  std::string message;
};

// Splits a log line (without its newline) into its parts; false when it has
// not the form of one.
bool parseLine(const std::string& text, Line* line) {
  static regex_t pattern = [] {
    regex_t compiled;
    regcomp(&compiled,
            "^([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.)"
            "([0-9]{3} ([A-Z#]{1,5}) *\\[([0-9]+)\\] - )(.*)$",
            REG_EXTENDED);
    return compiled;
  }();
  regmatch_t match[6];
  if (text.find('\n') != std::string::npos || regexec(&pattern, text.c_str(), 6, match, 0) != 0) return false;
  auto part = [&](int i) { return text.substr(match[i].rm_so, match[i].rm_eo - match[i].rm_so); };
  *line = Line{part(1), part(2), part(3), part(4), part(5)};
  return true;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The messages of the lines in path, checking that each line is well formed.
std::vector<std::string> readMessages(const std::string& path) {
  std::vector<std::string> messages;
  for (const std::string& text : readLines(path)) {
    Line line;
    EXPECT_TRUE(parseLine(text, &line)) << text;
    messages.push_back(line.message);
  }
  return messages;
}

std::string localPrefix(time_t second) {
  struct tm local {};
  localtime_r(&second, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S.", &local);
  return text;
}

void logWithEnvironment(FileLogger* logger, const char* envName, uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FileLogger_DoLog_cat(logger, envName, level, format, args);
  va_end(args);
}

class LoggerTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "logger_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    logger_ = FileLogger_ctor();
  }
  void TearDown() override {
    FileLogger_dtor(logger_);
    std::filesystem::remove_all(dir_);
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  // A logger writing to a fresh file of that name.
  std::string logTo(const char* name) {
    std::string file = path(name);
    EXPECT_EQ(FileLogger_SetFilename(logger_, file.c_str(), true, true), 0);
    return file;
  }

  std::string dir_;
  FileLogger* logger_ = nullptr;
};

TEST(LoggerLevels, NamesAndParsing) {
  const char* const names[] = {"NULL", "OFF",  "#####", "CRIT",  "FATAL", "ERROR",
                               "WARN", "INFO", "DEBUG", "TRACE", "NULL"};
  for (uint32_t level = 0; level <= 10; ++level) EXPECT_STREQ(FileLogger_LogLevelToString(level), names[level]);
  EXPECT_STREQ(VQ_LogLevelToString(2), "#####");

  struct Case {
    const char* text;
    uint32_t level;
  } cases[] = {{"OFF", 1},   {"crit", 3},  {"Fatal", 4}, {"ERROR", 5}, {"warn", 6},  {"info", 7},    {"DeBuG", 8},
               {"TRACE", 9}, {"FORCE", 0}, {"#####", 0}, {"", 0},      {"INFO ", 0}, {"warning", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(FileLogger_StringToLogLevel(c.text), c.level) << (c.text ? c.text : "null");
    EXPECT_EQ(VQ_StringToLogLevel(c.text), c.level);
  }
}

TEST_F(LoggerTest, LineFormat) {
  std::string file = logTo("format.log");
  time_t before = preciseWallSecond();
  FileLogger_LogInfo(logger_, "hello %s %d", "world", 42);
  time_t after = preciseWallSecond();

  std::string contents = readFile(file);
  ASSERT_FALSE(contents.empty());
  EXPECT_EQ(contents.back(), '\n');
  contents.pop_back();
  Line line;
  ASSERT_TRUE(parseLine(contents, &line)) << contents;
  EXPECT_THAT((std::vector<std::string>{localPrefix(before), localPrefix(after)}), testing::Contains(line.prefix));
  EXPECT_EQ(line.level, "INFO");
  EXPECT_EQ(line.thread, std::to_string(vq_getThreadID()));
  EXPECT_EQ(line.header.substr(3), " INFO  [" + line.thread + "] - ");
  EXPECT_EQ(line.message, "hello world 42");
}

// Each named entry point against each logger level: written when its level is
// not above the logger's, so FORCE appears at every level but OFF.
TEST_F(LoggerTest, LevelsFilterLines) {
  struct Entry {
    void (*log)(FileLogger*, const char*, ...);
    uint32_t level;
    const char* name;
  } entries[] = {{FileLogger_LogForce, 2, "#####"}, {FileLogger_LogCrit, 3, "CRIT"},  {FileLogger_LogFatal, 4, "FATAL"},
                 {FileLogger_LogError, 5, "ERROR"}, {FileLogger_LogWarn, 6, "WARN"},  {FileLogger_LogInfo, 7, "INFO"},
                 {FileLogger_LogDebug, 8, "DEBUG"}, {FileLogger_LogTrace, 9, "TRACE"}};
  std::string file = logTo("levels.log");
  for (uint32_t loggerLevel = 1; loggerLevel <= 9; ++loggerLevel) {
    ASSERT_EQ(truncate(file.c_str(), 0), 0);
    FileLogger_SetLogLevel(logger_, loggerLevel);
    EXPECT_EQ(FileLogger_GetLogLevel(logger_), loggerLevel);
    std::vector<std::string> expected;
    for (const Entry& entry : entries) {
      entry.log(logger_, "at %s", entry.name);
      if (entry.level <= loggerLevel) expected.push_back(std::string(entry.name) + " at " + entry.name);
    }
    std::vector<std::string> written;
    for (const std::string& text : readLines(file)) {
      Line line;
      ASSERT_TRUE(parseLine(text, &line)) << text;
      written.push_back(line.level + " " + line.message);
    }
    EXPECT_EQ(written, expected) << "logger level " << loggerLevel;
  }
}

TEST_F(LoggerTest, LongMessageGrowsBuffer) {
  std::string file = logTo("long.log");
  EXPECT_EQ(logger_->bufferSize, 1024);
  std::string message(5000, 'x');
  message.back() = 'y';
  FileLogger_LogWarn(logger_, "%s", message.c_str());
  EXPECT_EQ(logger_->bufferSize, 8192);
  FileLogger_LogWarn(logger_, "short");
  EXPECT_EQ(logger_->bufferSize, 8192);
  EXPECT_EQ(readMessages(file), (std::vector<std::string>{message, "short"}));
}

// A message the C library cannot expand (a wide text without a native form in
// the C locale) is written as its format rather than lost or looping.
TEST_F(LoggerTest, UnexpandableMessageWrittenAsFormat) {
  std::string file = logTo("unexpandable.log");
  FileLogger_LogError(logger_, "wide %ls", L"\u20ac");
  EXPECT_EQ(readMessages(file), (std::vector<std::string>{"wide %ls"}));
}

TEST_F(LoggerTest, DatePrefixCachedPerSecond) {
  std::string file = logTo("prefix.log");
  FileLogger_LogInfo(logger_, "first");
  FileLogger_LogInfo(logger_, "second");
  int64_t firstSecond = logger_->cachedSecond;
  while (time(nullptr) <= firstSecond) usleep(10000);
  FileLogger_LogInfo(logger_, "third");
  int64_t nextSecond = logger_->cachedSecond;
  EXPECT_GT(nextSecond, firstSecond);

  std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), 3u);
  std::string firstPrefix = localPrefix(static_cast<time_t>(firstSecond));
  std::string nextPrefix = localPrefix(static_cast<time_t>(nextSecond));
  // The first two lines may straddle a second; the third is surely in a later one.
  EXPECT_THAT(lines[0].substr(0, firstPrefix.size()),
              testing::AnyOf(firstPrefix, localPrefix(static_cast<time_t>(firstSecond - 1))));
  EXPECT_EQ(lines[1].substr(0, firstPrefix.size()), firstPrefix);
  EXPECT_EQ(lines[2].substr(0, nextPrefix.size()), nextPrefix);
}

TEST_F(LoggerTest, EnvironmentOverridesLevelPerLine) {
  const char* const kVariable = "VQ_LOGGER_TEST_LEVEL";
  struct Case {
    uint32_t loggerLevel;
    const char* value;  // null: unset
    uint32_t lineLevel;
    bool written;
  } cases[] = {
      {7, nullptr, 8, false}, {7, "debug", 8, true},  {7, "DEBUG", 8, true}, {7, "trace", 8, true},
      {7, "xyz", 8, false},   {7, "", 8, false},      {7, "info", 8, false}, {9, "error", 8, false},
      {9, "error", 5, true},  {9, "Warn", 6, true},   {9, "fatal", 4, true}, {9, "fatal", 5, false},
      {9, "crit", 3, true},   {9, "Alert", 4, false}, {9, "Alert", 3, true}, {9, "alert", 8, true},
      {9, "off", 2, false},   {9, "off", 1, true},    {1, "trace", 9, true},
  };
  std::string file = logTo("environment.log");
  for (const Case& c : cases) {
    ASSERT_EQ(truncate(file.c_str(), 0), 0);
    if (c.value == nullptr) {
      unsetenv(kVariable);
    } else {
      setenv(kVariable, c.value, 1);
    }
    FileLogger_SetLogLevel(logger_, c.loggerLevel);
    logWithEnvironment(logger_, kVariable, c.lineLevel, "line %u", c.lineLevel);
    EXPECT_EQ(readMessages(file).size(), c.written ? 1u : 0u)
        << "logger " << c.loggerLevel << ", variable " << (c.value ? c.value : "unset") << ", line " << c.lineLevel;
  }
  unsetenv(kVariable);
}

TEST_F(LoggerTest, AppendOrTruncate) {
  std::string file = path("existing.log");
  std::ofstream(file) << "kept\n";
  FileLogger_SetFilename(logger_, file.c_str(), false, true);
  FileLogger_LogInfo(logger_, "appended");
  std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "kept");

  FileLogger_SetFilename(logger_, file.c_str(), true, false);
  FileLogger_LogInfo(logger_, "alone");
  EXPECT_EQ(readMessages(file), (std::vector<std::string>{"alone"}));
  EXPECT_STREQ(FileLogger_GetFileName(logger_), file.c_str());
  EXPECT_STREQ(FileLogger_GetUTF8FileName(logger_), file.c_str());
  EXPECT_EQ(logger_->openFailure, 0);
}

// A getter's result handed back names the file the logger already uses; the
// logger frees its old names while it takes the new one.
TEST_F(LoggerTest, OwnNameHandedBack) {
  struct Case {
    const char* (*getter)(FileLogger*);
    bool nameIsUTF8;
  } cases[] = {{FileLogger_GetFileName, false}, {FileLogger_GetFileName, true},
               {FileLogger_GetUTF8FileName, false}, {FileLogger_GetUTF8FileName, true}};
  std::string file = logTo("own.log");
  for (const Case& c : cases) {
    FileLogger_SetFilename(logger_, c.getter(logger_), false, c.nameIsUTF8);
    EXPECT_STREQ(FileLogger_GetFileName(logger_), file.c_str());
    EXPECT_STREQ(FileLogger_GetUTF8FileName(logger_), file.c_str());
    FileLogger_LogInfo(logger_, "line");
  }
  EXPECT_EQ(readMessages(file), std::vector<std::string>(std::size(cases), "line"));
  EXPECT_EQ(logger_->openFailure, 0);
}

TEST_F(LoggerTest, UnopenableFileFallsBackToStandardError) {
  struct Case {
    bool nameIsUTF8;
    int openFailure;
    bool reported;
  } cases[] = {{true, 1, true}, {false, 2, false}};
  for (const Case& c : cases) {
    FileLogger* logger = FileLogger_ctor();
    testing::internal::CaptureStderr();
    FileLogger_SetFilename(logger, dir_.c_str(), false, c.nameIsUTF8);
    FileLogger_LogInfo(logger, "to stderr");
    std::string err = testing::internal::GetCapturedStderr();
    std::string report = "Unable to open logfile \"" + dir_ + "\": Is a directory\n";
    EXPECT_EQ(err.find(report) == 0, c.reported) << err;
    EXPECT_THAT(err, testing::HasSubstr("INFO  ["));
    EXPECT_THAT(err, testing::EndsWith("] - to stderr\n"));
    EXPECT_STREQ(FileLogger_GetFileName(logger), "stderr");
    EXPECT_STREQ(FileLogger_GetUTF8FileName(logger), "stderr");
    EXPECT_EQ(FileLogger_GetFD(logger), 2);
    EXPECT_EQ(logger->openFailure, c.openFailure);
    FileLogger_dtor(logger);
  }
}

TEST_F(LoggerTest, StandardStreamsByName) {
  EXPECT_EQ(FileLogger_SetFilename(logger_, "stdout", false, true), 0);
  EXPECT_EQ(FileLogger_GetFD(logger_), 1);
  testing::internal::CaptureStdout();
  FileLogger_LogInfo(logger_, "out");
  EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::EndsWith("] - out\n"));
  FileLogger_SetFilename(logger_, "stderr", false, false);
  EXPECT_EQ(FileLogger_GetFD(logger_), 2);
}

TEST_F(LoggerTest, HandedDescriptor) {
  std::string file = logTo("named.log");
  int namedFd = FileLogger_GetFD(logger_);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_EQ(FileLogger_SetFD(logger_, pipeFds[1]), 0);
  // The file the logger opened itself is closed; it has no name now.
  EXPECT_EQ(fcntl(namedFd, F_GETFD), -1);
  EXPECT_EQ(FileLogger_GetFileName(logger_), nullptr);
  EXPECT_EQ(FileLogger_GetUTF8FileName(logger_), nullptr);
  EXPECT_EQ(FileLogger_GetFD(logger_), pipeFds[1]);
  FileLogger_LogInfo(logger_, "through the pipe");
  char text[256] = {};
  ASSERT_GT(read(pipeFds[0], text, sizeof text - 1), 0);
  EXPECT_THAT(text, testing::EndsWith("] - through the pipe\n"));

  // A handed descriptor is not closed when a named file replaces it.
  FileLogger_SetFilename(logger_, file.c_str(), false, true);
  EXPECT_NE(fcntl(pipeFds[1], F_GETFD), -1);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(LoggerTest, TerminalGetsLinesInNativeCodePage) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  EXPECT_EQ(FileLogger_SetFD(logger_, terminal), 1);
  EXPECT_EQ(logger_->isConsole, 1);
  FileLogger_LogInfo(logger_, "on the terminal");
  char text[256] = {};
  ASSERT_GT(read(master, text, sizeof text - 1), 0);
  EXPECT_THAT(text, testing::HasSubstr("] - on the terminal"));
  close(master);  // the logger closes the terminal side
}

TEST_F(LoggerTest, CallersMutexIsUsedAndKept) {
  VQ_Mutex mutex;
  vq_Mutex_init(&mutex);
  FileLogger* logger = FileLogger_ctor();
  FileLogger_SetMutex(logger, &mutex);
  EXPECT_EQ(FileLogger_GetMutex(logger), &mutex);
  std::string file = path("mutex.log");
  FileLogger_SetFilename(logger, file.c_str(), true, true);
  FileLogger_LogInfo(logger, "shared lock");
  FileLogger_dtor(logger);
  vq_Mutex_lock(&mutex);  // still usable: the logger did not destroy it
  vq_Mutex_unlock(&mutex);
  vq_Mutex_destroy(&mutex);
  EXPECT_EQ(readMessages(file), (std::vector<std::string>{"shared lock"}));
}

// A log file moved away (as log rotation does) is replaced by a fresh file of
// the old name, opened for append, for every logger after a SIGHUP.
TEST_F(LoggerTest, HangupReopensMovedFiles) {
  std::string file = logTo("rotated.log");
  FileLogger* other = FileLogger_ctor();
  std::string otherFile = path("other.log");
  FileLogger_SetFilename(other, otherFile.c_str(), true, true);
  FileLogger_LogInfo(logger_, "before");
  FileLogger_LogInfo(other, "other before");

  ASSERT_EQ(rename(file.c_str(), path("rotated.log.1").c_str()), 0);
  ASSERT_EQ(rename(otherFile.c_str(), path("other.log.1").c_str()), 0);
  // Something else creates the new file first; the logger must append to it.
  std::ofstream(file) << "created by another\n";
  ASSERT_EQ(raise(SIGHUP), 0);
  FileLogger_LogInfo(logger_, "after");
  FileLogger_LogInfo(other, "other after");

  EXPECT_EQ(readMessages(path("rotated.log.1")), (std::vector<std::string>{"before"}));
  std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "created by another");
  EXPECT_THAT(lines[1], testing::EndsWith("] - after"));
  EXPECT_EQ(readMessages(path("other.log.1")), (std::vector<std::string>{"other before"}));
  EXPECT_EQ(readMessages(otherFile), (std::vector<std::string>{"other after"}));
  FileLogger_dtor(other);

  // An explicit reopen does the same without a signal.
  ASSERT_EQ(rename(file.c_str(), path("rotated.log.2").c_str()), 0);
  FileLogger_ReOpen(logger_);
  FileLogger_LogInfo(logger_, "reopened");
  EXPECT_EQ(readMessages(file), (std::vector<std::string>{"reopened"}));
}

std::atomic<int> g_plainHandlerCalls{0};
std::atomic<int> g_infoHandlerCalls{0};
void plainHandler(int) { ++g_plainHandlerCalls; }
void infoHandler(int, siginfo_t*, void*) { ++g_infoHandlerCalls; }

// The SIGHUP action installed before the logger's still runs, once per signal,
// however often the logger's handler is installed again.
TEST_F(LoggerTest, HangupChainsToPreviousAction) {
  std::string file = logTo("chained.log");
  struct sigaction original {};
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &original), 0);
  struct Case {
    bool withInfo;
    std::atomic<int>* calls;
  } cases[] = {{false, &g_plainHandlerCalls}, {true, &g_infoHandlerCalls}};
  for (const Case& c : cases) {
    struct sigaction previous {};
    sigemptyset(&previous.sa_mask);
    if (c.withInfo) {
      previous.sa_sigaction = infoHandler;
      previous.sa_flags = SA_SIGINFO;
    } else {
      previous.sa_handler = plainHandler;
    }
    ASSERT_EQ(sigaction(SIGHUP, &previous, nullptr), 0);
    EXPECT_EQ(FileLogger_reinstallSignalHandler(), 0);
    EXPECT_EQ(FileLogger_reinstallSignalHandler(), 0);
    int callsBefore = *c.calls;
    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_EQ(*c.calls, callsBefore + 1);

    ASSERT_EQ(unlink(file.c_str()), 0);
    FileLogger_LogInfo(logger_, "after the signal");
    EXPECT_EQ(readMessages(file), (std::vector<std::string>{"after the signal"}));
  }
  ASSERT_EQ(sigaction(SIGHUP, &original, nullptr), 0);
}

// Writers on several threads while the destination changes and SIGHUPs make
// the loggers reopen: no line is lost, torn or written to a closed descriptor.
TEST_F(LoggerTest, DestinationChangesWhileWriting) {
  constexpr int kWriters = 4;
  constexpr int kLinesEach = 2000;
  std::string fileA = logTo("a.log");
  std::string fileB = path("b.log");
  std::atomic<int> running{kWriters};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kLinesEach; ++i) FileLogger_LogInfo(logger_, "writer %d line %d", w, i);
      --running;
    });
  }
  for (int round = 0; running > 0; ++round) {
    FileLogger_SetFilename(logger_, round % 2 == 0 ? fileB.c_str() : fileA.c_str(), false, true);
    raise(SIGHUP);
    FileLogger_SetLogLevel(logger_, VQ_LOGLEVEL_INFO + round % 2);
    FileLogger_ReOpen(logger_);
  }
  for (std::thread& writer : writers) writer.join();

  std::vector<std::string> messages = readMessages(fileA);
  std::vector<std::string> inB = readMessages(fileB);
  messages.insert(messages.end(), inB.begin(), inB.end());
  EXPECT_EQ(messages.size(), static_cast<size_t>(kWriters * kLinesEach));
  for (int w = 0; w < kWriters; ++w) {
    std::string last = "writer " + std::to_string(w) + " line " + std::to_string(kLinesEach - 1);
    EXPECT_THAT(messages, testing::Contains(last));
  }
}

// The body of a stress line: its length and letter follow from writer and
// number, so a line cut short or mixed with another shows. Every fifth line is
// longer than the initial line buffer.
std::string stressBody(int writer, int number) {
  size_t length = number % 5 == 0 ? 1100 + static_cast<size_t>(number * 37 % 3000)
                                  : static_cast<size_t>(number * 13 % 200);
  return std::string(length, static_cast<char>('a' + (writer * 7 + number) % 26));
}

struct StressLevel {
  void (*log)(FileLogger*, const char*, ...);
  const char* name;
};
// All at or below WARN, so each is written at every level the changers set.
constexpr StressLevel kStressLevels[] = {{FileLogger_LogWarn, "WARN"},
                                         {FileLogger_LogError, "ERROR"},
                                         {FileLogger_LogCrit, "CRIT"},
                                         {FileLogger_LogForce, "#####"}};

// What one writer wrote: its thread id and, for each line, the wall seconds
// read just before and just after the call.
struct StressWriter {
  std::string thread;
  std::vector<std::pair<time_t, time_t>> phase[2];
};

// Sends standard error to a file while it lives.
class StandardErrorToFile {
 public:
  explicit StandardErrorToFile(const std::string& file) {
    fflush(stderr);
    m_saved = dup(2);
    int caught = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    m_caught = m_saved >= 0 && caught >= 0 && dup2(caught, 2) == 2;
    if (caught >= 0) close(caught);
  }
  ~StandardErrorToFile() {
    fflush(stderr);
    if (m_caught) dup2(m_saved, 2);
    if (m_saved >= 0) close(m_saved);
  }
  bool caught() const { return m_caught; }

 private:
  int m_saved = -1;
  bool m_caught = false;
};

// Checks every line of every file in dir as written by the stress writers:
// whole, stamped in the second of its own call, with its level and thread, and
// each line exactly once; those of the second phase all in lastFile.
void checkStressLines(const std::string& dir, const std::string& lastFile, const std::vector<StressWriter>& written) {
  std::map<std::string, int> seen;
  std::set<std::string> inLast;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string file = entry.path().string();
    for (const std::string& text : readLines(file)) {
      Line line;
      if (!parseLine(text, &line)) {
        ADD_FAILURE() << "not a whole line in " << file << ": " << text.substr(0, 200);
        continue;
      }
      int w = -1, phase = 0, n = -1, bodyAt = 0;
      if (sscanf(line.message.c_str(), "w%d p%d n%d %n", &w, &phase, &n, &bodyAt) != 3 || w < 0 ||
          static_cast<size_t>(w) >= written.size() || phase < 1 || phase > 2 || n < 0 ||
          static_cast<size_t>(n) >= written[w].phase[phase - 1].size()) {
        ADD_FAILURE() << "unexpected line in " << file << ": " << text.substr(0, 200);
        continue;
      }
      std::string key = line.message.substr(0, static_cast<size_t>(bodyAt));
      ++seen[key];
      if (file == lastFile) inLast.insert(key);
      EXPECT_EQ(line.message.substr(static_cast<size_t>(bodyAt)), stressBody(w, n)) << "torn: " << key;
      EXPECT_EQ(line.thread, written[w].thread) << key;
      EXPECT_EQ(line.level, kStressLevels[n % std::size(kStressLevels)].name) << key;
      auto [before, after] = written[w].phase[phase - 1][n];
      bool stampedInCall = false;
      for (time_t second = before; second <= after && !stampedInCall; ++second) {
        stampedInCall = line.prefix == localPrefix(second);
      }
      EXPECT_TRUE(stampedInCall) << key << " stamped " << line.prefix;
    }
  }
  for (size_t w = 0; w < written.size(); ++w) {
    for (int phase = 1; phase <= 2; ++phase) {
      for (size_t n = 0; n < written[w].phase[phase - 1].size(); ++n) {
        std::string key = "w" + std::to_string(w) + " p" + std::to_string(phase) + " n" + std::to_string(n) + " ";
        EXPECT_EQ(seen[key], 1) << key;
        if (phase == 2) {
          EXPECT_EQ(inLast.count(key), 1u) << key << " not in the last file";
        }
      }
    }
  }
}

// Writers race level changes, destination changes between two files, standard
// error and a handed-over descriptor, and SIGHUPs after the named files were
// moved away; the run spans a change of the wall second, so the cached date
// prefix is replaced while others wait for the lock. Then, after one last
// destination change and among SIGHUPs that move nothing, the writers write
// again. Every line must land whole exactly once in some file; every line of
// the second phase in the last file; and a file moved away after that is
// replaced by a fresh one.
TEST_F(LoggerTest, StressWritersAgainstDestinationChangesAndHangups) {
  using com::veloq::testing::RandomPause;
  constexpr int kWriters = 4;
  constexpr int kMinimumLinesEach = 150;
  constexpr int kSecondPhaseLinesEach = 200;
  const std::string fileA = path("a.log");
  const std::string fileB = path("b.log");
  const std::string lastFile = path("last.log");
  const std::string lastMoved = path("last.log.moved");

  int handed = open(path("handed.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(handed, 0);
  std::vector<StressWriter> written(kWriters);
  {
    // Lines sent to standard error are caught in a file of the directory.
    StandardErrorToFile caught(path("stderr.log"));
    ASSERT_TRUE(caught.caught());

    // Starts late in a second, so that the first phase soon crosses into the
    // next one.
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_nsec < 850000000) usleep(static_cast<useconds_t>((850000000 - now.tv_nsec) / 1000));

    FileLogger_SetFilename(logger_, fileA.c_str(), true, true);
    std::atomic<bool> stopChanging{false};
    std::atomic<bool> stopWriting{false};
    std::atomic<int> waitingWriters{0};
    std::atomic<bool> secondPhase{false};
    std::atomic<bool> secondPhaseDone{false};
    std::array<std::atomic<int>, kWriters> firstPhaseLines{};

    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        RandomPause pause(static_cast<unsigned>(w) + 100);
        StressWriter& mine = written[w];
        mine.thread = std::to_string(vq_getThreadID());
        auto writeLine = [&](int phase, int number) {
          const StressLevel& level = kStressLevels[number % std::size(kStressLevels)];
          time_t before = preciseWallSecond();
          level.log(logger_, "w%d p%d n%d %s", w, phase + 1, number, stressBody(w, number).c_str());
          mine.phase[phase].emplace_back(before, preciseWallSecond());
        };
        for (int n = 0; !stopWriting; ++n) {
          pause(1000);
          writeLine(0, n);
          ++firstPhaseLines[w];
        }
        ++waitingWriters;
        while (!secondPhase) std::this_thread::yield();
        for (int n = 0; n < kSecondPhaseLinesEach; ++n) writeLine(1, n);
      });
    }
    std::thread changer([&] {
      RandomPause pause(11);
      while (!stopChanging) {
        pause();
        switch (pause.below(6)) {
          case 0: FileLogger_SetFilename(logger_, fileA.c_str(), false, pause.below(2) == 0); break;
          case 1: FileLogger_SetFilename(logger_, fileB.c_str(), false, pause.below(2) == 0); break;
          case 2: FileLogger_SetFilename(logger_, "stderr", false, true); break;
          case 3: FileLogger_SetFD(logger_, handed); break;
          case 4: FileLogger_ReOpen(logger_); break;
          default: FileLogger_SetLogLevel(logger_, VQ_LOGLEVEL_WARN + pause.below(4)); break;
        }
      }
    });
    std::thread rotator([&] {
      RandomPause pause(23);
      for (int round = 0; !stopChanging; ++round) {
        pause(500);
        // Whichever named file the logger uses is moved away and must be
        // replaced once the signal is answered.
        for (const std::string& file : {fileA, fileB}) {
          std::string moved = file + ".moved" + std::to_string(round);
          if (rename(file.c_str(), moved.c_str()) != 0) {
            EXPECT_EQ(errno, ENOENT);
          }
        }
        if (pause.below(2) == 0) {
          raise(SIGHUP);
        } else {
          kill(getpid(), SIGHUP);
        }
      }
    });

    // The first phase lasts past a change of the wall second.
    time_t startSecond = preciseWallSecond();
    auto fewestLines = [&] {
      int fewest = INT_MAX;
      for (const std::atomic<int>& lines : firstPhaseLines) fewest = std::min(fewest, lines.load());
      return fewest;
    };
    while (preciseWallSecond() == startSecond || fewestLines() < kMinimumLinesEach) usleep(1000);
    stopWriting = true;
    while (waitingWriters < kWriters) std::this_thread::yield();
    stopChanging = true;
    changer.join();
    rotator.join();

    FileLogger_SetFilename(logger_, lastFile.c_str(), true, true);
    secondPhase = true;
    std::thread hangups([&] {
      RandomPause pause(31);
      while (!secondPhaseDone) {
        pause(300);
        raise(SIGHUP);
      }
    });
    for (std::thread& writer : writers) writer.join();
    secondPhaseDone = true;
    hangups.join();
  }
  close(handed);

  ASSERT_EQ(rename(lastFile.c_str(), lastMoved.c_str()), 0);
  raise(SIGHUP);
  FileLogger_LogWarn(logger_, "fresh");
  EXPECT_EQ(readMessages(lastFile), std::vector<std::string>{"fresh"});
  ASSERT_EQ(unlink(lastFile.c_str()), 0);

  checkStressLines(dir_, lastMoved, written);
}

// Runs in a process of its own, where the process logger does not exist yet.
void useFreshProcessLogger() {
  bool defaults = VQ_GetLogLevel() == VQ_LOGLEVEL_INFO && std::string(VQ_GetLogFileName()) == "stderr" &&
                  std::string(VQ_GetUTF8LogFileName()) == "stderr" && VQ_GetLogFD() == 2;
  VQ_LogInfo("shown %d", 1);
  VQ_LogDebug("hidden");
  VQ_LogTrace("hidden");
  VQ_DoLogV(VQ_LOGLEVEL_WARN, "shown %d", 2);
  VQ_LogForce("shown %d", 3);
  vq_reportLoggerFD(2);
  _exit(defaults ? 0 : 1);
}

void firstUseOnManyThreads() {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([i] { VQ_LogError("thread %d", i); });
  for (std::thread& t : threads) t.join();
  _exit(0);
}

// Threads released together all meet the process logger at its first use,
// each through a different entry point that creates it; every one then
// writes a line. One logger must come out of the race, on standard error under
// its name, and every line must be whole.
void firstUseRacingOnManyThreads() {
  constexpr int kThreads = 12;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<bool> agreed{true};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      com::veloq::testing::RandomPause pause(static_cast<unsigned>(i) + 1);
      ++ready;
      while (!go) std::this_thread::yield();
      pause(50);
      switch (i % 6) {
        case 0: VQ_LogInfo("racer %d", i); break;
        case 1: VQ_DoLogV(VQ_LOGLEVEL_WARN, "racer %d", i); break;
        case 2:
          if (VQ_GetLogLevel() != VQ_LOGLEVEL_INFO) agreed = false;
          VQ_LogError("racer %d", i);
          break;
        case 3:
          if (VQ_GetLogFD() != 2) agreed = false;
          VQ_LogForce("racer %d", i);
          break;
        case 4:
          VQ_LogSetLevel(VQ_LOGLEVEL_INFO);
          VQ_LogCrit("racer %d", i);
          break;
        default:
          VQ_LogReOpen();
          VQ_LogFatal("racer %d", i);
          break;
      }
    });
  }
  while (ready < kThreads) std::this_thread::yield();
  go = true;
  for (std::thread& t : threads) t.join();
  bool named = VQ_GetLogFileName() != nullptr && std::string(VQ_GetLogFileName()) == "stderr";
  _exit(agreed && named ? 0 : 1);
}

TEST(ProcessLoggerDeathTest, FreshLoggerWritesInfoToStandardError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(useFreshProcessLogger(), testing::ExitedWithCode(0),
              testing::MatchesRegex("[0-9: .-]+ INFO  \\[[0-9]+\\] - shown 1\n"
                                    "[0-9: .-]+ WARN  \\[[0-9]+\\] - shown 2\n"
                                    "[0-9: .-]+ ##### \\[[0-9]+\\] - shown 3\n"));
  EXPECT_EXIT(firstUseOnManyThreads(), testing::ExitedWithCode(0),
              testing::MatchesRegex("([0-9: .-]+ ERROR \\[[0-9]+\\] - thread [0-7]\n){8}"));
  EXPECT_EXIT(firstUseRacingOnManyThreads(), testing::ExitedWithCode(0),
              testing::MatchesRegex("([0-9: .-]+ (INFO |WARN |ERROR|#####|CRIT |FATAL) \\[[0-9]+\\] - "
                                    "racer [0-9]+\n){12}"));
}

TEST_F(LoggerTest, ProcessLoggerSetUp) {
  std::string file = path("process.log");
  EXPECT_EQ(VQ_LogSetup(VQ_LOGLEVEL_DEBUG, file.c_str(), true, true), 0);
  EXPECT_EQ(VQ_GetLogLevel(), VQ_LOGLEVEL_DEBUG);
  EXPECT_STREQ(VQ_GetLogFileName(), file.c_str());
  VQ_LogDebug("debug shown");
  VQ_LogTrace("trace hidden");
  VQ_LogSetLevel(VQ_LOGLEVEL_CRIT);
  VQ_LogError("error hidden");
  VQ_LogCrit("crit shown");
  VQ_LogSetLevel(VQ_LOGLEVEL_TRACE);
  VQ_LogFatal("fatal shown");
  VQ_LogTrace("trace shown");
  EXPECT_EQ(readMessages(file), (std::vector<std::string>{"debug shown", "crit shown", "fatal shown", "trace shown"}));

  ASSERT_EQ(rename(file.c_str(), path("process.log.1").c_str()), 0);
  VQ_LogReOpen();
  VQ_LogWarn("after reopen");
  EXPECT_EQ(readMessages(file), (std::vector<std::string>{"after reopen"}));

  std::string second = path("second.log");
  EXPECT_EQ(VQ_LogSetFilename(second.c_str(), false, false), 0);
  EXPECT_EQ(VQ_GetLogLevel(), VQ_LOGLEVEL_TRACE);
  VQ_LogInfo("second file");
  EXPECT_EQ(readMessages(second), (std::vector<std::string>{"second file"}));

  int fd = open(path("handed.log").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(VQ_LogSetFD(fd), 0);
  EXPECT_EQ(VQ_GetLogFD(), fd);
  EXPECT_EQ(VQ_GetLogFileName(), nullptr);
  VQ_LogInfo("handed");
  EXPECT_EQ(readMessages(path("handed.log")), (std::vector<std::string>{"handed"}));

  VQ_LogSetup(VQ_LOGLEVEL_INFO, "stderr", false, true);
  close(fd);
}

}  // namespace
