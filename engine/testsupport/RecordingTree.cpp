/*
 * Formats each message to text as it is logged and appends it with its level to a vector in one
 * Sink, which the constructor sets as the tree's logger. The readers copy that vector under the
 * Sink's mutex and filter the copy, so the mutex is not held while they filter.
 */
#include "testsupport/RecordingTree.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "logging/AbstractLoggingService.h"
#include "logging/MultiReaderSingleWriter.h"

namespace com::veloq::zavuvivivu::testsupport {

class RecordingTree::Sink : public logging::AbstractLoggingService {
 public:
  Sink() : AbstractLoggingService(logging::LoggingService::TRACE) {}

  bool logItemArgs(const char*, int level, const char* fmt, va_list args, const char*) override {
    // vsnprintf uses up the va_list it is given, so the measuring call gets a copy and args stays
    // fresh for the writing call.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The extra byte is for the terminator, which lands on the string's own: "%d" with 42 measures
    // 2, and 3 is passed. A negative n, a formatting error, is recorded as an empty line.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back({level, std::move(text)});
    return true;
  }
  bool logItemArgsLocked(const char* category, int level, const char* fmt, va_list args, const char* name) override {
    return logItemArgs(category, level, fmt, args, name);
  }
  bool logMultilineItemArgs(int level, const char* fmt, va_list args) override {
    return logItemArgs(nullptr, level, fmt, args, nullptr);
  }
  void setThreshold(LogLevel level) override { storeThreshold(level); }
  std::string getFilename() override { return "stderr"; }
  int getFD() override { return 2; }
  bool setFilename(const logging::LogfileName&, bool) override { return false; }
  bool reopen() override { return false; }

  std::mutex mutex;
  std::vector<Line> lines;
};

RecordingTree::RecordingTree() : sink_(new Sink) {
  MultiReaderSingleWriter& lock = tree.lock();
  // setNodeLoggerLocked is called with the tree's write side already held.
  lock.writeLock(0);
  tree.setNodeLoggerLocked(sink_, true);
  lock.writeUnlock();
}

std::vector<RecordingTree::Line> RecordingTree::lines() {
  std::lock_guard<std::mutex> lock(sink_->mutex);
  return sink_->lines;
}

std::vector<std::string> RecordingTree::linesAt(int level) {
  std::vector<std::string> result;
  for (const Line& line : lines()) {
    if (line.level == level) result.push_back(line.text);
  }
  return result;
}

std::vector<std::string> RecordingTree::linesStartingWith(const std::string& prefix) {
  std::vector<std::string> result;
  for (const Line& line : lines()) {
    // A text shorter than the prefix compares unequal, and an empty prefix matches every line.
    if (line.text.compare(0, prefix.size(), prefix) == 0) result.push_back(line.text);
  }
  return result;
}

void RecordingTree::clear() {
  std::lock_guard<std::mutex> lock(sink_->mutex);
  sink_->lines.clear();
}

}  // namespace com::veloq::zavuvivivu::testsupport
