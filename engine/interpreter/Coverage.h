// Coverage: the coverage record of one code position of interpreted code
// (CoverageReport::Coverage). The DebugInfo entries of an action's code
// positions hold it by shared reference; the last reference destroys it.
// A record is made unset, set once with its file and line (which numbers it
// among the records of that file and line and lists its key in CODE), then
// registered as live with the report.
//
//   auto record = std::make_shared<Coverage>();
//   record->set(file, line, CoverageReport::CODE);
//   CoverageReport::coverageReport.addCoverage(record.get());
//
// Thread safety: set by the one thread that initialises its action's debug
// information, before the action's code runs anywhere; executed() may run
// on any context thread at once (the count is atomic, so exactly one thread
// reports the first execution since the last reset).
#ifndef VQENGINE_INTERPRETER_COVERAGE_H
#define VQENGINE_INTERPRETER_COVERAGE_H

#include <atomic>
#include <cstdint>
#include <string>

#include "interpreter/CoverageReport.h"

namespace com::veloq::zavuvivivu {

class Coverage {
 public:
  // The id of a record that has not been numbered yet.
  static constexpr uint64_t kNoId = 163840;

  Coverage() = default;
  // Leaves the report's live records; CODE and EXEC keep its key.
  ~Coverage();
  Coverage(const Coverage&) = delete;
  Coverage& operator=(const Coverage&) = delete;

  // Sets the record once (later calls do nothing): file and line, the next
  // id of (file, line), and its key in CODE. The type has no effect.
  void set(const std::string& file, unsigned long line, CoverageReport::CoverageType type);
  // Withdraws its key from CODE and EXEC (and the id counter keyed by it);
  // the record stays live.
  void remove();
  // One execution of the position: the first one while coverage is on
  // lists its key in EXEC. Run for every instruction the debugging
  // interpreter executes, so once the position has been reported it costs
  // two relaxed loads: no lock, no read-modify-write, no allocation.
  void executed() {
    if (!CoverageReport::coverageReport.isEnabled()) return;
    if (executedCount.load(std::memory_order_relaxed) != 0) return;
    reportFirstExecution();
  }

  const std::string& getFile() const { return file_; }
  // 0 until set.
  uint64_t getLine() const { return line_; }
  uint64_t getId() const { return id_; }
  CoverageReport::key getKey() const { return {file_, line_, id_}; }

  // 0 until the position has been reported since the last reset; only its
  // move away from 0 matters. The report's reset sets it back to 0.
  std::atomic<uint64_t> executedCount{0};

 private:
  // executed() past its two loads: an unset record reports nothing; of the
  // threads that race here, the one that moves the count from 0 reports.
  void reportFirstExecution();

  std::string file_;
  uint64_t line_ = 0;
  uint64_t id_ = kNoId;
};

}  // namespace com::veloq::zavuvivivu

#endif
