/*
 * Counts repeated warnings with atomics and turns the counts into summary lines. A process-wide
 * registry lists the live lines; its mutex covers registration, removal and summarising, while
 * counting goes on without it.
 */
#include "logging/CoalescedLine.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "connectivity/trw_log.h"

namespace com::veloq::logging {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<CoalescedLine*> lines;
};

std::atomic<CoalescedLine::SummaryWriter> summaryWriter{nullptr};

// Never destroyed: lines owned by objects of other libraries may outlive the
// static objects of this one at exit.
Registry& registry() {
  static Registry* const lines = new Registry;
  return *lines;
}

}  // namespace

CoalescedLine::CoalescedLine(std::string category, std::string summary)
    : category_(std::move(category)), summary_(std::move(summary)) {
  Registry& all = registry();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.lines.push_back(this);
}

CoalescedLine::~CoalescedLine() {
  Registry& all = registry();
  std::lock_guard<std::mutex> lock(all.mutex);
  // The constructor registered this line, so the search finds it. Removal and the last summary
  // share one lock hold, which keeps summariseAll from meeting a half-destroyed line.
  all.lines.erase(std::find(all.lines.begin(), all.lines.end(), this));
  summarise();
}

void CoalescedLine::summarise() {
  // Exchange reads and clears in one step, so an occurrence counted meanwhile falls into this
  // period or the next, never neither. With 42 admitted and 3 unwritten, repeats is 41 + 3 = 44.
  const uint64_t seen = count_.exchange(0, std::memory_order_relaxed);
  // The first admitted was written in full.
  const uint64_t repeats = (seen > 0 ? seen - 1 : 0) + unwritten_.exchange(0, std::memory_order_relaxed);
  if (repeats == 0) return;
  const std::string text = "<" + category_ + "> " + summary_ + ": " + std::to_string(repeats) +
                           " more since the last summary";
  if (SummaryWriter writer = summaryWriter.load(std::memory_order_acquire)) {
    // Runs under the registry's mutex, which is not recursive: a writer must not make, destroy or
    // summarise lines.
    writer(category_.c_str(), text.c_str());
  } else {
    trw_log_at(category_.c_str(), TRW_LOG_WARN, "%s", text.c_str());
  }
}

void CoalescedLine::setSummaryWriter(SummaryWriter writer) { summaryWriter.store(writer, std::memory_order_release); }

void CoalescedLine::summariseAll() {
  Registry& all = registry();
  std::lock_guard<std::mutex> lock(all.mutex);
  for (CoalescedLine* line : all.lines) line->summarise();
}

}  // namespace com::veloq::logging
