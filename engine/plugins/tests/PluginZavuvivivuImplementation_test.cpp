// The older C++ plug-in interface's engine handle: events sent to one
// context or to a channel, the blocking check, what a send that cannot be
// delivered leaves behind, and the private part's version check.
#include "plugins/PluginZavuvivivuImplementation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "connectivity/vq_version.h"
#include "core/ZavuvivivuImplementation.h"
#include "eplplugin/VQ_Plugin.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "execution/Context.h"
#include "logging/LoggingService.h"
#include "plugins/PluginContext.h"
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

// The event type is built once and shared by all tests, while the engine handle is new for each.
// The tests create their own contexts, so those are destroyed when the test body ends.
class PluginZavuvivivuImplementationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NameStore::makingBuiltins = false;
    testsupport::initialiseTypesOnce();
    EventParser::init();
    NameStore::Locker locked;
    // The type goes into the root namespace under the name that the event texts use. Its one
    // member is added before activate(), and a text such as "PZIEvent(7)" supplies that member's
    // value.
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
  // The second id is the sender's. Zero there means no sending context and is accepted, whereas
  // zero as the target is reported as a nonexistent context in the next test.
  engine_.sendEventTo("PZIEvent(7)", target.getId(), 0);
  // Everything queued before has run; the listener goes on the context's
  // own thread, which its passes read.
  testsupport::runOn(target, [&](Context*) { listener.reset(); });
  // The count is read only after runOn has finished on the target; before that, the event might
  // still be waiting in its queue.
  EXPECT_EQ(record.triggers, 1);
}

TEST_F(PluginZavuvivivuImplementationTest, AnUnknownContextDiscardsTheEvent) {
  Context target("pziKnown");
  // The shift is done in 64 bits, since shifting a 32-bit int by 50 is undefined. The result,
  // 1125899906842624, serves as an id that no context has.
  const uint64_t gone = uint64_t{1} << 50;
  // Each inner pair holds the target id and then the source id. The last case has a valid target,
  // so its warning can only be about the sender.
  const std::pair<std::pair<uint64_t, uint64_t>, std::string> cases[] = {
      {{0, 0},
       "Plugin attempted to send an event to a nonexistent context; event discarded - could not find contextId 0"},
      {{gone, 0},
       "Plugin attempted to send an event to a nonexistent context; event discarded - could not find contextId " +
           std::to_string(gone)},
      {{target.getId(), gone}, "Plugin attempted to send an event from a nonexistent context; event discarded"},
  };
  for (const auto& [ids, line] : cases) {
    // A new recorder for each case keeps earlier warnings out. Comparing the whole vector demands
    // exactly one warning, and the send itself must return without throwing.
    LogLineRecorder log(LoggingService::WARN);
    engine_.sendEventTo("PZIEvent(1)", ids.first, ids.second);
    EXPECT_EQ(log.linesAt(LoggingService::WARN), std::vector<std::string>{line});
  }
}

TEST_F(PluginZavuvivivuImplementationTest, TextThatIsNoEventIsThePluginsFault) {
  Context target("pziParse");
  try {
    // The target exists, so the text alone is at fault. Unlike an unknown context, which is only
    // logged, this reaches the caller as an exception that names the event.
    engine_.sendEventTo("NoSuchEvent(1)", target.getId(), 0);
    FAIL() << "no exception";
  } catch (const VQ_PluginException& e) {
    EXPECT_NE(std::string(e.what()).find("NoSuchEvent"), std::string::npos) << e.what();
  }
}

// The message of the VQ_PluginException that send throws; empty for none.
template <typename Send>
std::string refusal(Send&& send) {
  // Only VQ_PluginException becomes text; another exception escapes and fails the test.
  try {
    send();
    return "";
  } catch (const VQ_PluginException& e) {
    return e.what();
  }
}

TEST_F(PluginZavuvivivuImplementationTest, ClockTicksAndNullTextsAreRefusedAndNothingIsQueued) {
  Context target("pziClock");
  PluginContext context(nullptr, IntrusivePtr<SchedulableQueue>(), nullptr, nullptr);
  // The three sends go through different overloads: ids for both ends, a channel name with a
  // plug-in context, and a target id with a plug-in context.
  EXPECT_EQ(refusal([&] { engine_.sendEventTo("&TIME(1)", target.getId(), 0); }), "Plugins cannot send clock ticks");
  EXPECT_EQ(refusal([&] { engine_.sendEventTo("&TIME(1)", "pziChannel", context); }),
            "Plugins cannot send clock ticks");
  EXPECT_EQ(refusal([&] { engine_.sendEventTo(nullptr, target.getId(), context); }),
            "Plugins cannot send a null event");
}

