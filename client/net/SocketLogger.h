// The socket logger: the "veloq.socket" category logger of the socket
// classes, and the byte-level hex trace of what they read and write.
//
// While no socket logger is set nothing is logged. The trace costs one
// level test while TRACE is off.
//
// Thread safety: setSocketLogger() is not synchronised with threads that log;
// it runs at start-up (transport::setLogger). The logging functions may be
// called from any thread.
#ifndef VQCLIENT_NET_SOCKETLOGGER_H
#define VQCLIENT_NET_SOCKETLOGGER_H

namespace com::veloq {

namespace logging {
class TreeLoggingService;
}

// Replaces the socket logger with a new one, category "veloq.socket" of
// tree, without prefix.
void setSocketLogger(logging::TreeLoggingService* tree);

// Whether the socket logger is set and lets level through.
bool socketLogEnabled(int level);
// Logs one line through the socket logger when level is enabled.
void socketLog(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// At TRACE: "TCPSocket has <verb> <n> bytes on FD <fd>", then a hex dump of
// data, 16 bytes a line, each line led by its offset ("%04lx:   ").
void logByteBuf(const char* verb, const char* data, unsigned long n, int fd);

}  // namespace com::veloq

#endif
