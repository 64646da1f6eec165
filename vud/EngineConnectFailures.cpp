#include "EngineConnectFailures.h"

#include <mutex>
#include <set>
#include <utility>

#include "logging/CoalescedLine.h"
#include "logging/CoalescedLineSet.h"
#include "vqiaf/VUD_Log.h"

namespace vud {

namespace {

// Engines and reasons past this many share one summary line.
constexpr size_t kDistinctFailures = 64;

// Never destroyed, as the registries whose threads log into it.
com::veloq::logging::CoalescedLineSet& failureLines() {
  static com::veloq::logging::CoalescedLineSet* const lines = new com::veloq::logging::CoalescedLineSet(
      "vud.engines", kDistinctFailures, "Failed to connect to further engines");
  return *lines;
}

std::string engineOf(const std::string& host, int port) { return host + ":" + std::to_string(port); }

// The failure lines written during the outages that last: for each engine,
// the lines (one per reason) already written in full. Bounded as the lines
// are: past kDistinctFailures, a failure is written once per summary.
struct Outages {
  std::mutex mutex;
  std::set<std::pair<std::string, std::string>> written;  // engine, line
  std::set<std::string> away;                             // engines
};

Outages& outages() {
  static Outages* const all = new Outages;
  return *all;
}

}  // namespace

void logEngineConnectFailure(const std::string& host, int port, const char* error) {
  const std::string engine = engineOf(host, port);
  const std::string line = "Failed to connect to engine " + engine + " due to error: " + error;
  bool lasting = false;
  {
    Outages& all = outages();
    std::lock_guard<std::mutex> lock(all.mutex);
    if (all.away.size() < kDistinctFailures || all.away.count(engine) != 0) all.away.insert(engine);
    if (all.written.size() < kDistinctFailures) lasting = !all.written.emplace(engine, line).second;
  }
  if (lasting) {
    failureLines().countUnwritten(line);
  } else if (failureLines().admit(line)) {
    VUD_LogWarn("%s", line.c_str());
  }
}

void logEngineConnected(const std::string& host, int port) {
  const std::string engine = engineOf(host, port);
  Outages& all = outages();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.away.erase(engine);
  for (auto at = all.written.lower_bound({engine, ""}); at != all.written.end() && at->first == engine;) {
    at = all.written.erase(at);
  }
}

bool isEngineAway(const std::string& host, int port) {
  Outages& all = outages();
  std::lock_guard<std::mutex> lock(all.mutex);
  return all.away.count(engineOf(host, port)) != 0;
}

void summariseCoalescedLines() { com::veloq::logging::CoalescedLine::summariseAll(); }

}  // namespace vud
