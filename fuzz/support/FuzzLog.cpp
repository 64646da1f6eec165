/*
 * Builds a logging tree that discards its output and installs it as the process logger. The node
 * logger and threshold are set under the tree's write lock, which is released before the tree is
 * published through transport::setLogger.
 */
#include "FuzzLog.h"

#include "logging/DefaultLoggingService.h"
#include "logging/LogfileName.h"
#include "logging/MultiReaderSingleWriter.h"
#include "logging/ProcessLoggerSetter.h"

namespace com::veloq::fuzz {
namespace {

logging::TreeLoggingService* make() {
  auto* tree = new logging::TreeLoggingService();
  MultiReaderSingleWriter& lock = tree->lock();
  lock.writeLock(0);
  tree->setNodeLoggerLocked(new logging::DefaultLoggingService(logging::LogfileName("/dev/null", false), "fuzz",
                                                               logging::LoggingService::DEBUG, false, false),
                            true);
  tree->setThresholdLocked(logging::LoggingService::DEBUG);
  lock.writeUnlock();
  transport::setLogger(tree);
  return tree;
}

}  // namespace

logging::TreeLoggingService* fuzzLog() {
  // Static initialisation runs make() once, even if several threads call first.
  static logging::TreeLoggingService* const tree = make();
  return tree;
}

}  // namespace com::veloq::fuzz
