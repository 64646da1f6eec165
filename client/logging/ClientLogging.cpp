/*
 * Forwards the client's log settings to the process logger, so transport::logger must point to a
 * logger before the first call.
 */
#include "logging/ClientLogging.h"

#include <string>

#include "logging/LogfileName.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq {

void setLogLevel(LogLevel level) { transport::logger->setThreshold(level); }

bool setLogFile(const char* path, bool truncate, bool /*utf8*/) {
  return transport::logger->setFilename(logging::LogfileName(std::string(path), true), truncate);
}

int getLogFD() { return transport::logger->getFD(); }

// The cast is unchecked, so mutex must really point to a VQ_Mutex.
void setLogMutex(void* mutex) { transport::logger->setMutex(static_cast<VQ_Mutex*>(mutex)); }

bool reOpenLog() { return transport::logger->reopen(); }

}  // namespace com::veloq
