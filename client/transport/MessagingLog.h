// messagingLog: one printf-style line to the messaging layer's logger
// (category "veloq.messaging"), which checks the level before it formats.
//
// Thread safety: as the logger; callable from any thread once the library
// is loaded.
#ifndef VQCLIENT_TRANSPORT_MESSAGINGLOG_H
#define VQCLIENT_TRANSPORT_MESSAGINGLOG_H

#include "logging/CustomLogger.h"
#include "logging/ProcessLogger.h"

namespace com::veloq::transport {

template <typename... Args>
void messagingLog(logging::LoggingService::LogLevel level, const char* format, const Args&... args) {
  msgliblogger->callLogger(level, format, args...);
}

}  // namespace com::veloq::transport

#endif
