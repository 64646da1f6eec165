// EngineConnectFailures: the adapter's line for an engine it cannot reach.
// While an engine is away the connection-checking thread tries it (its
// sending and its receiving side) once a second, for as long as it stays
// away; written each time, the refusal would fill the log. The first
// failure of each engine and reason since the last summary is written in
// full,
//
//   Failed to connect to engine 127.0.0.1:15903 due to error: ... Connection refused
//
// and the rest are counted in the summary of the coalesced lines
// (logging::CoalescedLineSet), which summariseCoalescedLines writes (the
// adapter program sends the summaries to its own log, CoalescedLine::
// setSummaryWriter; a server that loads this library keeps them in its):
//
//   <vud.engines> Failed to connect to engine 127.0.0.1:15903 due to error: ...: 19 more since the last summary
//
// Thread safety: both functions may be called from any thread.
#ifndef VQIAF_ENGINECONNECTFAILURES_H
#define VQIAF_ENGINECONNECTFAILURES_H

#include <string>

namespace vud {

// Logs, at WARN, that the engine host:port could not be connected for
// error, or counts it when that line was written since the last summary.
void logEngineConnectFailure(const std::string& host, int port, const char* error);

// Writes the summaries of every coalesced line of the process, and starts
// them counting afresh.
void summariseCoalescedLines();

}  // namespace vud

#endif
