#include "interpreter/CoverageReport.h"

#include <charconv>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>

#include "types/CodeSource.h"
#include "runtime/EngineState.h"
#include "interpreter/Coverage.h"
#include "interpreter/DebuggerFacade.h"
#include "logging/LogfileName.h"
#include "logging/LoggingService.h"
#include "runtime/EngineLogger.h"
#include "types/DebugInfo.h"

namespace com::veloq::zavuvivivu {

namespace {

// The variable that switches coverage on at start and names the report file.
constexpr const char* kCoverageFileVariable = "VQ_EPL_COVERAGE_FILE";

// Executions are reported by the debugging interpreter only, which runs
// while the synchroniser's debug bit is set. The switch pauses every
// interpreter (mode lock), so the caller must not hold the collector's
// mutex: an interpreter holding the mode lock's read side may be waiting
// for it in reportExecution.
void switchDebuggerOn() {
  if (!DebuggerFacade::debuggerState()) DebuggerFacade::toggleDebugger(true);
}

}  // namespace

// Never destroyed: records of code that outlives static destruction leave
// it in their destructors.
CoverageReport& CoverageReport::coverageReport = *new CoverageReport();

namespace {

// A new ROZ text of a file replaces the code whose positions were recorded
// under that name.
void clearReplacedFile(const std::string& file) { CoverageReport::coverageReport.clearCoverageForFile(file); }

bool collecting() { return CoverageReport::coverageReport.isEnabled(); }

// A code position's record, made afresh whenever its action's debug
// information is set up.
void recordCode(DebugInfo& position, const std::string& fileName) {
  if (position.coverage) position.coverage->remove();
  auto record = std::make_shared<Coverage>();
  record->set(fileName, position.line, CoverageReport::CODE);
  CoverageReport::coverageReport.addCoverage(record.get());
  position.coverage = std::move(record);
}

const DebugInfo::CoverageCollector collector{&collecting, &recordCode};

const bool registered = [] {
  CodeSource::replacingFile = &clearReplacedFile;
  DebugInfo::setCoverageCollector(&collector);
  return true;
}();

}  // namespace

CoverageReport::CoverageReport() {
  records_[CODE];
  records_[EXEC];
}

void CoverageReport::setCoverageEnabled(bool on) {
  if (on) {
    // Optimised code skips the positions that coverage counts, and the
    // debugger refuses to run with it; both come before the mutex (above).
    EngineState::nooptimize.store(true);
    switchDebuggerOn();
  }
  std::lock_guard<com::veloq::Mutex> lock(mutex);
  enabled_.store(on, std::memory_order_relaxed);
  if (!on) resetLocked(true);
}

void CoverageReport::init() {
  if (std::getenv(kCoverageFileVariable) != nullptr) setCoverageEnabled(true);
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

bool CoverageReport::reportExecution(const key& k) {
  std::lock_guard<com::veloq::Mutex> lock(mutex);
  if (!isEnabled()) return false;
  records_[EXEC].insert(k);
  return true;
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
  std::string out = "COVERAGE\n";
  auto appendNumber = [&out](uint64_t value) {
    char digits[20];
    auto [end, error] = std::to_chars(digits, digits + sizeof(digits), value);
    out.append(digits, end);
  };
  for (CoverageType type : {CODE, EXEC}) {
    const char* label = type == CODE ? "CODE," : "EXEC,";
    for (const key& k : records_.at(type)) {
      if (!file.empty() && k.file != file) continue;
      out += label;
      appendNumber(k.line);
      out += ',';
      appendNumber(k.id);
      out += ',';
      out += k.file;
      out += '\n';
    }
  }
  return out;
}

void CoverageReport::clearCoverageForFile(const std::string& file) {
  std::lock_guard<com::veloq::Mutex> lock(mutex);
  for (auto& [type, keys] : records_) {
    std::erase_if(keys, [&file](const key& k) { return k.file == file; });
  }
}

void CoverageReport::potentiallyDumpCoverage() {
  const char* variable = std::getenv(kCoverageFileVariable);
  if (!isEnabled() || variable == nullptr) return;
  {
    std::lock_guard<com::veloq::Mutex> lock(mutex);
    if (live_.empty()) {
      engineLog(logging::LoggingService::DEBUG,
                "No ROZ coverage information is currently available to write to VQ_EPL_COVERAGE_FILE");
      return;
    }
  }
  try {
    engineLog(logging::LoggingService::INFO, "Writing ROZ coverage to VQ_EPL_COVERAGE_FILE: %s", variable);
    const std::string fileName = logging::LogfileName(variable, true).concreteName();
    // A file that cannot be opened leaves the stream failed: nothing is
    // written and nothing is thrown.
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out << "\xEF\xBB\xBF";
    std::string text;
    {
      std::lock_guard<com::veloq::Mutex> lock(mutex);
      text = writeCoverageLocked("");
    }
    out << text;
  } catch (const std::exception& e) {
    engineLog(logging::LoggingService::ERROR, "Failed to write ROZ coverage report to %s: %s", variable, e.what());
  }
}

}  // namespace com::veloq::zavuvivivu
