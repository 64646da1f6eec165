// logThroughManager: writes one line through the connectivity manager's
// logger (ConnectivityManager::logger, category "veloq.connectivity"), for
// the host's process-wide parts that have no logger of their own (library
// loading, plug-in channel listeners). Nothing is written before the first
// manager has been made.
//
// Thread safety: as CustomLogger; the manager's logger is replaced only while
// a manager is made, before chains exist.
#ifndef VQENGINE_CONNECTIVITY_MANAGERLOG_H
#define VQENGINE_CONNECTIVITY_MANAGERLOG_H

#include "connectivity/PluginHostClasses.h"

namespace com::tarnwell::connectivity10_11_1::internal {

template <typename... Args>
void logThroughManager(com::veloq::logging::LoggingService::LogLevel level, const char* format,
                       const Args&... args) {
  if (ConnectivityManager::logger) ConnectivityManager::logger->callLogger(level, format, args...);
}

}  // namespace com::tarnwell::connectivity10_11_1::internal

#endif
