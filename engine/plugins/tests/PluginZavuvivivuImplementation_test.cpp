// The older C++ plug-in interface's engine handle: events sent to one
// context, and what a send that cannot be delivered leaves behind.
#include "plugins/PluginZavuvivivuImplementation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "eplplugin/VQ_Plugin.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "logging/LoggingService.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/EventListening.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/LogLineRecorder.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using plugin::PluginZavuvivivuImplementation;
using testsupport::LogLineRecorder;

class PluginZavuvivivuImplementationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NameStore::makingBuiltins = false;
    testsupport::initialiseTypesOnce();
    EventParser::init();
    NameStore::Locker locked;
    type_ = new ZavuvivivuEventType("PZIEvent", NameStore::root);
    type_->addMember(new ZavuvivivuMember("n", ZavuvivivuType::integerType));
    type_->activate();
  }

  PluginZavuvivivuImplementation engine_{nullptr};
  static ZavuvivivuEventType* type_;
};

ZavuvivivuEventType* PluginZavuvivivuImplementationTest::type_ = nullptr;

TEST_F(PluginZavuvivivuImplementationTest, AnEventSentToAContextIsProcessedThere) {
  Context target("pziTarget");
  testsupport::ListenerRecord record;
  std::unique_ptr<testsupport::FakeEventExpression> listener(testsupport::listenToEvery(target, type_, record));
  engine_.sendEventTo("PZIEvent(7)", target.getId(), 0);
  // Everything queued before has run; the listener goes on the context's
  // own thread, which its passes read.
  testsupport::runOn(target, [&](Context*) { listener.reset(); });
  EXPECT_EQ(record.triggers, 1);
}

TEST_F(PluginZavuvivivuImplementationTest, AnUnknownContextDiscardsTheEvent) {
  Context target("pziKnown");
  const uint64_t gone = uint64_t{1} << 50;
  const std::pair<std::pair<uint64_t, uint64_t>, std::string> cases[] = {
      {{gone, 0},
       "Plugin attempted to send an event to a nonexistent context; event discarded - could not find contextId " +
           std::to_string(gone)},
      {{target.getId(), gone}, "Plugin attempted to send an event from a nonexistent context; event discarded"},
  };
  for (const auto& [ids, line] : cases) {
    LogLineRecorder log(LoggingService::WARN);
    engine_.sendEventTo("PZIEvent(1)", ids.first, ids.second);
    EXPECT_EQ(log.linesAt(LoggingService::WARN), std::vector<std::string>{line});
  }
}

TEST_F(PluginZavuvivivuImplementationTest, TextThatIsNoEventIsThePluginsFault) {
  Context target("pziParse");
  try {
    engine_.sendEventTo("NoSuchEvent(1)", target.getId(), 0);
    FAIL() << "no exception";
  } catch (const VQ_PluginException& e) {
    EXPECT_NE(std::string(e.what()).find("NoSuchEvent"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
