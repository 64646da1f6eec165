#include "logging/LogRecorder.h"

#include <unistd.h>

#include <cstring>

#include "logging/LoggingService.h"

namespace com::veloq::logging {

namespace {

void writeIgnoringResult(int fd, const char* text, size_t length) {
  [[maybe_unused]] ssize_t written = write(fd, text, length);
}

void writeIgnoringResult(int fd, const char* text) { writeIgnoringResult(fd, text, strlen(text)); }

}  // namespace

LogRecorder::LogRecorder(LoggingService* service) : service_(service) {}

void LogRecorder::appendMsgToRecording(int level, const char* line) {
  if (recording_.load(std::memory_order_relaxed) && service_->isEnabled(level)) lines_.emplace_back(line);
}

void LogRecorder::stopRecordingLog() { recording_.store(false, std::memory_order_relaxed); }

void LogRecorder::writeRecordingToLog() {
  int fd = service_->getFD();
  writeIgnoringResult(fd, "\n");
  writeIgnoringResult(fd, "\t--- Copy of original startup log ---\n");
  std::string tabbed;
  for (const std::string& line : lines_) {
    tabbed.assign(1, '\t');
    tabbed += line;
    writeIgnoringResult(fd, tabbed.data(), tabbed.size());
  }
  writeIgnoringResult(fd, "\t--- End of original startup log ---\n\n");
}

}  // namespace com::veloq::logging
