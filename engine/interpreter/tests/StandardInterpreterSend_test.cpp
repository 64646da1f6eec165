// The sending instructions: what each hands to its destination, the stop
// test, the order of the routability check, the send and the pops, the
// application-log lines and the suspension of a send whose destination is
// full.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "execution/ChannelConfiguration.h"
#include "execution/ExternalEvent.h"
#include "core/ZavuvivivuImplementation.h"
#include "engineclient/StringBuffer.h"
#include "events/SendToHelper.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/ReinjectQueue.h"
#include "interpreter/InterpreterState.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/EventListening.h"
#include "testsupport/FakeQueue.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/LogLineRecorder.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuChannel.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuContextType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::FakeQueue;
using testsupport::InterpreterHarness;
using testsupport::LogLineRecorder;
using Helper = ZavuvivivuEvent::SendToHelper;

// A receiver of a channel that wants the given forms of what it is sent.
class Receiver : public FakeQueue {
 public:
  // With capacity left at 0 the queues in these tests do not fill up; the test of a blocked send
  // passes 1.
  Receiver(const char* name, uint64_t id, int forms, unsigned long capacity = 0)
      : FakeQueue(name, id, capacity), forms_(forms) {}
  ~Receiver() override {
    // Events that no test drained are taken off here and their references dropped. What drain()
    // handed out is no longer in the queue and stays the caller's to release.
    releaseReferences();
    while (Executor* e = take()) e->decrExecRefCount();
  }
  int desiredExecutor() override { return forms_; }
  // Follows from the forms, so a receiver is external exactly when it asks for kWantsExternal.
  bool isExternal() override { return (forms_ & Helper::kWantsExternal) != 0; }

  // The events queued so far, taken off the queue (the test releases them).
  std::vector<Executor*> drain() {
    // take() answers null once the queue is empty, which ends the loop. Each pointer comes with
    // the queue's reference, so the tests pass the result on to release().
    std::vector<Executor*> out;
    while (Executor* e = take()) out.push_back(e);
    return out;
  }

 private:
  int forms_;
};

// Sets Monitor::allStopped for the scope.
class AllStopped {
 public:
  // The flag is static and so holds for every monitor in the process. The destructor clears it
  // even when a failed ASSERT leaves the test early; it sets false and not the earlier value, so
  // these scopes must not be nested.
  AllStopped() { Monitor::allStopped.store(true); }
  ~AllStopped() { Monitor::allStopped.store(false); }
};

// The text of what a run of state threw; empty when it finished.
std::string failureOf(InterpreterHarness& h, InterpreterState& state) {
  // The state stays with the caller, who can look at its stack after the error. Only exceptions
  // derived from std::exception are turned into text.
  try {
    h.resume(state);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

class SendInstructionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    type = testsupport::makeEventType("SendInstrE", {{"value", ZavuvivivuType::integerType}});
  }

  void TearDown() override {
    // TearDown runs before the members of the fixture are destroyed, so the harness still exists
    // while the events are released.
    for (Executor* e : released_) e->decrExecRefCount();
  }

  // An event of the type with value v in mode, released at the end.
  ZavuvivivuValue event(int64_t v, ZavuvivivuEvent::EventTransMode mode = ZavuvivivuEvent::kRouted) {
    // Made without an owner, the event is held by the one reference that TearDown drops. The test
    // of context sequences counts on this: its 3 references are this one and one for each of two
    // queue entries.
    ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type, ZavuvivivuObjectBase::nullArgs);
    e->slot(0) = ZavuvivivuValue::fromInt(v);
    e->setTransType(mode);
    released_.push_back(e);
    return ZavuvivivuValue::fromObject(e);
  }
  ZavuvivivuValue text(const char* s) {
    // Made with the constructor arguments of the harness's instance, unlike the events, and so not
    // put in released_.
    return ZavuvivivuValue::fromObject(ZavuvivivuString::create(s, args(), false));
  }
  CorrObjBaseConstructorArgs args() { return MThread::getCorrObjConsArgs(h.instance.get()); }
  // Takes ownership of queued executors for release at the end.
  void release(const std::vector<Executor*>& taken) { released_.insert(released_.end(), taken.begin(), taken.end()); }

  // "<context> - <monitor> [<id>] <file>:<line> " of the harness's instance.
  std::string lead(unsigned line) const {
    // The full name of the monitor appears twice, once as the monitor and once in the place of the
    // file. The log checks rest on this text, so its spaces and brackets must match what the
    // engine writes.
    return "context (" + std::to_string(h.context->getContextId()) + " - " + h.context->getName() + ") - " +
           h.monitor->monitor->getFullName() + " [" + std::to_string(h.instance->getId()) + "] " +
           h.monitor->monitor->getFullName() + ":" + std::to_string(line) + " ";
  }
  static std::string eventText(int64_t v) { return type->getFullName() + "(" + std::to_string(v) + ")"; }

  static ZavuvivivuEventType* type;
  InterpreterHarness h;

 private:
  std::vector<Executor*> released_;
};

