// LogLineRecorder: while it lives, the engine's logger (runtime/EngineLogger)
// is this recorder, which keeps every line written at or above its level as
// formatted text; the previous logger returns at destruction.
//
//   testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
//   ... code that logs ...
//   EXPECT_TRUE(log.has("EventExpression::evaluate(): 0x1234"));
//
// Thread safety: lines are kept under a mutex; make and destroy it on the
// test's main thread while no other thread logs.
#ifndef VQENGINE_TESTSUPPORT_LOGLINERECORDER_H
#define VQENGINE_TESTSUPPORT_LOGLINERECORDER_H

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "logging/AbstractLoggingService.h"

namespace com::veloq::zavuvivivu::testsupport {

// What every line of the "veloq.applicationEvents" category begins with.
inline constexpr char kApplicationEventsLead[] = "<veloq.applicationEvents> ";

class LogLineRecorder : public logging::AbstractLoggingService {
 public:
  explicit LogLineRecorder(int level);
  ~LogLineRecorder() override;

  // Makes this recorder the engine's logger again after another took its
  // place; destruction still puts back the logger it found when made.
  void install();

  bool logItemArgs(const char* category, int level, const char* fmt, va_list args, const char* name) override;
  bool logItemArgsLocked(const char* category, int level, const char* fmt, va_list args, const char* name) override;
  bool logMultilineItemArgs(int level, const char* fmt, va_list args) override;
  // Kept in a fixed slot, as a handler may neither allocate nor lock (the
  // first kSignalLines lines, kSignalLineBytes - 1 bytes of each), and
  // joins the other lines at the next line written or read.
  bool logSignalSafe(int level, const char* text) override;
  void setThreshold(LogLevel level) override { storeThreshold(level); }
  std::string getFilename() override { return ""; }
  int getFD() override { return 0; }
  bool setFilename(const logging::LogfileName&, bool) override { return false; }
  bool reopen() override { return false; }

  // The lines so far, oldest first.
  std::vector<std::string> lines();
  // The same lines as one text, each ended by a newline (for a failing
  // test's message).
  std::string text();
  // Whether some line equals text.
  bool has(const std::string& text);
  // The name the first line equal to text was written under (logItemNamed),
  // empty when it had none or no line equals text.
  std::string nameOf(const std::string& text);
  // The lines written at level.
  std::vector<std::string> linesAt(int level);
  void clear();

 private:
  struct Line {
    int level;
    std::string text;
    std::string name;
  };

  static constexpr int kSignalLines = 16;
  static constexpr std::size_t kSignalLineBytes = 256;
  struct SignalLine {
    std::atomic<bool> written{false};
    int level = 0;
    char text[kSignalLineBytes] = {};
  };
  // Moves the signal lines written so far, in order, to lines_.
  void takeSignalLinesLocked();

  std::mutex mutex_;
  std::vector<Line> lines_;
  SignalLine signalLines_[kSignalLines];
  std::atomic<int> signalLinesClaimed_{0};
  int signalLinesTaken_ = 0;  // under mutex_
  logging::LoggingService* saved_;
};

// printf into a std::string (for the expected lines).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
