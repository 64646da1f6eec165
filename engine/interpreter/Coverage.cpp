#include "interpreter/Coverage.h"

namespace com::veloq::zavuvivivu {

Coverage::~Coverage() { CoverageReport::coverageReport.removeCoverage(this); }

void Coverage::set(const std::string& file, unsigned long line, CoverageReport::CoverageType) {
  if (line_ != 0) return;
  file_ = file;
  line_ = line;
  CoverageReport& report = CoverageReport::coverageReport;
  // Counters are keyed with id 0: the positions of one file and line are
  // numbered in the order in which they are first set.
  if (id_ == kNoId) id_ = report.getId({file_, line_, 0});
  report.reportCode(getKey());
}

void Coverage::remove() { CoverageReport::coverageReport.removeCode(getKey()); }

void Coverage::reportFirstExecution() {
  if (file_.empty()) return;
  if (executedCount.fetch_add(1, std::memory_order_relaxed) != 0) return;
  // Coverage went off after executed() looked: the count goes back to 0 so
  // that the first execution once coverage is on again is reported (the
  // reset that came with switching off may have run before the add).
  if (!CoverageReport::coverageReport.reportExecution(getKey())) executedCount.store(0, std::memory_order_relaxed);
}

}  // namespace com::veloq::zavuvivivu