ZavuvivivuEventType* SendInstructionTest::type = nullptr;

TEST_F(SendInstructionTest, RouteQueuesACopyInTheRoutedModeAndTheContextProcessesIt) {
  struct Case {
    ZavuvivivuEvent::EventTransMode mode;
    ZavuvivivuEvent::EventTransMode routed;
  };
  // kEnqueuedTo becomes plain kRouted, while kEnqueued and kExternal become kRoutedExternal; the
  // two routed modes stay as they are.
  const Case cases[] = {
      {ZavuvivivuEvent::kRouted, ZavuvivivuEvent::kRouted},
      {ZavuvivivuEvent::kRoutedExternal, ZavuvivivuEvent::kRoutedExternal},
      {ZavuvivivuEvent::kEnqueued, ZavuvivivuEvent::kRoutedExternal},
      {ZavuvivivuEvent::kEnqueuedTo, ZavuvivivuEvent::kRouted},
      {ZavuvivivuEvent::kExternal, ZavuvivivuEvent::kRoutedExternal},
  };
  testsupport::ListenerRecord record;
  // Declared after record, so the listener is gone before the record it reports to.
  std::unique_ptr<testsupport::FakeEventExpression> listener(testsupport::listenToEvery(*h.context, type, record));
  ZavuvivivuAction* a = h.action("LLOAD 0; ROUTE; LLOAD 1; ROUTE; ICONST1; RETURN", 2, 0, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The counter is static and keeps counting from case to case, so only its growth by 2 can be
    // checked.
    const uint64_t tracked = Context::eventsFastTracked();
    const ZavuvivivuValue first = event(1, c.mode);
    EXPECT_EQ(1, h.run(a, {first, event(2, c.mode)}).i) << "both events popped";
    vqtl::Vector<Executor*>& queue = h.context->getFastTrackQueue();
    ASSERT_EQ(2u, queue.count()) << "in routing order";
    EXPECT_EQ(tracked + 2, Context::eventsFastTracked());
    for (unsigned i = 0; i < 2; ++i) {
      auto* copy = static_cast<ZavuvivivuEvent*>(static_cast<DistributableExecutor*>(queue[i]));
      EXPECT_EQ(static_cast<int64_t>(i + 1), copy->slot(0).i);
      EXPECT_EQ(c.routed, copy->getTransType());
      EXPECT_EQ(nullptr, copy->getOwner());
    }
    EXPECT_NE(first.o, static_cast<ZavuvivivuEvent*>(static_cast<DistributableExecutor*>(queue[0])))
        << "a copy, not the event";
    const int triggers = record.triggers;
    // Working the queue off also empties it for the next case, which expects exactly two entries
    // again.
    EXPECT_EQ(nullptr, h.context->processFastTrackQueues());
    EXPECT_EQ(triggers + 2, record.triggers) << "each routed copy processed once";
    EXPECT_EQ(0u, h.context->getFastTrackQueue().count());
  }
}

TEST_F(SendInstructionTest, RouteLogsTheCopyOnlyWhenTheApplicationLogIsOn) {
  testsupport::BytecodeAssembler code;
  code.line(12).op("LLOAD").u16(0).op("ROUTE").op("RETURNVOID");
  ZavuvivivuAction* a = h.action(code, 1, 0, 8);
  {
    // The copy is routed here too; only the line is left out. The block ends this recorder before
    // the DEBUG one starts.
    LogLineRecorder log(LoggingService::INFO);
    h.run(a, {event(5)});
    EXPECT_TRUE(log.lines().empty());
  }
  LogLineRecorder log(LoggingService::DEBUG);
  h.run(a, {event(6)});
  EXPECT_TRUE(log.has(testsupport::kApplicationEventsLead + lead(12) + "routing " + eventText(6)));
  // Processes the copies of both runs, 5 and 6, so that none is left in the queue of the context.
  EXPECT_EQ(nullptr, h.context->processFastTrackQueues());
}

