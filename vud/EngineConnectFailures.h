// EngineConnectFailures: the adapter's lines for an engine it cannot reach.
// While an engine is away the connection-checking thread tries it (its
// sending and its receiving side) once a second, for as long as it stays
// away; written each time, the attempt and its refusal would fill the log.
// The first failure of each engine and reason of an outage is written in
// full,
//
//   Failed to connect to engine 127.0.0.1:15903 due to error: ... Connection refused
//
// and the rest, for as long as the engine stays away, are counted in the
// summaries of the coalesced lines (logging::CoalescedLineSet), which
// summariseCoalescedLines writes (the adapter program sends the summaries
// to its own log, CoalescedLine::setSummaryWriter; a server that loads this
// library keeps them in its):
//
//   <vud.engines> Failed to connect to engine 127.0.0.1:15903 due to error: ...: 19 more since the last summary
//
// An outage ends when the engine is connected (logEngineConnected); a
// failure after that is written in full again.
//
// Thread safety: every function may be called from any thread.
#ifndef VQIAF_ENGINECONNECTFAILURES_H
#define VQIAF_ENGINECONNECTFAILURES_H

#include <string>

namespace vud {

// Logs, at WARN, that the engine host:port could not be connected for
// error, or counts it when that line was written since the engine's
// outage began.
void logEngineConnectFailure(const std::string& host, int port, const char* error);

// The engine host:port is connected: its outage, if any, has ended.
void logEngineConnected(const std::string& host, int port);

// Whether an attempt to connect host:port failed since it was last
// connected: a retry, whose "connecting" line is not worth writing at INFO.
bool isEngineAway(const std::string& host, int port);

// Writes the summaries of every coalesced line of the process, and starts
// them counting afresh.
void summariseCoalescedLines();

}  // namespace vud

#endif