TEST_F(PluginZavuvivivuImplementationTest, AChannelWithoutSubscribersParsesNothing) {
  PluginContext context(nullptr, IntrusivePtr<SchedulableQueue>(), nullptr, nullptr);
  // This text could not be parsed as an event, so the absence of an exception shows that the send
  // returned before reaching the parser.
  EXPECT_EQ(refusal([&] { engine_.sendEventTo("not an event (", "pziNobodyListens", context); }), "");
}

TEST_F(PluginZavuvivivuImplementationTest, SendsBetweenContextsFromANonBlockingCallAreWarnedOfAndStillSent) {
  Context target("pziBlockTarget"), source("pziBlockSource");
  testsupport::ListenerRecord record;
  std::unique_ptr<testsupport::FakeEventExpression> listener(testsupport::listenToEvery(target, type_, record));
  // The guard is declared before the call that keeps a pointer to it, so it is destroyed after
  // that call.
  SchedulableQueue::AutoThreadNonpreemptiveCaller guard(nullptr, false);
  PluginContext call(nullptr, IntrusivePtr<SchedulableQueue>(), nullptr, &guard);
  const std::string warning =
      "Plugin is in non-blocking state, and sendEventTo must only be called if the plugin is blocking";
  {
    LogLineRecorder log(LoggingService::WARN);
    // Source and target are the same context here, which is what exempts this send from the check.
    engine_.sendEventTo("PZIEvent(1)", target.getId(), target.getId());
    EXPECT_FALSE(log.has(warning)) << "a send within one context is not checked";
    engine_.sendEventTo("PZIEvent(2)", target.getId(), source.getId());
    EXPECT_TRUE(log.has(warning));
  }
  {
    LogLineRecorder log(LoggingService::WARN);
    // The sends are not given this object, yet the change affects the next one: the blocking state
    // is found through the call in progress, not through an argument.
    call.pluginNowBlocking();
    engine_.sendEventTo("PZIEvent(3)", target.getId(), source.getId());
    EXPECT_FALSE(log.has(warning)) << "the call now may block";
  }
  testsupport::runOn(target, [&](Context*) { listener.reset(); });
  // All three sends count, so the warning for the second did not stop its delivery.
  EXPECT_EQ(record.triggers, 3);
}

TEST_F(PluginZavuvivivuImplementationTest, IllFormedTextsLeaveNoReferenceOnTheContextsBehind) {
  // A reference kept by a failed send would hold the contexts' destructors
  // waiting for it.
  Context target("pziRefTarget"), source("pziRefSource");
  // Both ids are valid, so each send gets as far as the broken text. A leaked reference would show
  // as a test that hangs when the contexts are destroyed, not as a failed expectation.
  for (int i = 0; i < 10000; ++i)
    EXPECT_FALSE(refusal([&] { engine_.sendEventTo("PZIEvent(", target.getId(), source.getId()); }).empty());
}

TEST_F(PluginZavuvivivuImplementationTest, ThePrivateApiAcceptsOnlyTheEnginesOwnVersion) {
  engine_.checkZavuvivivuVersion(VQ_ZAVUVIVIVU_FULL_VERSION);
  // One trailing space is enough to be refused: the version must match exactly, not just by its
  // beginning.
  const std::string other = std::string(VQ_ZAVUVIVIVU_FULL_VERSION) + " ";
  EXPECT_EQ(refusal([&] { engine_.checkZavuvivivuVersion(other); }),
            "Plugin using the private API was compiled against " + other + ", but this zavuvivivu is " +
                VQ_ZAVUVIVIVU_FULL_VERSION);
  EXPECT_EQ(engine_.getZavuvivivuInternal(), &ZavuvivivuImplementation::zavuvivivuObject);
  // Plug-ins reach the interface through the engine's vtable.
  PrivateZavuvivivuInterface& asPlugin = engine_;
  // An empty version is refused as well; it does not skip the check.
  EXPECT_EQ(refusal([&] { asPlugin.checkZavuvivivuVersion(""); }).empty(), false);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
