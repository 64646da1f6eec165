#include "logging/CoalescedLine.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "connectivity/trw_log.h"

namespace com::veloq::logging {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<CoalescedLine*> lines;
};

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
  all.lines.erase(std::find(all.lines.begin(), all.lines.end(), this));
  summarise();
}

void CoalescedLine::summarise() {
  const uint64_t seen = count_.exchange(0, std::memory_order_relaxed);
  // The first was written in full.
  if (seen < 2) return;
  trw_log_at(category_.c_str(), TRW_LOG_WARN, "<%s> %s: %llu more since the last summary", category_.c_str(),
             summary_.c_str(), static_cast<unsigned long long>(seen - 1));
}

void CoalescedLine::summariseAll() {
  Registry& all = registry();
  std::lock_guard<std::mutex> lock(all.mutex);
  for (CoalescedLine* line : all.lines) line->summarise();
}

}  // namespace com::veloq::logging
