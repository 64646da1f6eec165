// categoryLogger: the logger of one of the engine's own log categories
// ("veloq.streams", ...) over the engine's logging service in use, led by
// "<category> ".
//
//   logging::CustomLogger* log = categoryLogger("veloq.streams");
//   if (log != nullptr) log->callLogger(LoggingService::DEBUG, "...");
//
// Made on first use and kept until exit (a later engine service gets
// loggers of its own); null while the engine has no logging service. It
// takes a lock, so callers keep the logger it gives.
//
// Thread safety: safe from any thread.
#ifndef VQENGINE_CORE_CATEGORYLOGGER_H
#define VQENGINE_CORE_CATEGORYLOGGER_H

namespace com::veloq::logging {
class CustomLogger;
}  // namespace com::veloq::logging

namespace com::veloq::zavuvivivu {

logging::CustomLogger* categoryLogger(const char* category);

}  // namespace com::veloq::zavuvivivu

#endif
