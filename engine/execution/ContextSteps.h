// How a context runs one step of its work (an executor's execute or
// postexecute, or the resumption of a continuation) so that a failing step
// ends only itself: what it throws is logged at ERROR with the texts of the
// kind of work that failed, and the step counts as done with no further
// executor. Internal to the run loop, its continuations and the fast-track
// processing (ContextRunning.cpp, ContextContinuations.cpp,
// ContextFastTrack.cpp).
#ifndef VQENGINE_EXECUTION_CONTEXTSTEPS_H
#define VQENGINE_EXECUTION_CONTEXTSTEPS_H

#include <exception>

#include "runtime/EngineLogger.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu::context_steps {

// The ERROR lines of one kind of work: a ZavuvivivuException ("%s": its
// text), another std::exception ("%s": its what()) and anything else.
struct FailureTexts {
  const char* zavuvivivuException;
  const char* stdException;
  const char* other;
};

// Executors of a batch, their postexecute and the continuations that
// finish them.
inline constexpr FailureTexts kUnitOfWork{"Event/request processing: %s",
                                          "Caught unexpected std::exception processing an event/request: %s",
                                          "Caught unexpected exception processing an event/request"};
// Routed events on the fast track.
inline constexpr FailureTexts kRoutedEvent{
    "Event processing: %s", "Internal error: caught unexpected exception in Context::processFastTrackQueues",
    "Internal error: caught unexpected exception in Context::processFastTrackQueues"};

// Runs step() and answers its result; on an exception, logs it with texts
// and answers a done result (no continuation, default value).
template <typename Step>
auto runLogged(Step&& step, const FailureTexts& texts) -> decltype(step()) {
  try {
    return step();
  } catch (const ZavuvivivuException& e) {
    engineLog(logging::LoggingService::ERROR, texts.zavuvivivuException, e.what());
  } catch (const std::exception& e) {
    engineLog(logging::LoggingService::ERROR, texts.stdException, e.what());
  } catch (...) {
    engineLog(logging::LoggingService::ERROR, "%s", texts.other);
  }
  return {};
}

}  // namespace com::veloq::zavuvivivu::context_steps

#endif
