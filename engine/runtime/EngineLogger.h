// The engine's main logging service, as every engine layer reaches it.
//
// `logger` is null until the engine core installs its service at start-up
// (and in tests that do not install one); every use tests it. The helpers
// below do that test, so a layer logs with one call:
//
//   engineLog(LoggingService::TRACE, "NamedParent::remove(%s) on NamedParent %p", name, this);
//
// Thread safety: installing the service happens before other threads use
// it; logging is as thread-safe as the installed service.
#ifndef VQENGINE_RUNTIME_ENGINELOGGER_H
#define VQENGINE_RUNTIME_ENGINELOGGER_H

#include "logging/LoggingService.h"

namespace com::veloq::zavuvivivu {

extern com::veloq::logging::LoggingService* logger;

// Whether a line of this level would be written.
bool engineLogEnabled(int level);

// Writes a printf-style line at the level when a logger is installed and the
// level is enabled.
void engineLog(int level, const char* fmt, ...) VQ_LOG_PRINTF(2, 3);

}  // namespace com::veloq::zavuvivivu

#endif
