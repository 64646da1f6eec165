// Test support: a process logger tree that writes every level into one
// CapturingLogger, for tests that check what library code logs through
// transport::logger.
#ifndef VQCLIENT_THREADS_TESTS_PROCESSLOGCAPTURE_H
#define VQCLIENT_THREADS_TESTS_PROCESSLOGCAPTURE_H

#include "CapturingLogger.h"
#include "logging/MultiReaderSingleWriter.h"
#include "logging/ProcessLoggerSetter.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq::testing {

// The capture, emptied. Installed once for the whole program and never
// destroyed: threads may log until the end.
inline CapturingLogger& processLogCapture() {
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

}  // namespace com::veloq::testing

#endif
