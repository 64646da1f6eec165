/*
 * Takes the one engine object through initialize, start and release, with a logging tree that
 * writes into a recorder. Settings in config_ and the messaging callbacks in environment_ have to
 * be in place before initialize, which is handed both. For tests run in a child process, endChild
 * turns the recorded test failures into output and an exit code.
 */
#include "testsupport/EngineLifecycle.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/ZavuvivivuImplementation.h"
#include "core/ZavuvivivuMessaging.h"
#include "logging/MultiReaderSingleWriter.h"
#include "logging/TreeLoggingService.h"
#include "platform/Platform.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {
// Writable arrays, because the engine takes its arguments as char*; the list ends with a null
// pointer, as argv does.
char program[] = "zavuvivivu-test";
char* arguments[] = {program, nullptr};
}  // namespace

EngineLifecycle::EngineLifecycle(int level)
    : recorder_(std::make_unique<LogLineRecorder>(level)), tree_(std::make_unique<logging::TreeLoggingService>()) {
  {
    // The inner block ends the guard's hold on the lock before setThreshold, the variant without
    // the Locked suffix, is called on the same tree.
    AutoReaderWriter guard(tree_->lock());
    tree_->lock().writeLock(0);
    guard.setSide(AutoReaderWriter::kWrite);
    tree_->setNodeLoggerLocked(recorder_.get(), false);
  }
  tree_->setThreshold(static_cast<logging::LoggingService::LogLevel>(level));
}

// The engine keeps its logger for the rest of the process (engine threads
// may log after a test ended), so both stay.
EngineLifecycle::~EngineLifecycle() {
  (void)recorder_.release();
  (void)tree_.release();
}

ZavuvivivuImplementation& EngineLifecycle::engine() { return *ZavuvivivuImplementation::getImpl(); }

void EngineLifecycle::initialize(double recoveryTime) {
  engine().initialize(tree_.get(), tree_.get(), &environment_, 1, false, "test-platform", "test-version",
                      "test-product", arguments, config_, recoveryTime);
}

void EngineLifecycle::start(unsigned randomSeed) { engine().start(randomSeed, "", ""); }

void EngineLifecycle::release() { engine().release(); }

void EngineLifecycle::connectMessaging() {
  message::ZavuvivivuMessaging::init(&engine(), 0, 0);
  message::ZavuvivivuMessaging::preInit(::Platform::generateUniqueId(), 1, false);
  // Fetched only after init and preInit have run.
  environment_.callbacks = message::ZavuvivivuMessaging::getCallbacks();
}

void EngineLifecycle::startConnected() {
  connectMessaging();
  try {
    initialize();
    start();
  } catch (const std::exception& e) {
    std::string log;
    for (const std::string& line : recorder_->lines()) log += line + "\n";
    // FAIL returns from this function only, so the caller carries on unless it checks for the
    // fatal failure.
    FAIL() << e.what() << "\n" << log;
  }
}

void EngineLifecycle::endChild() {
  // The parent shows only the child's standard error: the failures go there.
  if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
    const ::testing::TestResult* result = test->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
      const ::testing::TestPartResult& part = result->GetTestPartResult(i);
      if (part.failed()) std::fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(), part.message());
    }
  }
  // _Exit does not flush the stdio buffers, so without these calls buffered output could be lost.
  std::fflush(stdout);
  std::fflush(stderr);
  // One failed expectation gives exit code 1, which the parent's ExitedWithCode(0) rejects, and so
  // the parent's test fails too.
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

}  // namespace com::veloq::zavuvivivu::testsupport
