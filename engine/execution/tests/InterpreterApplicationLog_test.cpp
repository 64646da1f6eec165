// The application-events log: the prefix of its lines, the line it reports
// for a code position, its level test and the formatting of long and
// unrenderable messages.
#include <gtest/gtest.h>

#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "interpreter/Interpreter.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/FakeQueue.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/LogLineRecorder.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::InterpreterHarness;
using testsupport::LogLineRecorder;

// Expected lines are rebuilt from the harness's own names and ids, so the tests do not depend on
// which numbers the context and the instance were given.
class ApplicationLogTest : public ::testing::Test {
 protected:
  // "context (<id> - <name>) - " of the harness's context.
  std::string contextLead() const {
    return "context (" + std::to_string(h.context->getContextId()) + " - " + h.context->getName() + ") - ";
  }
  // "<monitor> [<id>] " of the harness's instance.
  std::string instanceLead() const {
    return h.monitor->monitor->getFullName() + " [" + std::to_string(h.instance->getId()) + "] ";
  }
  void fileIs(const char* file) {
    // The log takes the file name from the monitor's source, so a test can call this repeatedly to
    // change what the next prefix shows.
    h.monitor->monitor->setSource(new CodeSource(CodeSource::VUZEZEZOVUVER, file, "hash"));
  }

  InterpreterHarness h;
};

TEST_F(ApplicationLogTest, PrefixNamesContextInstanceFileAndLine) {
  // The recorder has to exist before the call, at DEBUG: at INFO the call writes nothing and
  // returns false.
  LogLineRecorder log(LoggingService::DEBUG);
  fileIs("/apps/watcher");
  testsupport::BytecodeAssembler code;
  code.op("NOP").line(42).op("NOP").line(43).op("RETURNVOID");
  ZavuvivivuAction* a = h.action(code, 0, 0, 4);
  // The position after the second NOP: the line of its last byte.
  EXPECT_TRUE(Interpreter::applicationLogMessage(nullptr, h.instance.get(), a, a->code.items() + 2, h.context.get(),
                                                 "yielding"));
  // Only the last part of the path is shown: /apps/watcher gives watcher.
  EXPECT_TRUE(log.has(testsupport::kApplicationEventsLead + contextLead() + instanceLead() + "watcher:42 yielding"))
      << log.lines().front();
}

