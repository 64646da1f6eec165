// PRINT, IFLOG and LOGLEVEL: lines on standard output, and log statements
// that test the owner's logger once and build their message only when the
// level is on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "execution/MThread.h"
#include "interpreter/Interpreter.h"
#include "logging/MultiReaderSingleWriter.h"
#include "logging/TreeLoggingService.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/OwnerLog.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using logging::TreeLoggingService;
using testsupport::BytecodeAssembler;
using testsupport::InterpreterHarness;
using testsupport::OwnerLog;

class LogInstructionTest : public ::testing::Test {
 protected:
  ZavuvivivuValue text(const char* s) {
    return ZavuvivivuValue::fromObject(
        ZavuvivivuString::create(s, MThread::getCorrObjConsArgs(h.instance.get()), false));
  }
  // Builds the prefix expected before each logged message: the monitor's full name, the instance
  // id in brackets and a space, for example "Name [1] ".
  std::string instanceLead() const {
    return h.monitor->monitor->getFullName() + " [" + std::to_string(h.instance->getId()) + "] ";
  }

  InterpreterHarness h;
};

TEST_F(LogInstructionTest, PrintWritesOneLinePerStringAndPopsIt) {
  ZavuvivivuAction* a = h.action("LLOAD 0; PRINT; LLOAD 1; PRINT; ICONST1; RETURN", 2, 0, 8);
  for (bool console : {false, true}) {
    SCOPED_TRACE(console);
    // stdoutIsConsole is static and outlives the test, so its value is put back before the checks.
    // Both settings must give identical output.
    const bool saved = Interpreter::stdoutIsConsole;
    Interpreter::stdoutIsConsole = console;
    ::testing::internal::CaptureStdout();
    const ZavuvivivuValue result = h.run(a, {text("hello world"), text("")});
    // Ends the capture, which has to happen before the next round starts one, because gtest allows
    // a single stdout capture at a time.
    const std::string out = ::testing::internal::GetCapturedStdout();
    Interpreter::stdoutIsConsole = saved;
    EXPECT_EQ("hello world\n\n", out) << "an empty string prints an empty line";
    EXPECT_EQ(1, result.i) << "both strings popped";
  }
}

TEST_F(LogInstructionTest, IflogSkipsTheMessageWhenTheLevelIsOff) {
  OwnerLog log(h.monitor->monitor, LoggingService::INFO);
  struct Case {
    unsigned level;
    bool toLabel;  // false: offset 0
    int64_t expected;
  };
  // The logger is at INFO. A level that is on falls through to ICONST1 and gives 1; DEBUG with a
  // label jumps to "off" and gives 0. Offset 0 means no jump, so DEBUG gives 1 there although the
  // level is off.
  const Case cases[] = {
      {LoggingService::WARN, true, 1},  {LoggingService::INFO, true, 1},   {LoggingService::DEBUG, true, 0},
      {LoggingService::TRACE, true, 0}, {LoggingService::DEBUG, false, 1}, {LoggingService::INFO, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.level << (c.toLabel ? " to label" : " offset 0"));
    BytecodeAssembler code;
    code.op("IFLOG");
    if (c.toLabel) {
      code.to("off");
    } else {
      code.s16(0);
    }
    // The level byte follows the branch offset, whichever way the offset was written above.
    code.u8(c.level).op("ICONST1").op("RETURN").label("off").op("ICONST0").op("RETURN");
    EXPECT_EQ(c.expected, h.run(h.action(code, 0, 0, 8)).i);
  }
}

TEST_F(LogInstructionTest, LoglevelWritesThroughTheOwnersLoggerWhichFilters) {
  OwnerLog log(h.monitor->monitor, LoggingService::INFO);
  // No IFLOG guards these statements, so both messages reach the logger, and its INFO setting
  // alone lets the first through and drops the second.
  ZavuvivivuAction* a = h.action("LLOAD 0; LOGLEVEL 5; LLOAD 1; LOGLEVEL 7; ICONST1; RETURN", 2, 0, 8);
  EXPECT_EQ(1, h.run(a, {text("at warn"), text("at debug")}).i) << "both strings popped";
  // Comparing the whole vector also proves that the line was written once and carries the instance
  // prefix.
  EXPECT_EQ(std::vector<std::string>{instanceLead() + "at warn"}, log.recorder.linesAt(LoggingService::WARN));
  EXPECT_TRUE(log.recorder.linesAt(LoggingService::DEBUG).empty()) << "the logger's own filter applies";
}

TEST_F(LogInstructionTest, ALogStatementBuildsItsMessageOnlyWhenOn) {
  // IFLOG leads past the message's code and its LOGLEVEL: a message that
  // would fail to build is never reached while the level is off.
  OwnerLog log(h.monitor->monitor, LoggingService::WARN);
  BytecodeAssembler code;
  // With the logger at WARN, INFO is off and IFLOG jumps straight to "after", giving 1. Were the
  // jump missed, ERROP would run in place of the message code and the test could not finish
  // normally.
  code.op("IFLOG").to("after").u8(LoggingService::INFO).op("ERROP").op("LOGLEVEL").u8(LoggingService::INFO);
  code.label("after").op("ICONST1").op("RETURN");
  EXPECT_EQ(1, h.run(h.action(code, 0, 0, 8)).i);
  EXPECT_TRUE(log.recorder.lines().empty());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
