// testsupport::EngineLifecycle: the engine object brought through its life
// cycle as the server does it: initialize with a configuration record, a
// recording environment and an engine log whose lines a LogLineRecorder
// keeps, then start, then release. The engine runs once per process, so a
// test program starts it at most once (InjectionFixture does this for the
// acceptance tests); VQ_ENGINE_LIFE runs a test's whole life in a child
// process of its own, whose failed expectations fail the test:
//
//   TEST(StartTest, X) {
//     VQ_ENGINE_LIFE({
//       testsupport::EngineLifecycle life;
//       life.initialize();
//       EXPECT_...;
//     });
//   }
//
//   testsupport::EngineLifecycle life;
//   life.config().inputQueueSize = 50;   // before initialize
//   life.initialize();
//   life.start();
//   ... engine().injectMonitor(...) ...
//   life.release();
//
// Thread safety: the test's main thread.
#ifndef VQENGINE_TESTSUPPORT_ENGINELIFECYCLE_H
#define VQENGINE_TESTSUPPORT_ENGINELIFECYCLE_H

#include <gtest/gtest.h>

#include <memory>

#include "logging/LoggingService.h"
#include "core/ZavuvivivuConfig.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RecordingEnvironment.h"

namespace com::veloq::logging {
class TreeLoggingService;
}

namespace com::veloq::zavuvivivu {
class ZavuvivivuImplementation;
}

namespace com::veloq::zavuvivivu::testsupport {

class EngineLifecycle {
 public:
  // The engine log keeps lines at level and above.
  explicit EngineLifecycle(int level = logging::LoggingService::INFO);
  ~EngineLifecycle();
  EngineLifecycle(const EngineLifecycle&) = delete;
  EngineLifecycle& operator=(const EngineLifecycle&) = delete;

  // engine.initialize(log, log, environment, 1, false, "test-platform",
  // ..., config, recoveryTime).
  void initialize(double recoveryTime = -1);
  void start(unsigned randomSeed = 0);
  void release();
  // Starts the engine's messaging without a port and hands its callbacks to
  // the environment, as the server does before initialize: chains made
  // while the engine initialises (and later) connect through them.
  void connectMessaging();
  // connectMessaging, initialize and start, as a test of connectivity
  // chains needs them; a failure is a fatal failure of the test that shows
  // the engine log (check ::testing::Test::HasFatalFailure after it).
  void startConnected();

  static ZavuvivivuImplementation& engine();
  // Ends a child process of VQ_ENGINE_LIFE: exit code 1 when an expectation
  // failed, else 0, without running destructors (engine threads may still
  // hold what they would destroy).
  [[noreturn]] static void endChild();
  ZavuvivivuConfig& config() { return config_; }
  RecordingEnvironment& environment() { return environment_; }
  LogLineRecorder& log() { return *recorder_; }
  logging::TreeLoggingService& tree() { return *tree_; }

 private:
  ZavuvivivuConfig config_;
  RecordingEnvironment environment_;
  std::unique_ptr<LogLineRecorder> recorder_;
  std::unique_ptr<logging::TreeLoggingService> tree_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#define VQ_ENGINE_LIFE(...)                                                                      \
  do {                                                                                           \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                              \
    auto vqEngineLifeBody = [&]() { __VA_ARGS__; };                                              \
    EXPECT_EXIT(                                                                                 \
        {                                                                                        \
          vqEngineLifeBody();                                                                    \
          ::com::veloq::zavuvivivu::testsupport::EngineLifecycle::endChild();                    \
        },                                                                                       \
        ::testing::ExitedWithCode(0), "");                                                       \
  } while (false)

#endif
