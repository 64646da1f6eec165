// testsupport::OwnerLog: while it lives, the node of a monitor (or other
// type dependent) in the ROZ logger tree writes into a LogLineRecorder at
// the threshold given, so a test reads back what was logged on the owner's
// logger.
//
//   testsupport::OwnerLog log(monitor, LoggingService::INFO);
//   ... code that logs on monitor->getLogger() ...
//   EXPECT_EQ(1u, log.recorder.linesAt(LoggingService::ERROR).size());
//
// The recorder is also the engine's logger meanwhile, keeping only its
// warnings and worse.
//
// Thread safety: make and destroy on the test's main thread.
#ifndef VQENGINE_TESTSUPPORT_OWNERLOG_H
#define VQENGINE_TESTSUPPORT_OWNERLOG_H

#include "logging/LoggingService.h"
#include "testsupport/LogLineRecorder.h"

namespace com::veloq::logging {
class TreeLoggingService;
}  // namespace com::veloq::logging

namespace com::veloq::zavuvivivu {
class ZavuvivivuTypeDependent;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

class OwnerLog {
 public:
  OwnerLog(ZavuvivivuTypeDependent* owner, int threshold);
  ~OwnerLog();
  OwnerLog(const OwnerLog&) = delete;
  OwnerLog& operator=(const OwnerLog&) = delete;

  LogLineRecorder recorder{logging::LoggingService::WARN};

 private:
  logging::TreeLoggingService* node_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
