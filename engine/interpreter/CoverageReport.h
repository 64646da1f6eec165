// CoverageReport: the process's collector of ROZ code coverage. While
// coverage is on, every code position of interpreted code that carries
// source information has a record (Coverage.h) whose key (file, line, id)
// is listed in CODE; the first execution of a position lists its key in
// EXEC. The report text lists both sets under a "COVERAGE" header.
//
// There is one collector, CoverageReport::coverageReport, made by static
// initialisation and never destroyed (records held by code that outlives
// static destruction still find it).
//
// Coverage is switched on at start by the environment variable
// VQ_EPL_COVERAGE_FILE (init) or later by a management request
// (setCoverageEnabled); on, the engine compiles without optimisation and
// runs ROZ in the debugging interpreter, which reports the executions. The
// report is written to the file that variable names when the engine
// deletes all its code and when it shuts down (potentiallyDumpCoverage).
//
// Thread safety: every member is guarded by "CoverageReport::mutex". The
// operations whose names end in "Locked" expect the caller to hold it; the
// others take it themselves, for their own duration only. The enabled flag
// is written under the mutex and read without it (relaxed) as a hint by the
// records' hot path; whatever it admits is tested again under the mutex.
// Switching the debugger on takes the interpreters' mode lock, which every
// running interpreter holds while it may report here: it is done before the
// mutex is taken, never while it is held.
#ifndef VQENGINE_INTERPRETER_COVERAGEREPORT_H
#define VQENGINE_INTERPRETER_COVERAGEREPORT_H

#include <atomic>
#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu {

class Coverage;

class CoverageReport {
 public:
  enum CoverageType {
    CODE = 0,  // the code position exists
    EXEC = 1,  // the code position has run
  };
  // The record of one code position.
  using Coverage = ::com::veloq::zavuvivivu::Coverage;

  // (file name, line, id): the id numbers the positions of one file and
  // line from 0. Ordered by file name (byte-wise), then line, then id.
  struct key {
    std::string file;
    uint64_t line = 0;
    uint64_t id = 0;
    auto operator<=>(const key&) const = default;
    bool operator==(const key&) const = default;
  };

  // The process's collector.
  static CoverageReport& coverageReport;

  // Empty CODE and EXEC sets, no counters or records, coverage off.
  CoverageReport();
  CoverageReport(const CoverageReport&) = delete;
  CoverageReport& operator=(const CoverageReport&) = delete;

  // --- switching and resetting ---
  // A relaxed load: one plain load on the interpreters' hot path.
  bool isEnabled() const { return enabled_.load(std::memory_order_relaxed); }
  // On: the engine compiles without optimisation and runs ROZ in the
  // debugging interpreter from now on (neither is undone when coverage goes
  // off again), then coverage on. Off: coverage off, then resetLocked(true).
  // What DebuggerFacade::toggleDebugger throws (the interpreters or
  // contexts do not pause in time) leaves coverage as it was.
  void setCoverageEnabled(bool on);
  // At the engine's start: setCoverageEnabled(true) when the environment
  // variable VQ_EPL_COVERAGE_FILE is set (to any value).
  void init();
  // Empties EXEC. keepCode: every live record may be reported as executed
  // again; otherwise CODE, the live records and the id counters are
  // emptied too.
  void resetLocked(bool keepCode);

  // --- what the records use ---
  // The counter of k (made at 0 when missing); answers it and advances it.
  uint64_t getId(const key& k);
  // Lists k in CODE.
  void reportCode(const key& k);
  // Lists k in EXEC (once) while coverage is on; answers whether it was on.
  bool reportExecution(const key& k);
  // Withdraws k from EXEC and CODE and drops the counter keyed k.
  void removeCode(const key& k);
  // Registers / forgets a live record.
  void addCoverage(Coverage* c);
  void removeCoverage(Coverage* c);

  // --- the report ---
  // "COVERAGE", then one line "CODE,<line>,<id>,<file>" per CODE key and
  // "EXEC,..." per EXEC key, in key order, each ended by a line feed; only
  // the keys of file, or all when file is empty.
  std::string writeCoverageLocked(const std::string& file) const;
  // Withdraws every key of file from CODE and EXEC (code injected again).
  void clearCoverageForFile(const std::string& file);
  // The number of live records.
  size_t liveRecordsLocked() const { return live_.size(); }
  // When coverage is on and VQ_EPL_COVERAGE_FILE is set: writes the report
  // of all files, after a UTF-8 byte-order mark, to the file it names
  // (expanded as a log file name: ${PID} and the like), replacing it; with
  // no live record it only logs that there is nothing to write. A failure
  // is logged, never thrown. Takes the mutex for the report text only.
  void potentiallyDumpCoverage();

  com::veloq::Mutex mutex{"CoverageReport::mutex"};

 private:
  std::map<CoverageType, std::set<key>> records_;
  std::map<key, uint64_t> idCounters_;
  std::set<Coverage*> live_;
  std::atomic<bool> enabled_{false};
};

}  // namespace com::veloq::zavuvivivu

#endif
