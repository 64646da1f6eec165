// Logging of the thread classes, for their own .cpp files only.
//
// Lines go to Thread::logger(); nothing is logged (and no argument is
// evaluated) while it is null. level is one of the LoggingService operations
// logDebug, logTrace, logWarn, logFatal, ...
#ifndef VQCLIENT_THREADS_THREADLOG_H
#define VQCLIENT_THREADS_THREADLOG_H

#include "logging/LoggingService.h"
#include "threads/Thread.h"

#define VQ_THREAD_LOG(level, ...)                                                             \
  do {                                                                                        \
    if (::com::veloq::logging::LoggingService* vqThreadLog_ = ::com::veloq::Thread::logger()) \
      vqThreadLog_->level(__VA_ARGS__);                                                       \
  } while (0)

#endif