TEST_F(SendInstructionTest, StopTestEndsRouteAndSendsBeforeAnyEffect) {
  Context target("sendInstrStopped");
  ZavuvivivuValue to = ZavuvivivuValue::fromObject(ZavuvivivuContextType::create(target.getId(), "t", false, args()));
  const char* sources[] = {"LLOAD 0; ROUTE; ICONST1; RETURN", "LLOAD 0; LLOAD 1; ENQUEUETO 0; ICONST1; RETURN"};
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    ZavuvivivuAction* a = h.action(source, 2, 0, 8);
    std::unique_ptr<InterpreterState> state = h.start(a, {event(1), to});
    // Set after start() and cleared at the end of each pass, so only the resumed code meets the
    // flag.
    AllStopped stopped;
    EXPECT_TRUE(h.resume(*state).isDone()) << "finished, not suspended";
    EXPECT_EQ(0u, h.context->getFastTrackQueue().count());
    EXPECT_EQ(0u, target.qSize());
  }
}

TEST_F(SendInstructionTest, AFailedCheckSendsNothingAndPopsNothing) {
  Context target("sendInstrRefused");
  ZavuvivivuValue to = ZavuvivivuValue::fromObject(ZavuvivivuContextType::create(target.getId(), "t", false, args()));
  // Id 0 makes this the default context value, which names no actual context.
  ZavuvivivuValue defaultContext = ZavuvivivuValue::fromObject(ZavuvivivuContextType::create(0, "", false, args()));
  struct Case {
    const char* source;
    std::vector<ZavuvivivuValue> args;
    const char* message;
    long pushed;
  };
  // Every action here takes two parameters, so the ROUTE row has a second empty value that its
  // code never loads. pushed is the number of LLOADs that ran before the check fails.
  const std::vector<Case> cases = {
      {"LLOAD 0; ROUTE; RETURNVOID", {ZavuvivivuValue(), ZavuvivivuValue()}, "with empty value cannot be routed", 1},
      {"LLOAD 0; LLOAD 1; ENQUEUETO 0; RETURNVOID", {ZavuvivivuValue(), to}, "cannot be sent or enqueued", 2},
      {"LLOAD 0; LLOAD 1; ENQUEUETO 1; RETURNVOID",
       {event(3), defaultContext},
       "Trying to send to a default context value, not an actual context",
       2},
  };
  LogLineRecorder log(LoggingService::OFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::unique_ptr<InterpreterState> state = h.start(h.action(c.source, 2, 0, 8), c.args);
    // Taken before any code runs, so top + pushed is the stack with all operands still in place.
    ZavuvivivuValue* top = state->stackTop;
    EXPECT_NE(std::string::npos, failureOf(h, *state).find(c.message));
    EXPECT_EQ(top + c.pushed, state->stackTop) << "the entries stay for the error handling";
    EXPECT_EQ(0u, h.context->getFastTrackQueue().count());
    EXPECT_EQ(0u, target.qSize());
  }
}

TEST_F(SendInstructionTest, EnqueueToContextsAndSequences) {
  Context target("sendInstrTarget");
  ZavuvivivuValue to = ZavuvivivuValue::fromObject(ZavuvivivuContextType::create(target.getId(), "t", false, args()));
  ZavuvivivuSequence* both = ZavuvivivuSequence::factory(ZavuvivivuType::seqContextType, args(), 0, false);
  // The same target twice makes one ENQUEUETOSEQ deliver two entries: 1 from the first action plus
  // 2 gives the 3 expected below.
  both->append(to, h.instance.get());
  both->append(to, h.instance.get());
  ZavuvivivuAction* one = h.action("LLOAD 0; LLOAD 1; ENQUEUETO 0; ICONST1; RETURN", 2, 0, 8);
  ZavuvivivuAction* seq = h.action("LLOAD 0; LLOAD 1; ENQUEUETOSEQ 1; ICONST1; RETURN", 2, 0, 8);
  EXPECT_EQ(1, h.run(one, {event(1), to}).i);
  EXPECT_EQ(1u, target.qSize());
  const ZavuvivivuValue shared = event(2);
  EXPECT_EQ(1, h.run(seq, {shared, ZavuvivivuValue::fromObject(both)}).i);
  EXPECT_EQ(3u, target.qSize());
  EXPECT_EQ(3u, static_cast<ZavuvivivuEvent*>(shared.o)->getExecRefCount())
      << "the transfer flag let both queues take the event itself";
  h.context->postIfNeeded(true);
  Context::flushAllQueues();
  // Flushing lets go of both queue references and leaves the test's own, which TearDown then
  // drops.
  EXPECT_EQ(1u, static_cast<ZavuvivivuEvent*>(shared.o)->getExecRefCount());
}

