#include "core/RefusedEventLines.h"

namespace com::veloq::zavuvivivu {

namespace {

thread_local RefusedEventLines* currentTally = nullptr;

// Control bytes of a line as "_", as the engine's WARN lines show them.
std::string printable(const std::string& text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32) c = '_';
  }
  return out;
}

}  // namespace

RefusedEventLines::Scope::Scope(RefusedEventLines& tally) : before_(currentTally) { currentTally = &tally; }

RefusedEventLines::Scope::~Scope() { currentTally = before_; }

RefusedEventLines* RefusedEventLines::current() { return currentTally; }

unsigned long RefusedEventLines::lineOf(unsigned index) const {
  return index < group_.size() ? group_[index] : 0;
}

std::string RefusedEventLines::where(const char* source, unsigned index) const {
  const std::string named = source != nullptr ? source : "";
  const unsigned long line = lineOf(index);
  return line == 0 ? named : named + ", line " + std::to_string(line);
}

void RefusedEventLines::refusedInGroup(unsigned index, const char* text, const std::string& cause) {
  note(lineOf(index), text != nullptr ? text : "", cause);
}

void RefusedEventLines::refusedLine(unsigned long line, const std::string& text, const std::string& cause) {
  ++skipped_;
  note(line, text, cause);
}

void RefusedEventLines::note(unsigned long line, const std::string& text, const std::string& cause) {
  // The reader skips a line of a group before the group's events are
  // refused: the first is the earliest line, not the first told.
  if (count_++ != 0 && line >= firstLine_) return;
  firstLine_ = line;
  firstText_ = text;
  firstCause_ = cause;
}

std::string RefusedEventLines::summary() const {
  const uint64_t lines = sent_ + skipped_;
  std::string text = std::to_string(count_) + " of " + std::to_string(lines) + (lines == 1 ? " event line" : " event lines") +
                     (count_ == 1 ? " was" : " were") + " not taken; the first, line " + std::to_string(firstLine_);
  if (!firstText_.empty()) text += " \"" + printable(firstText_) + "\"";
  return text + ": " + firstCause_;
}

}  // namespace com::veloq::zavuvivivu
