#include "EngineConnectFailures.h"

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

}  // namespace

void logEngineConnectFailure(const std::string& host, int port, const char* error) {
  const std::string line =
      "Failed to connect to engine " + host + ":" + std::to_string(port) + " due to error: " + error;
  if (failureLines().admit(line)) VUD_LogWarn("%s", line.c_str());
}

void summariseCoalescedLines() { com::veloq::logging::CoalescedLine::summariseAll(); }

}  // namespace vud
