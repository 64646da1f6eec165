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
// Thread safety: every member is guarded by "CoverageReport::mutex". The
// operations whose names end in "Locked" expect the caller to hold it; the
// others take it themselves, for their own duration only. The enabled flag
// is written under the mutex and may be read without it as a hint.
#ifndef VQENGINE_HTTP_COVERAGEREPORT_H
#define VQENGINE_HTTP_COVERAGEREPORT_H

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
  bool isEnabled() const { return enabled_.load(std::memory_order_acquire); }
  // On: the engine compiles without optimisation from now on (not undone
  // when coverage goes off again), coverage on. Off: coverage off, then
  // resetLocked(true).
  void setCoverageEnabled(bool on);
  // Empties EXEC. keepCode: every live record may be reported as executed
  // again; otherwise CODE, the live records and the id counters are
  // emptied too.
  void resetLocked(bool keepCode);

  // --- what the records use ---
  // The counter of k (made at 0 when missing); answers it and advances it.
  uint64_t getId(const key& k);
  // Lists k in CODE.
  void reportCode(const key& k);
  // Lists k in EXEC while coverage is on.
  void reportExecution(const key& k);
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

  com::veloq::Mutex mutex{"CoverageReport::mutex"};

 private:
  std::map<CoverageType, std::set<key>> records_;
  std::map<key, uint64_t> idCounters_;
  std::set<Coverage*> live_;
  std::atomic<bool> enabled_{false};
};

}  // namespace com::veloq::zavuvivivu

#endif