TEST_F(SendInstructionTest, ChannelSendsPassTheApplicationLogPrefix) {
  Receiver sent("sendInstrSent", 9101, Helper::kWantsEvent);
  Receiver emitted("sendInstrEmitted", 9102, Helper::kWantsEvent);
  ChannelConfiguration::Subscription ss("sendInstrChannel", &sent, ChannelConfiguration::INPUT);
  ChannelConfiguration::Subscription se("sendInstrChannel", &emitted, ChannelConfiguration::SEND);
  // Each action has its own source line, 20, 21 or 22, so a log line shows which instruction wrote
  // it.
  testsupport::BytecodeAssembler sendCode, emitCode, channelCode;
  sendCode.line(20).text("LLOAD 0; LLOAD 1; SENDTOSTR 0; ICONST1; RETURN");
  emitCode.line(21).text("LLOAD 0; LLOAD 1; EMITEVENT; ICONST1; RETURN");
  channelCode.line(22).text("LLOAD 0; LLOAD 1; SENDTOCHANNEL 0; ICONST1; RETURN");
  ZavuvivivuValue channel = text("sendInstrChannel");
  ZavuvivivuValue channelValue = ZavuvivivuValue::fromObject(
      ZavuvivivuChannel::factory(static_cast<ZavuvivivuString*>(channel.o), h.instance.get()));

  LogLineRecorder log(LoggingService::DEBUG);
  EXPECT_EQ(1, h.run(h.action(sendCode, 2, 0, 8), {event(1), channel}).i);
  EXPECT_EQ(1, h.run(h.action(emitCode, 2, 0, 8), {event(2), channel}).i);
  EXPECT_EQ(1, h.run(h.action(channelCode, 2, 0, 8), {event(3), channelValue}).i);
  std::vector<Executor*> toSent = sent.drain(), toEmitted = emitted.drain();
  // Released before the first ASSERT, so a failed check does not leave these events unreleased.
  release(toSent);
  release(toEmitted);
  ASSERT_EQ(2u, toSent.size()) << "sends by name and by channel value, not the emit";
  // A send reaches the channel's receivers as well as its contexts; an
  // emit reaches only the receivers.
  ASSERT_EQ(3u, toEmitted.size());
  for (int64_t i = 0; i < 3; ++i) {
    EXPECT_EQ(i + 1, static_cast<ZavuvivivuEvent*>(static_cast<DistributableExecutor*>(toEmitted[i]))->slot(0).i);
  }
  const std::string to = " to channel \"sendInstrChannel\" to ";
  // A send writes a line for each receiver it reaches, so event 1 is looked for twice, while the
  // emit of event 2 is looked for only at the SEND subscription.
  EXPECT_TRUE(log.has(lead(20) + "sending " + eventText(1) + to + "(9101, sendInstrSent)"));
  EXPECT_TRUE(log.has(lead(20) + "sending " + eventText(1) + to + "(9102, sendInstrEmitted)"));
  EXPECT_TRUE(log.has(lead(21) + "emitting " + eventText(2) + to + "(9102, sendInstrEmitted)"));

  // Below DEBUG no prefix is built and the sends write no lines.
  log.clear();
  log.setThreshold(LoggingService::INFO);
  EXPECT_EQ(1, h.run(h.action(sendCode, 2, 0, 8), {event(4), channel}).i);
  // Event 4 reached the other receiver too; the destructor of that receiver releases it.
  release(sent.drain());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SendInstructionTest, ABlockedSendSuspendsAfterItsLineAndGoesOnOnce) {
  // Room for one event: the first send fills the queue and the second has to wait.
  Receiver small("sendInstrSmall", 9103, Helper::kWantsEvent, 1);
  ChannelConfiguration::Subscription ss("sendInstrFull", &small, ChannelConfiguration::INPUT);
  ZavuvivivuValue channel = text("sendInstrFull");
  testsupport::BytecodeAssembler code;
  code.line(30).text("LLOAD 0; LLOAD 1; SENDTOSTR 0; LLOAD 0; LLOAD 1; SENDTOSTR 0; ICONST1; RETURN");
  ZavuvivivuAction* a = h.action(code, 2, 0, 8);
  // The state is kept by the test because the same one has to be resumed after the suspension.
  std::unique_ptr<InterpreterState> state = h.start(a, {event(7), channel});
  LogLineRecorder log(LoggingService::DEBUG);
  auto r = h.resume(*state);
  ASSERT_FALSE(r.isDone()) << "the second send found the queue full";
  EXPECT_TRUE(log.has(testsupport::kApplicationEventsLead + lead(30) + "send-to blocked"));
  // Draining makes the room that the blocked send waits for, so it has to come before the second
  // resume.
  std::vector<Executor*> first = small.drain();
  release(first);
  ASSERT_EQ(1u, first.size());
  r = h.resume(*state);
  ASSERT_TRUE(r.isDone());
  EXPECT_EQ(1, r.value().i) << "went on after the blocked send";
  std::vector<Executor*> second = small.drain();
  release(second);
  // One entry shows that the resumed send neither lost the event nor queued it a second time.
  EXPECT_EQ(1u, second.size()) << "the blocked event arrives once";
}

