// categoryLogger, applicationEventsLogger: the loggers of the engine's own
// log categories ("veloq.streams", "veloq.applicationEvents", ...) over the
// engine's logging service in use (EngineLogger.h's `logger`), led by
// "<category> ", for every layer that logs by category.
//
//   logging::CustomLogger* log = categoryLogger("veloq.streams");
//   if (log != nullptr) log->callLogger(LoggingService::DEBUG, "...");
//
// Made on first use and kept until exit (a later engine service gets
// loggers of its own); null while the engine has no logging service.
// categoryLogger takes a lock, so callers keep the logger it gives;
// applicationEventsLogger takes none once its logger is made (it is asked
// on every application-log check).
//
// Thread safety: safe from any thread.
#ifndef VQENGINE_RUNTIME_CATEGORYLOGGER_H
#define VQENGINE_RUNTIME_CATEGORYLOGGER_H

namespace com::veloq::logging {
class CustomLogger;
}  // namespace com::veloq::logging

namespace com::veloq::zavuvivivu {

logging::CustomLogger* categoryLogger(const char* category);
// The logger of "veloq.applicationEvents".
logging::CustomLogger* applicationEventsLogger();

}  // namespace com::veloq::zavuvivivu

#endif
