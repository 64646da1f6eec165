#include "http/CoverageReport.h"

#include <mutex>
#include <sstream>

#include "core/ZavuvivivuImplementation.h"
#include "http/Coverage.h"

namespace com::veloq::zavuvivivu {

// Never destroyed: records of code that outlives static destruction leave
// it in their destructors.
CoverageReport& CoverageReport::coverageReport = *new CoverageReport();

CoverageReport::CoverageReport() {
  records_[CODE];
  records_[EXEC];
}

void CoverageReport::setCoverageEnabled(bool on) {
  std::lock_guard<com::veloq::Mutex> lock(mutex);
  if (on) {
    // Optimised code skips the positions that coverage counts.
    ZavuvivivuImplementation::nooptimize.store(true);
    enabled_.store(true, std::memory_order_release);
  } else {
    enabled_.store(false, std::memory_order_release);
    resetLocked(true);
  }
}

void CoverageReport::resetLocked(bool keepCode) {
  records_[EXEC].clear();
  if (keepCode) {
    for (Coverage* c : live_) c->executedCount.store(0, std::memory_order_relaxed);
    return;
  }
  records_[CODE].clear();
  live_.clear();
  idCounters_.clear();
}

uint64_t CoverageReport::getId(const key& k) {
  std::lock_guard<com::veloq::Mutex> lock(mutex);
  return idCounters_[k]++;
}

void CoverageReport::reportCode(const key& k) {
  std::lock_guard<com::veloq::Mutex> lock(mutex);
  records_[CODE].insert(k);
}

void CoverageReport::reportExecution(const key& k) {
  std::lock_guard<com::veloq::Mutex> lock(mutex);
  if (isEnabled()) records_[EXEC].insert(k);
}

void CoverageReport::removeCode(const key& k) {
  std::lock_guard<com::veloq::Mutex> lock(mutex);
  records_[EXEC].erase(k);
  records_[CODE].erase(k);
  idCounters_.erase(k);
}

void CoverageReport::addCoverage(Coverage* c) {
  std::lock_guard<com::veloq::Mutex> lock(mutex);
  live_.insert(c);
}

void CoverageReport::removeCoverage(Coverage* c) {
  std::lock_guard<com::veloq::Mutex> lock(mutex);
  live_.erase(c);
}

std::string CoverageReport::writeCoverageLocked(const std::string& file) const {
  std::ostringstream out;
  out << "COVERAGE\n";
  for (CoverageType type : {CODE, EXEC}) {
    const char* label = type == CODE ? "CODE" : "EXEC";
    for (const key& k : records_.at(type)) {
      if (!file.empty() && k.file != file) continue;
      out << label << ',' << k.line << ',' << k.id << ',' << k.file << '\n';
    }
  }
  return out.str();
}

void CoverageReport::clearCoverageForFile(const std::string& file) {
  std::lock_guard<com::veloq::Mutex> lock(mutex);
  for (auto& [type, keys] : records_) {
    std::erase_if(keys, [&file](const key& k) { return k.file == file; });
  }
}

}  // namespace com::veloq::zavuvivivu
