// The process log settings of a client program: level, file and descriptor
// of the process logger (ProcessLogger.h). The engine client's plain C
// interface forwards to these.
//
// Thread safety: any thread may call them; they act on the process logger
// with its own locking.
#ifndef VQCLIENT_LOGGING_CLIENTLOGGING_H
#define VQCLIENT_LOGGING_CLIENTLOGGING_H

#include "logging/LoggingService.h"

namespace com::veloq {

// The numbering of LoggingService::LogLevel (7 DEBUG, 6 INFO, ...).
using LogLevel = logging::LoggingService::LogLevel;

// The threshold of the process logger's top node; a level outside 0..8 is ignored.
void setLogLevel(LogLevel level);
// Makes the process log write to path (a file-name template, not null), its
// bytes used as given whatever utf8 says. Returns the result of the switch.
bool setLogFile(const char* path, bool truncate, bool utf8);
// The descriptor the process log writes to.
int getLogFD();
// Hands a VQ_Mutex to the process logger, which a logging tree ignores.
void setLogMutex(void* mutex);
// Closes and opens the process log's file again (after it was moved away).
// Returns the logger's reopen(): false when the name stayed the same, as it
// does unless the template expands differently now.
bool reOpenLog();

}  // namespace com::veloq

#endif
