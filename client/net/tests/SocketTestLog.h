// The socket tests' process logger: a tree writing every level into one
// CapturingLogger, installed once for the whole program.
#ifndef VQCLIENT_NET_TESTS_SOCKETTESTLOG_H
#define VQCLIENT_NET_TESTS_SOCKETTESTLOG_H

#include <string>

#include "../../threads/tests/CapturingLogger.h"
#include "logging/MultiReaderSingleWriter.h"
#include "logging/ProcessLoggerSetter.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq::testing {

// The capture, emptied. Never destroyed: threads may log until the end.
inline CapturingLogger& socketTestLog() {
  static CapturingLogger* const capture = [] {
    auto* c = new CapturingLogger;
    auto* tree = new logging::TreeLoggingService();
    tree->lock().writeLock(0);
    tree->setNodeLoggerLocked(c, false);
    tree->setThresholdLocked(logging::LoggingService::TRACE);
    tree->lock().writeUnlock();
    transport::setLogger(tree);
    return c;
  }();
  capture->clear();
  return *capture;
}

inline bool anyLineStartsWith(const CapturingLogger& log, const std::string& prefix) {
  for (const std::string& line : log.lines())
    if (line.rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace com::veloq::testing

#endif
