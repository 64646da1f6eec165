// A logging service for tests: keeps every message in memory instead of
// writing it, as "<kind><level>|<category>|<name>|<text>" with empty fields
// for null, where kind is "" for logItemArgs, "unlocked:" for
// logItemArgsLocked and "multi:" for logMultilineItemArgs.
#ifndef VQCLIENT_LOGGING_TESTS_RECORDINGLOGGINGSERVICE_H
#define VQCLIENT_LOGGING_TESTS_RECORDINGLOGGINGSERVICE_H

#include <cstdio>
#include <string>
#include <vector>

#include "logging/AbstractLoggingService.h"

namespace com::veloq::logging {

class RecordingLoggingService : public AbstractLoggingService {
 public:
  explicit RecordingLoggingService(int threshold, int fd = 0) : AbstractLoggingService(threshold), fd_(fd) {}

  bool logItemArgs(const char* category, int level, const char* fmt, va_list args, const char* name) override {
    return record("", category, level, fmt, args, name);
  }
  bool logItemArgsLocked(const char* category, int level, const char* fmt, va_list args, const char* name) override {
    return record("unlocked:", category, level, fmt, args, name);
  }
  bool logMultilineItemArgs(int level, const char* fmt, va_list args) override {
    return record("multi:", nullptr, level, fmt, args, nullptr);
  }
  void setThreshold(LogLevel level) override { storeThreshold(level); }
  std::string getFilename() override { return "recording"; }
  int getFD() override { return fd_; }
  bool setFilename(const LogfileName&, bool) override { return false; }
  bool reopen() override { return false; }

  std::vector<std::string> lines;

 private:
  bool record(const char* kind, const char* category, int level, const char* fmt, va_list args, const char* name) {
    char text[512];
    vsnprintf(text, sizeof text, fmt, args);
    lines.push_back(std::string(kind) + std::to_string(level) + "|" + (category ? category : "") + "|" +
                    (name ? name : "") + "|" + text);
    return true;
  }

  int fd_;
};

}  // namespace com::veloq::logging

#endif
