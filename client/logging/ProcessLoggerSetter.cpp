/*
 * Swaps the process's tree, resolving null first so that each later step gets the same tree.
 */
#include "logging/ProcessLoggerSetter.h"

#include "logging/CustomLogger.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "net/SocketLogger.h"
#include "threads/Thread.h"

namespace com::veloq::transport {

void setLogger(logging::TreeLoggingService* tree) {
  if (tree == nullptr) tree = defaultLogger;
  logger = tree;
  setSocketLogger(tree);
  // Kept until its successor is published, so msgliblogger never names a deleted object.
  logging::CustomLogger* old = msgliblogger;
  msgliblogger = new logging::CustomLogger("veloq.messaging", logger, "");
  delete old;
  Thread::setLogger(tree);
}

}  // namespace com::veloq::transport