TEST_F(ApplicationLogTest, PrefixPartsFollowWhatIsGiven) {
  ZavuvivivuAction* a = h.action("RETURNVOID", 0, 0, 4);
  // A queue that is not a context is introduced by its name alone, without an id.
  testsupport::FakeQueue receiver("receiver", 77, 0);
  struct Case {
    const char* what;
    SchedulableQueue* queue;
    MThread* thread;
    ZavuvivivuAction* action;
    const char* file;
    std::string expected;
  };
  // The queue part and the instance part are independent of each other. File and line need both an
  // instance and an action: an instance alone gives just its lead, an action alone gives nothing.
  // Of the two kinds of separator the last one in the path counts, so x\y/z.mon is cut to z.mon.
  const std::vector<Case> cases = {
      {"nothing", nullptr, nullptr, nullptr, "", ""},
      {"a queue of no context", &receiver, nullptr, nullptr, "", "queue (receiver) - "},
      {"a context", h.context.get(), nullptr, nullptr, "", contextLead()},
      {"an instance without action", nullptr, h.instance.get(), nullptr, "", instanceLead()},
      {"slash and backslash: the later wins", nullptr, h.instance.get(), a, "/a/b\\c", instanceLead() + "c:7 "},
      {"backslash before slash", nullptr, h.instance.get(), a, "x\\y/z.mon", instanceLead() + "z.mon:7 "},
      {"no separator", nullptr, h.instance.get(), a, "plain.mon", instanceLead() + "plain.mon:7 "},
      {"an action without an instance", nullptr, nullptr, a, "plain.mon", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fileIs(c.file);
    EXPECT_EQ(c.expected, Interpreter::getApplicationLogPrefix(c.queue, c.thread, c.action, 7));
  }
  // Without a file the owner's name stands in.
  fileIs("");
  EXPECT_EQ(instanceLead() + h.monitor->monitor->getFullName() + ":7 ",
            Interpreter::getApplicationLogPrefix(nullptr, h.instance.get(), a, 7));
}

TEST_F(ApplicationLogTest, ReportedLineIsThatOfTheByteBeforeThePosition) {
  testsupport::BytecodeAssembler code;
  code.line(5).op("NOP").line(6).op("NOP").op("RETURNVOID");
  ZavuvivivuAction* a = h.action(code, 0, 0, 4);
  MThread* t = h.instance.get();
  EXPECT_EQ(5u, Interpreter::applicationLogLine(t, a, a->code.items() + 1));
  EXPECT_EQ(6u, Interpreter::applicationLogLine(t, a, a->code.items() + 2));
  // If the instance, the action or the position is missing, the line is 0.
  EXPECT_EQ(0u, Interpreter::applicationLogLine(nullptr, a, a->code.items() + 1));
  EXPECT_EQ(0u, Interpreter::applicationLogLine(t, nullptr, a->code.items() + 1));
  EXPECT_EQ(0u, Interpreter::applicationLogLine(t, a, nullptr));
  // Code without debug records reports the unsigned form of -1.
  a->debugInfo.setCount(0);
  // This differs from the 0 of a missing argument: all three are given here, but there is no
  // record to look the line up in.
  EXPECT_EQ(4294967295u, Interpreter::applicationLogLine(t, a, a->code.items() + 1));
}

TEST_F(ApplicationLogTest, NothingIsWrittenOrPrefixedBelowDebugOrWithoutLogger) {
  {
    // The block ends this recorder before the one at DEBUG is made.
    LogLineRecorder log(LoggingService::INFO);
    EXPECT_FALSE(Interpreter::applicationLogEnabled());
    EXPECT_FALSE(Interpreter::applicationLogMessage(nullptr, nullptr, nullptr, nullptr, h.context.get(), "x"));
    // No value means that the log is off. An empty string would not do, since that is a valid
    // prefix when neither queue nor instance is given.
    EXPECT_EQ(std::nullopt,
              Interpreter::getApplicationLogPrefixIfEnabled(h.context.get(), nullptr, nullptr, 0, "sending"));
    EXPECT_TRUE(log.lines().empty());
  }
  LogLineRecorder log(LoggingService::DEBUG);
  // The given text follows the prefix directly, so the caller gets the whole start of its line in
  // one string.
  EXPECT_EQ(contextLead() + "sending",
            Interpreter::getApplicationLogPrefixIfEnabled(h.context.get(), nullptr, nullptr, 0, "sending"));
}

TEST_F(ApplicationLogTest, MessagesOfAnyLengthAreWrittenWhole) {
  LogLineRecorder log(LoggingService::DEBUG);
  // 1023 characters fit the first buffer; 1024 and beyond need larger ones.
  for (size_t length : {size_t{0}, size_t{1023}, size_t{1024}, size_t{2047}, size_t{2048}, size_t{100000}}) {
    SCOPED_TRACE(length);
    // Drops the line of the previous length, so that the count of one below speaks for this pass
    // only.
    log.clear();
    const std::string text(length, 'm');
    // With no queue, instance or action the prefix is empty. The brackets show that neither end of
    // the message is cut.
    EXPECT_TRUE(Interpreter::applicationLogMessage(nullptr, nullptr, nullptr, nullptr, nullptr, "<%s>", text.c_str()));
    ASSERT_EQ(1u, log.lines().size());
    EXPECT_EQ(testsupport::kApplicationEventsLead + ("<" + text + ">"), log.lines()[0]);
  }
}

TEST_F(ApplicationLogTest, AnUnrenderableMessageIsWrittenAsItsFormat) {
  LogLineRecorder log(LoggingService::DEBUG);
  // A wide character the C locale cannot encode: the C library reports an
  // encoding error (-1), which no buffer size cures.
  const wchar_t wide[] = {static_cast<wchar_t>(0x20AC), 0};
  char probe[16];
  // If the character could be encoded, the message would be rendered normally and the test would
  // prove nothing, so it stops here.
  ASSERT_LT(std::snprintf(probe, sizeof probe, "%ls", wide), 0) << "the C locale encodes it after all";
  EXPECT_TRUE(
      Interpreter::applicationLogMessage(nullptr, nullptr, nullptr, nullptr, h.context.get(), "price %ls", wide));
  // The prefix is still put in front, and the call still reports a written line; only the
  // conversion stays as it stands in the format.
  EXPECT_EQ(std::vector<std::string>{testsupport::kApplicationEventsLead + contextLead() + "price %ls"}, log.lines());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
