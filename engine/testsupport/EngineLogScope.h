// EngineLogScope: for one scope, a RecordingTree at the given level is the
// engine's logger (runtime/EngineLogger.h), so that components whose loggers
// are made under the engine's tree log into it; the previous logger comes
// back at the end of the scope.
//
//   testsupport::EngineLogScope engineLog(logging::LoggingService::DEBUG);
//   ... make the component ...
//   EXPECT_EQ(engineLog.log.linesAt(logging::LoggingService::WARN).size(), 1u);
//
// Thread safety: make and end it while no other thread logs through the
// engine's logger.
#ifndef VQENGINE_TESTSUPPORT_ENGINELOGSCOPE_H
#define VQENGINE_TESTSUPPORT_ENGINELOGSCOPE_H

#include "logging/LoggingService.h"
#include "testsupport/RecordingTree.h"

namespace com::veloq::zavuvivivu::testsupport {

class EngineLogScope {
 public:
  explicit EngineLogScope(int level);
  ~EngineLogScope();
  EngineLogScope(const EngineLogScope&) = delete;
  EngineLogScope& operator=(const EngineLogScope&) = delete;

  RecordingTree log;

 private:
  logging::LoggingService* previous_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
