/*
 * Swaps itself in as the engine's global logger and turns each logged item into a stored line.
 * Ordinary lines are formatted and appended under a mutex, while lines from signal handlers go
 * into preallocated slots without a lock. Every reader and every ordinary write first moves the
 * finished slots into the common list, so tests see both kinds in one sequence.
 */
#include "testsupport/LogLineRecorder.h"

#include <cstdio>

#include "execution/Context.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// Formats in two passes, the first only to measure. It runs on a copy because a va_list cannot be
// read twice. For "%d" with 42, n is 2, and the second pass gets 3 bytes, the last being the
// string's own terminator. A format error gives an empty string.
std::string vformat(const char* fmt, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, args);
  return text;
}

}  // namespace

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = vformat(fmt, args);
  va_end(args);
  return text;
}

// Context runs going on read the logger: each swap waits for them to end.
LogLineRecorder::LogLineRecorder(int level) : AbstractLoggingService(level) {
  Context::waitForRuns();
  saved_ = __atomic_load_n(&logger, __ATOMIC_ACQUIRE);
  __atomic_store_n(&logger, static_cast<logging::LoggingService*>(this), __ATOMIC_RELEASE);
}

// Puts back the logger found at construction, whichever one is installed by now, so nested
// recorders must be destroyed in reverse order.
LogLineRecorder::~LogLineRecorder() {
  Context::waitForRuns();
  __atomic_store_n(&logger, saved_, __ATOMIC_RELEASE);
}

void LogLineRecorder::install() {
  Context::waitForRuns();
  __atomic_store_n(&logger, static_cast<logging::LoggingService*>(this), __ATOMIC_RELEASE);
}

bool LogLineRecorder::logItemArgs(const char*, int level, const char* fmt, va_list args, const char* name) {
  // Formatting needs no shared state, so it is done before the lock is taken.
  std::string text = vformat(fmt, args);
  std::lock_guard<std::mutex> lock(mutex_);
  // Signal lines already finished go in first, ahead of this later line.
  takeSignalLinesLocked();
  lines_.push_back({level, std::move(text), name != nullptr ? name : ""});
  return true;
}

bool LogLineRecorder::logSignalSafe(int level, const char* text) {
  // The atomic increment gives each caller a slot of its own, even when one handler interrupts
  // another. Slots are not reused: from the 17th call on, the line is refused.
  const int slot = signalLinesClaimed_.fetch_add(1, std::memory_order_relaxed);
  if (slot >= kSignalLines) return false;
  SignalLine& line = signalLines_[slot];
  line.level = level;
  std::size_t i = 0;
  for (; i + 1 < kSignalLineBytes && text[i] != '\0'; ++i) line.text[i] = text[i];
  line.text[i] = '\0';
  // Pairs with the acquire load in takeSignalLinesLocked, so a reader that sees the flag also sees
  // the level and text.
  line.written.store(true, std::memory_order_release);
  return true;
}

void LogLineRecorder::takeSignalLinesLocked() {
  // Stops at the first unfinished slot to keep the order of claiming: if slot 3 is still being
  // written, a finished slot 4 waits behind it.
  while (signalLinesTaken_ < kSignalLines &&
         signalLines_[signalLinesTaken_].written.load(std::memory_order_acquire)) {
    const SignalLine& line = signalLines_[signalLinesTaken_++];
    lines_.push_back({line.level, line.text, ""});
  }
}

bool LogLineRecorder::logItemArgsLocked(const char* category, int level, const char* fmt, va_list args,
                                        const char* name) {
  // logItemArgs takes mutex_ itself, so a caller must not hold it here.
  return logItemArgs(category, level, fmt, args, name);
}

bool LogLineRecorder::logMultilineItemArgs(int level, const char* fmt, va_list args) {
  return logItemArgs(nullptr, level, fmt, args, nullptr);
}

std::vector<std::string> LogLineRecorder::lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  takeSignalLinesLocked();
  std::vector<std::string> all;
  for (const Line& line : lines_) all.push_back(line.text);
  return all;
}

std::string LogLineRecorder::text() {
  std::lock_guard<std::mutex> lock(mutex_);
  takeSignalLinesLocked();
  std::string all;
  for (const Line& line : lines_) all += line.text + "\n";
  return all;
}

bool LogLineRecorder::has(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  takeSignalLinesLocked();
  for (const Line& line : lines_) {
    if (line.text == text) return true;
  }
  return false;
}

std::string LogLineRecorder::nameOf(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  takeSignalLinesLocked();
  for (const Line& line : lines_) {
    if (line.text == text) return line.name;
  }
  return "";
}

std::vector<std::string> LogLineRecorder::linesAt(int level) {
  std::lock_guard<std::mutex> lock(mutex_);
  takeSignalLinesLocked();
  std::vector<std::string> selected;
  for (const Line& line : lines_) {
    // Matches the exact level, not that level and above.
    if (line.level == level) selected.push_back(line.text);
  }
  return selected;
}

void LogLineRecorder::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Pending signal lines are collected first so that they are dropped too, instead of turning up
  // after the clear. Their slots stay used.
  takeSignalLinesLocked();
  lines_.clear();
}

}  // namespace com::veloq::zavuvivivu::testsupport
