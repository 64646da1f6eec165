// A logging service for the thread tests that keeps every line in memory.
#ifndef VQCLIENT_THREADS_TESTS_CAPTURINGLOGGER_H
#define VQCLIENT_THREADS_TESTS_CAPTURINGLOGGER_H

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "logging/AbstractLoggingService.h"
#include "threads/Thread.h"

namespace com::veloq::testing {

class CapturingLogger : public logging::AbstractLoggingService {
 public:
  CapturingLogger() : AbstractLoggingService(TRACE) {}

  bool logItemArgs(const char* /*category*/, int level, const char* fmt, va_list args, const char* /*name*/) override {
    char text[2048];
    vsnprintf(text, sizeof text, fmt, args);
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::string(logging::LoggingService_priorityNames[level]) + " " + text);
    changed_.notify_all();
    return true;
  }
  bool logItemArgsLocked(const char* category, int level, const char* fmt, va_list args, const char* name) override {
    return logItemArgs(category, level, fmt, args, name);
  }
  bool logMultilineItemArgs(int level, const char* fmt, va_list args) override {
    return logItemArgs(nullptr, level, fmt, args, nullptr);
  }
  void setThreshold(LogLevel level) override { storeThreshold(level); }
  std::string getFilename() override { return ""; }
  int getFD() override { return 0; }
  bool setFilename(const logging::LogfileName& /*name*/, bool /*truncate*/) override { return false; }
  bool reopen() override { return false; }

  // Lines are "<LEVEL> <message>", for example "DEBUG Thread::stop() - ...".
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool contains(const std::string& line) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& l : lines_)
      if (l == line) return true;
    return false;
  }
  // Waits up to 10 s for line to be logged.
  bool waitFor(const std::string& line) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const std::string& l : lines_)
        if (l == line) return true;
      return false;
    });
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// The thread classes' logger for the whole test program, emptied. It is never
// destroyed, because threads that outlive a test may still log.
inline CapturingLogger& capturingThreadLogger() {
  static CapturingLogger* const logger = new CapturingLogger;
  Thread::setLogger(logger);
  logger->clear();
  return *logger;
}

}  // namespace com::veloq::testing

#endif
