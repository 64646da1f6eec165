#include "http/Coverage.h"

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

void Coverage::executed() {
  CoverageReport& report = CoverageReport::coverageReport;
  if (!report.isEnabled() || file_.empty()) return;
  if (executedCount.fetch_add(1, std::memory_order_acq_rel) == 0) report.reportExecution(getKey());
}

}  // namespace com::veloq::zavuvivivu