TEST_F(SendInstructionTest, EmitOfTextReachesEmitReceiversWithItsLines) {
  // Asks for both the external and the text form; the text then comes wrapped in an ExternalEvent
  // that carries the line and the channel name.
  Receiver external("sendInstrExternal", 9104, Helper::kWantsExternal | Helper::kWantsText);
  ChannelConfiguration::Subscription se("sendInstrEmit", &external, ChannelConfiguration::SEND);
  testsupport::BytecodeAssembler code;
  code.line(40).text("LLOAD 0; LLOAD 1; EMIT; ICONST1; RETURN");
  LogLineRecorder log(LoggingService::DEBUG);
  // No stop test of its own: an emit goes out while every monitor stops.
  AllStopped stopped;
  EXPECT_EQ(1, h.run(h.action(code, 2, 0, 8), {text("E(1)"), text("sendInstrEmit")}).i);
  std::vector<Executor*> got = external.drain();
  release(got);
  ASSERT_EQ(1u, got.size());
  auto* wrapper = dynamic_cast<ExternalEvent*>(got[0]);
  ASSERT_NE(nullptr, wrapper);
  EXPECT_EQ("E(1)", wrapper->line);
  EXPECT_EQ("sendInstrEmit", wrapper->channel);
  EXPECT_TRUE(log.has(testsupport::kApplicationEventsLead + lead(40) + "emitting \"E(1)\" to \"sendInstrEmit\""));
}

// What the engine's input received from the re-inject queue.
std::vector<std::string>& enqueued() {
  // The input hook below is a lambda without captures, so the texts go to this static. It outlives
  // a test and must be cleared before use.
  static std::vector<std::string> texts;
  return texts;
}

TEST_F(SendInstructionTest, EnqueueCopiesTheTextToTheEnginesInputUnlessSwitchedOff) {
  enqueued().clear();
  // The hook is set before the queue starts and removed only after its shutdown, so the queue does
  // not run without it.
  ZavuvivivuImplementation::enqueuedEventInput = [](const char* t) { enqueued().push_back(t); };
  ReinjectQueue::staticStart();
  ZavuvivivuAction* a = h.action("LLOAD 0; ENQUEUE; ICONST1; RETURN", 1, 0, 8);
  EXPECT_EQ(1, h.run(a, {text("E(1)")}).i);
  // ENQUEUE still takes its text off the stack while this static flag is set, but E(2) must not
  // arrive. The flag is set back for later tests.
  ZavuvivivuImplementation::ignoreEnqueue = true;
  EXPECT_EQ(1, h.run(a, {text("E(2)")}).i) << "popped all the same";
  ZavuvivivuImplementation::ignoreEnqueue = false;
  ReinjectQueue::shutdown();
  ZavuvivivuImplementation::enqueuedEventInput = nullptr;
  // Compared after shutdown(), by which time the text the queue had to deliver is expected to have
  // arrived.
  EXPECT_EQ(std::vector<std::string>{"E(1)"}, enqueued());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
