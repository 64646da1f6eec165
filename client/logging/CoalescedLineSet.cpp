/*
 * Maps each summary text to its own counting line, and falls back to one shared line once the map
 * is full.
 */
#include "logging/CoalescedLineSet.h"

#include <utility>

namespace com::veloq::logging {

// The overflow line copies category_, which therefore has to stay declared before overflow_.
CoalescedLineSet::CoalescedLineSet(std::string category, size_t capacity, std::string overflowSummary)
    : category_(std::move(category)), capacity_(capacity), overflow_(category_, std::move(overflowSummary)) {}

CoalescedLine& CoalescedLineSet::lineOf(const std::string& summary) {
  CoalescedLine* line = &overflow_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = lines_.find(summary);
    if (found != lines_.end()) {
      line = found->second.get();
    } else if (lines_.size() < capacity_) {
      // With capacity 32, a 33rd distinct text adds no entry and gets the overflow line; texts
      // already mapped keep theirs.
      line = lines_.emplace(summary, std::make_unique<CoalescedLine>(category_, summary)).first->second.get();
    }
  }
  // Lines are only dropped with the set, so the line outlives the lock.
  return *line;
}

bool CoalescedLineSet::admit(const std::string& summary) { return lineOf(summary).admit(); }

void CoalescedLineSet::countUnwritten(const std::string& summary) { lineOf(summary).countUnwritten(); }

}  // namespace com::veloq::logging
