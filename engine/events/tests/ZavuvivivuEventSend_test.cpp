// Sends of events from ROZ: routability, channels, contexts and sequences
// of contexts.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "execution/ChannelConfiguration.h"
#include "execution/ExternalEvent.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/SendToHelper.h"
#include "events/WireText.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/ListContinuation.h"
#include "execution/MThread.h"
#include "testsupport/FakeQueue.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuContextType.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuChannel.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeQueue;
using testsupport::thrownBy;
using Helper = ZavuvivivuEvent::SendToHelper;
using Channel = ZavuvivivuChannel;

// A receiver that wants the given forms of the events sent to it.
class Receiver : public FakeQueue {
 public:
  // forms is a bit mask of the Helper::kWants values. Tests pass a capacity when the receiver has
  // to run full and leave it at 0 when it must keep accepting.
  Receiver(const char* name, uint64_t id, int forms, bool external = false, unsigned long capacity = 0)
      : FakeQueue(name, id, capacity), forms_(forms), external_(external) {}
  // Called from this destructor because virtual calls made during it still reach the overrides
  // here; in the base destructor they would resolve to FakeQueue's versions.
  ~Receiver() override { releaseReferences(); }
  int desiredExecutor() override { return forms_; }
  bool isExternal() override { return external_; }

 private:
  int forms_;
  bool external_;
};

// An output receiver: takes what a sender's run sent it as one batch.
class OutputReceiver : public Receiver {
 public:
  OutputReceiver(const char* name, uint64_t id, unsigned long capacity)
      : Receiver(name, id, ZavuvivivuEvent::SendToHelper::kWantsEvent, true, capacity) {}
  // Runs before ~Receiver, while takesWholeBatches still resolves to the override below. For this
  // class releaseReferences is therefore called twice, so the second call has to be harmless.
  ~OutputReceiver() override { releaseReferences(); }
  bool takesWholeBatches() override { return true; }
};

// Makes context this thread's running context, as its worker's run does.
class RunningOnThisThread {
 public:
  // The context is stored per thread, so sends made on another thread are unaffected by this
  // object.
  explicit RunningOnThisThread(Context* context) { ZavuvivivuImplementation::PerThread::setContext(context); }
  // Resets to null and not to an earlier context, so two of these must not be nested on one
  // thread: the inner one would end the outer one's effect early.
  ~RunningOnThisThread() { ZavuvivivuImplementation::PerThread::setContext(nullptr); }
  // A copy's destructor would clear the running context while the first object was still in scope.
  RunningOnThisThread(const RunningOnThisThread&) = delete;
  RunningOnThisThread& operator=(const RunningOnThisThread&) = delete;
};

// Slot 0 is the integer "value" that tests use to tell events apart, and slot 1 is "other", whose
// type the caller chooses.
ZavuvivivuEventType* makeType(const std::string& name, ZavuvivivuType* secondField) {
  auto* type = new ZavuvivivuEventType(name, NameStore::root);
  type->addMember(new ZavuvivivuMember("value", ZavuvivivuType::integerType));
  type->addMember(new ZavuvivivuMember("other", secondField));
  type->activate();
  return type;
}

class EventSendTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    plain_ = makeType("SendPlain", ZavuvivivuType::stringType);
    // An any field can refer to an arbitrary object, even back to its own event, so this type
    // counts as one that may hold cycles. That changes how its events are shared between
    // receivers.
    cyclic_ = makeType("SendCyclic", ZavuvivivuType::anyType);
  }

  // An unowned event of type with value v, in the given mode.
  ZavuvivivuEvent* event(ZavuvivivuEventType* type, int64_t v,
                         ZavuvivivuEvent::EventTransMode mode = ZavuvivivuEvent::kRouted) {
    ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type, ZavuvivivuObjectBase::nullArgs);
    e->slot(0) = ZavuvivivuValue::fromInt(v);
    e->setTransType(mode);
    // The event starts with one executor reference, which the fixture holds until TearDown.
    // Reference counts expected in the tests include it.
    events_.push_back(e);
    return e;
  }

  // Sends a new event of value v to channel from sender_'s context.
  ZavuvivivuEvent::SendResult sendValue(const char* channel, int64_t v) {
    // The third argument allows sharing, so receivers may get this very event and not a copy.
    return event(plain_, v)->sendTo(channel, &sender_, true, nullptr, 1, ChannelConfiguration::INPUT);
  }
  // sendValue, true when the sender need not wait (a wait is dropped).
  bool sendsAtOnce(const char* channel, int64_t v) {
    ZavuvivivuEvent::SendResult r = sendValue(channel, v);
    // A sender that has to wait gets a continuation it owns. Deleting it gives up the blocked
    // send, which is then never resumed.
    delete r.continuation();
    return r.isDone();
  }

  // Takes everything queued on q, in order, keeping it for release.
  std::vector<Executor*> drain(FakeQueue& q) {
    std::vector<Executor*> out;
    while (Executor* e = q.take()) {
      out.push_back(e);
      // The reference the queue held passes to taken_, so draining does not lower an event's count
      // and the pointers stay usable for the rest of the test.
      taken_.push_back(e);
    }
    return out;
  }

  void TearDown() override {
    // Runs after the test body's local receivers are gone, which is why drained executors are kept
    // by the fixture. An event that was both shared and drained appears in both lists, once for
    // each reference it holds.
    for (Executor* e : taken_) e->decrExecRefCount();
    for (ZavuvivivuEvent* e : events_) e->decrExecRefCount();
  }

  static ZavuvivivuEventType* plain_;
  static ZavuvivivuEventType* cyclic_;
  Context senderContext_{"sendSender"};
  // Takes the address of senderContext_, so that member has to stay declared before it: it is then
  // constructed first and destroyed last.
  MThread sender_{nullptr, &senderContext_, false};
  std::vector<ZavuvivivuEvent*> events_;
  std::vector<Executor*> taken_;
};

ZavuvivivuEventType* EventSendTest::plain_ = nullptr;
ZavuvivivuEventType* EventSendTest::cyclic_ = nullptr;

TEST_F(EventSendTest, RoutabilityMessages) {
  struct Case {
    ZavuvivivuEvent::EPLSendMode mode;
    const char* message;
  };
  const Case cases[] = {
      {ZavuvivivuEvent::kEmit, "Objects of type \"any\" with empty value cannot be emitted"},
      {ZavuvivivuEvent::kSendToContext, "Objects of type \"any\" with empty value cannot be sent or enqueued"},
      {ZavuvivivuEvent::kRoute, "Objects of type \"any\" with empty value cannot be routed"},
      {ZavuvivivuEvent::kSendToChannel, "Objects of type \"any\" with empty value cannot be sent"},
  };
  for (const Case& c : cases) {
    // A null object stands for an any with no value. The mode changes just the verb at the end of
    // the message.
    auto thrown = thrownBy([&] { ZavuvivivuEvent::throwIfNotRoutable(nullptr, c.mode); });
    EXPECT_EQ(thrown.message, c.message);
    EXPECT_EQ(thrown.type, "IllegalArgumentException");
  }
  EXPECT_EQ(thrownBy([&] { ZavuvivivuEvent::throwIfNotRoutable(nullptr, ZavuvivivuEvent::kRoute); }).message,
            "Objects of type \"any\" with empty value cannot be routed");

  // A boxed primitive is named after its primitive.
  ZavuvivivuValue boxed = ZavuvivivuAnyType::boxIfNeeded(ZavuvivivuValue::fromInt(3), ZavuvivivuType::integerType,
                                                         ZavuvivivuObjectBase::nullArgs);
  EXPECT_EQ(thrownBy([&] { ZavuvivivuEvent::throwIfNotRoutable(boxed.o, ZavuvivivuEvent::kEmit); }).message,
            "Objects of type \"integer\" cannot be emitted");
  // The box was not made by event(), so TearDown does not know about it and it is freed here.
  boxed.o->deepDelete();

  // An event holding an unroutable value through an any.
  ZavuvivivuEvent* outer = event(cyclic_, 1);
  ZavuvivivuEvent* inner = ZavuvivivuEvent::factory(plain_, ZavuvivivuObjectBase::nullArgs);
  outer->slot(1) = ZavuvivivuValue::fromObject(inner);
  EXPECT_NO_THROW(ZavuvivivuEvent::throwIfNotRoutable(outer, ZavuvivivuEvent::kSendToChannel));
  // The flag belongs to the type, which all tests of the suite share. It is set back before any
  // expectation runs, and thrownBy catches the exception, so the line that restores it is reached.
  plain_->isRoutable = false;
  auto thrown = thrownBy([&] { ZavuvivivuEvent::throwIfNotRoutable(outer, ZavuvivivuEvent::kSendToChannel); });
  plain_->isRoutable = true;
  EXPECT_EQ(thrown.message, "Cannot send event as an \"any\" member of this event points to an unroutable type");
  EXPECT_EQ(outer->getIndex(), 0u) << "walk marks cleared";
  // The inner event was visited through the any field, so its mark has to be cleared as well when
  // the walk ends in an exception.
  EXPECT_EQ(inner->getIndex(), 0u);
}

TEST_F(EventSendTest, OneCopyPerSendSharedByTheReceivers) {
  Receiver a("recvA", 9001, Helper::kWantsEvent), b("recvB", 9002, Helper::kWantsEvent);
  // Declared after the receivers, so subscriptions are destroyed before the queues they point to.
  ChannelConfiguration::Subscription sa("oneCopy", &a, ChannelConfiguration::INPUT);
  ChannelConfiguration::Subscription sb("oneCopy", &b, ChannelConfiguration::INPUT);
  ZavuvivivuEvent* e = event(plain_, 7);
  // With sharing refused, e must stay out of the queues, but one copy can still serve both
  // receivers.
  auto r = e->sendTo("oneCopy", &sender_, false, nullptr, 12, ChannelConfiguration::INPUT);
  EXPECT_TRUE(r.isDone());
  std::vector<Executor*> gotA = drain(a), gotB = drain(b);
  ASSERT_EQ(gotA.size(), 1u);
  ASSERT_EQ(gotB.size(), 1u);
  EXPECT_EQ(gotA[0], gotB[0]) << "one copy for both";
  EXPECT_NE(gotA[0], e);
  auto* copy = static_cast<ZavuvivivuEvent*>(static_cast<DistributableExecutor*>(gotA[0]));
  EXPECT_EQ(copy->getExecRefCount(), 2u) << "one executor reference per queue";
  EXPECT_EQ(copy->getTransType(), ZavuvivivuEvent::kEnqueuedTo) << "a routed event arrives as enqueued-to";
  EXPECT_EQ(copy->slot(0).i, 7);

  // Sharing allowed and the event not in a pile: the event itself goes.
  e->sendTo("oneCopy", &sender_, true, nullptr, 13, ChannelConfiguration::INPUT);
  EXPECT_EQ(drain(a)[0], static_cast<Executor*>(e));
  EXPECT_EQ(drain(b)[0], static_cast<Executor*>(e));
  // Three references: the fixture's own and one for each of the two queues. Draining did not drop
  // the latter.
  EXPECT_EQ(e->getExecRefCount(), 3u);

  // An emit never shares.
  ChannelConfiguration::Subscription se("oneCopy", &a, ChannelConfiguration::SEND);
  // The channel now has a subscribed twice, for INPUT and for SEND. The kind passed here matches
  // the SEND one, so a gets a single event and b none.
  e->sendTo("oneCopy", &sender_, true, nullptr, 14, ChannelConfiguration::SEND);
  std::vector<Executor*> emitted = drain(a);
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_NE(emitted[0], static_cast<Executor*>(e));
  EXPECT_TRUE(drain(b).empty()) << "b subscribed to sends only";
}

TEST_F(EventSendTest, CyclicTypesGetACopyPerQueueAndExternalModesStay) {
  Receiver a("recvC", 9003, Helper::kWantsEvent), b("recvD", 9004, Helper::kWantsEvent);
  ChannelConfiguration::Subscription sa("cyclic", &a, ChannelConfiguration::INPUT);
  ChannelConfiguration::Subscription sb("cyclic", &b, ChannelConfiguration::INPUT);
  ZavuvivivuEvent* e = event(cyclic_, 1, ZavuvivivuEvent::kExternal);
  // Sharing is allowed here, yet the any field in the type overrides it, so each queue gets its
  // own copy.
  e->sendTo("cyclic", &sender_, true, nullptr, 1, ChannelConfiguration::INPUT);
  std::vector<Executor*> gotA = drain(a), gotB = drain(b);
  ASSERT_EQ(gotA.size(), 1u);
  ASSERT_EQ(gotB.size(), 1u);
  EXPECT_NE(gotA[0], gotB[0]);
  EXPECT_NE(gotA[0], static_cast<Executor*>(e)) << "copied although sharing was allowed";
  for (Executor* x : {gotA[0], gotB[0]}) {
    auto* copy = static_cast<ZavuvivivuEvent*>(static_cast<DistributableExecutor*>(x));
    // One reference per copy, against two on the single copy that plain events share.
    EXPECT_EQ(copy->getExecRefCount(), 1u);
    // kExternal survives the copy, whereas kRouted would have become kEnqueuedTo.
    EXPECT_EQ(copy->getTransType(), ZavuvivivuEvent::kExternal);
  }
}

TEST_F(EventSendTest, ExternalReceiversGetOneWrapperWithTheText) {
  // The two receivers ask for different forms, text and event, so the one wrapper has to carry
  // both.
  Receiver text("recvText", 9005, Helper::kWantsExternal | Helper::kWantsText, true);
  Receiver both("recvBoth", 9006, Helper::kWantsExternal | Helper::kWantsEvent, true);
  ChannelConfiguration::Subscription st("wrapped", &text, ChannelConfiguration::INPUT);
  ChannelConfiguration::Subscription sb("wrapped", &both, ChannelConfiguration::INPUT);
  ZavuvivivuEvent* e = event(plain_, 5);
  senderContext_.postIfNeeded(false);  // publishes what earlier tests counted
  // The counter is global to the process, so the test compares against this starting value and not
  // against a fixed number.
  const uint64_t emits = ZavuvivivuImplementation::numEmits.load();
  e->sendTo("wrapped", &sender_, true, nullptr, 1, ChannelConfiguration::INPUT);
  std::vector<Executor*> got = drain(text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(drain(both)[0], got[0]) << "one wrapper for every queue";
  auto* wrapper = dynamic_cast<ExternalEvent*>(got[0]);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->getExecRefCount(), 2u);
  EXPECT_EQ(wrapper->channel, "wrapped");
  // The string field was never set and prints as an empty quoted string.
  EXPECT_EQ(wrapper->line, "SendPlain(5,\"\")");
  EXPECT_EQ(wrapper->event, e) << "sharing allowed: the wrapper carries the event itself";
  EXPECT_EQ(e->getExecRefCount(), 2u) << "the sender's and the wrapper's";
  senderContext_.postIfNeeded(false);
  // Counts sends and not deliveries: two receivers got the wrapper, and the total rises by one.
  EXPECT_EQ(ZavuvivivuImplementation::numEmits.load(), emits + 1) << "one send that reached external receivers";
  EXPECT_EQ(senderContext_.takeExternalSends(), 0u) << "published and reset";
  // The context is new for this test and has sent one text, so the estimate is exactly that text's
  // length, 15 characters.
  EXPECT_EQ(senderContext_.getEventTextLengthEstimate(), std::string("SendPlain(5,\"\")").size());
}

// An event that keeps the text it arrived in goes out in those bytes while
// it still renders to them; once a field changes it is rendered.
TEST_F(EventSendTest, ExternalReceiversGetTheBytesAnUnchangedEventArrivedIn) {
  Receiver text("recvWire", 9011, Helper::kWantsExternal | Helper::kWantsText, true);
  ChannelConfiguration::Subscription subscription("wire", &text, ChannelConfiguration::INPUT);
  ZavuvivivuEvent* e = event(plain_, 5);
  const std::string line = "SendPlain(5,\"\")";
  e->keepWireText(WireText::make(e, line.c_str(), line.size()));
  ASSERT_NE(e->wireText(), nullptr);
  // A default-constructed position, passed where a helper needs one but the test has no particular
  // place in mind.
  const SchedulableQueue::Position where;
  {
    Helper helper(e, "wire", &senderContext_, &sender_, nullptr, where);
    // Compares addresses. A fresh rendering would have the same 15 characters, so only the
    // identical pointer shows that the kept bytes were used.
    EXPECT_EQ(helper.stringify(), e->wireText()->text()) << "the kept bytes themselves, not a rendering";
  }
  e->sendTo("wire", &sender_, true, nullptr, 1, ChannelConfiguration::INPUT);
  std::vector<Executor*> got = drain(text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(dynamic_cast<ExternalEvent*>(got[0])->line, line);
  // The send to a receiver that wants text sets this on the type, so it outlasts this event.
  EXPECT_TRUE(plain_->isSentAsText()) << "its events read from text keep their lines from now on";

  // Changes the field without touching the kept text, which still says 5. Sending it now would
  // deliver a stale value, so the helper has to notice the difference and render again.
  e->slot(0) = ZavuvivivuValue::fromInt(6);
  {
    Helper helper(e, "wire", &senderContext_, &sender_, nullptr, where);
    EXPECT_NE(helper.stringify(), e->wireText()->text());
    EXPECT_STREQ(helper.stringify(), "SendPlain(6,\"\")");
  }
  e->sendTo("wire", &sender_, true, nullptr, 1, ChannelConfiguration::INPUT);
  got = drain(text);
  ASSERT_EQ(got.size(), 1u);
  // The same check through the full path of sendTo, since the helper above was used directly.
  EXPECT_EQ(dynamic_cast<ExternalEvent*>(got[0])->line, "SendPlain(6,\"\")");
}

TEST_F(EventSendTest, AFullReceiverMakesTheSenderWait) {
  // Room for a single event: the first send fills it and the second has to wait.
  Receiver small("recvSmall", 9008, Helper::kWantsEvent, false, 1);
  Receiver roomy("recvRoomy", 9009, Helper::kWantsEvent);
  ChannelConfiguration::Subscription ss("full", &small, ChannelConfiguration::INPUT);
  ChannelConfiguration::Subscription sr("full", &roomy, ChannelConfiguration::INPUT);
  ZavuvivivuEvent* e = event(plain_, 8);
  EXPECT_TRUE(e->sendTo("full", &sender_, false, nullptr, 1, ChannelConfiguration::INPUT).isDone());
  auto r = e->sendTo("full", &sender_, false, nullptr, 2, ChannelConfiguration::INPUT);
  ASSERT_FALSE(r.isDone());
  // The caller owns the continuation, and resume does not take it over, so the unique_ptr frees it
  // at the end.
  std::unique_ptr<ListContinuation> waiting(dynamic_cast<ListContinuation*>(r.continuation()));
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->size(), 1u) << "only the full queue made the sender wait";
  // The roomy receiver already has both events. A full neighbour does not hold back delivery to
  // the others.
  EXPECT_EQ(drain(roomy).size(), 2u);
  EXPECT_EQ(drain(small).size(), 1u);
  // Works because the drain on the line above emptied the small queue; the send that was held back
  // then goes in.
  EXPECT_TRUE(waiting->resume(&senderContext_).isDone()) << "room again: the blocked send completes";
  EXPECT_EQ(drain(small).size(), 1u);
}

// The values of the events queued on q, in order.
std::vector<int64_t> valuesOf(const std::vector<Executor*>& queued) {
  std::vector<int64_t> values;
  for (Executor* e : queued) values.push_back(static_cast<ZavuvivivuEvent*>(e)->slot(0).i);
  return values;
}

// A running context's sends to output receivers wait in its lanes and reach
// each receiver at the end of the run in one step, in the order sent; a
// receiver without room still makes the sender wait, and the sends before
// the one that waits are queued first.
TEST_F(EventSendTest, ARunsSendsReachEachOutputReceiverInOrderAndAFullOneStillBlocks) {
  OutputReceiver roomy("outRoomy", 9021, 0);
  // Room for three events, which the loop below uses up exactly with 100, 101 and 102.
  OutputReceiver small("outSmall", 9022, 3);
  ChannelConfiguration::Subscription sr("laneRoomy", &roomy, ChannelConfiguration::INPUT);
  ChannelConfiguration::Subscription ss("laneSmall", &small, ChannelConfiguration::INPUT);
  // Makes the sends below count as part of a run, which is what lets them be held. Declared last,
  // so the running context is cleared before the subscriptions and receivers go away.
  RunningOnThisThread running(&senderContext_);
  for (int64_t i = 0; i < 3; ++i) {
    // Sends to the two receivers alternate, so the final checks show that each gets its own events
    // in order.
    EXPECT_TRUE(sendsAtOnce("laneRoomy", i));
    EXPECT_TRUE(sendsAtOnce("laneSmall", 100 + i));
  }
  EXPECT_EQ(roomy.qSize(), 0u) << "held until the run hands them over";
  EXPECT_EQ(small.qSize(), 0u);

  // Value 103 finds no room left, so the three held events are queued first and the sender is told
  // to wait behind them.
  auto r = sendValue("laneSmall", 103);
  ASSERT_FALSE(r.isDone()) << "the fourth event would overfill the receiver";
  std::unique_ptr<ListContinuation> waiting(dynamic_cast<ListContinuation*>(r.continuation()));
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->size(), 1u);
  EXPECT_EQ(small.qSize(), 3u) << "what it had room for went in before the sender waits";

  // Stands in for the end of the run, when whatever is still held goes to its receiver.
  senderContext_.postHeldOutputs();  // the run ends
  EXPECT_EQ(valuesOf(drain(roomy)), (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(valuesOf(drain(small)), (std::vector<int64_t>{100, 101, 102}));
  EXPECT_TRUE(waiting->resume(&senderContext_).isDone()) << "room again: the blocked send completes";
  // The resumed event arrives after the three sent before it, so waiting did not change the order.
  EXPECT_EQ(valuesOf(drain(small)), (std::vector<int64_t>{103}));
}

// Another way from the same context to a receiver with a lane (here a plain
// enqueue) hands the lane over first; a receiver whose room another sender
// took while events waited in a lane grows rather than lose them, and the
// next send waits.
TEST_F(EventSendTest, StagedSendsKeepTheirPlaceAndAreNeverLost) {
  // The capacity of three matters twice: it limits what may be held and is later exceeded on
  // purpose.
  OutputReceiver out("outOrder", 9023, 3);
  ChannelConfiguration::Subscription so("laneOrder", &out, ChannelConfiguration::INPUT);
  RunningOnThisThread running(&senderContext_);
  const SchedulableQueue::Position where;
  for (int64_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(sendsAtOnce("laneOrder", i));
  }
  // The copy belongs to the queue once it is injected, while the event it was made from stays with
  // the fixture.
  ZavuvivivuEvent* direct = Helper::copyForSend(event(plain_, 2), false);
  // Values 0 and 1 are still held when this goes in. Without handing them over first, 2 would
  // overtake them.
  EXPECT_TRUE(out.injectFrom(&senderContext_, direct, where, true, true, false, 0).isDone());
  EXPECT_EQ(valuesOf(drain(out)), (std::vector<int64_t>{0, 1, 2}));

  EXPECT_TRUE(sendsAtOnce("laneOrder", 3));
  // These pushes name no sending context, so they do not trigger a handover: 3 stays held while
  // 10, 11 and 12 fill the queue to its limit.
  for (int64_t i = 10; i < 13; ++i) ASSERT_TRUE(out.injectPush(Helper::copyForSend(event(plain_, i), false)));
  EXPECT_TRUE(sendsAtOnce("laneOrder", 4))
      << "within the room granted before the other sender filled it";
  // The queue holds 10, 11 and 12 and the lane 3 and 4. The sender was already told both were
  // accepted, so they go in and the size becomes 3 + 2 = 5.
  senderContext_.postHeldOutputs();
  EXPECT_EQ(out.qSize(), 5u) << "grown past its maximum by what waited in the lane";
  auto r = sendValue("laneOrder", 5);
  ASSERT_FALSE(r.isDone());
  std::unique_ptr<ListContinuation> waiting(dynamic_cast<ListContinuation*>(r.continuation()));
  // Order of arrival in the queue: the other sender's events came first, then the held pair at the
  // handover.
  EXPECT_EQ(valuesOf(drain(out)), (std::vector<int64_t>{10, 11, 12, 3, 4}));
  EXPECT_TRUE(waiting->resume(&senderContext_).isDone());
  // Value 5 was not accepted earlier, so it arrives once, and only after the drain made room.
  EXPECT_EQ(valuesOf(drain(out)), (std::vector<int64_t>{5}));
}

TEST_F(EventSendTest, NothingSubscribedAndFilteredEmits) {
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  ZavuvivivuEvent* e = event(plain_, 2);
  // The prefix given here opens the log line checked next. The send counts as done because there
  // is nobody to wait for.
  EXPECT_TRUE(e->sendTo("nobody", &sender_, false, "prefix", 3, ChannelConfiguration::INPUT).isDone());
  EXPECT_TRUE(log.has("prefix SendPlain(2,\"\") to \"nobody\", nothing subscribed to that channel"));

  Receiver a("recvE", 9007, Helper::kWantsEvent);
  ChannelConfiguration::Subscription se("filtered", &a, ChannelConfiguration::SEND);
  // The filter goes by channel name and lasts until it is switched off, so it is removed right
  // after the one send it should affect.
  ZavuvivivuImplementation::filterEmits("filtered", true);
  const size_t before = log.lines().size();
  EXPECT_TRUE(e->sendTo("filtered", &sender_, false, "prefix", 3, ChannelConfiguration::SEND).isDone());
  ZavuvivivuImplementation::filterEmits("filtered", false);
  EXPECT_TRUE(drain(a).empty());
  EXPECT_EQ(log.lines().size(), before) << "a filtered emit logs nothing";
  // Repeats the same send without the filter. It arrives and is logged, which shows that the
  // silence before came from the filter and not from a missing subscription.
  e->sendTo("filtered", &sender_, false, "prefix", 3, ChannelConfiguration::SEND);
  EXPECT_EQ(drain(a).size(), 1u);
  EXPECT_TRUE(log.has("prefix SendPlain(2,\"\") to channel \"filtered\" to (9007, recvE)"));
}

TEST_F(EventSendTest, ContextSends) {
  ZavuvivivuEvent* e = event(plain_, 4);
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&sender_);
  // A context value with id 0 is the default one and names no context, so the send throws and does
  // not quietly drop the event.
  auto refused =
      thrownBy([&] { e->sendTo(ZavuvivivuContextType::create(0, "", false, args), &sender_, false, nullptr, 1); });
  EXPECT_EQ(refused.message, "Trying to send to a default context value, not an actual context");
  EXPECT_EQ(refused.type, "DefaultContextException");

  // A context that has gone receives nothing and the send returns.
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  // An id that no context in this test has, which makes the value look like a context that has
  // ended.
  ZavuvivivuContext* gone = ZavuvivivuContextType::create(987654321, "gone", false, args);
  EXPECT_TRUE(e->sendTo(gone, &sender_, false, "p", 1).isDone());
  EXPECT_TRUE(log.has("p SendPlain(4,\"\") to context(987654321, gone) [currently empty]"));
  // Just the fixture's reference is left, so the failed delivery did not leak one.
  EXPECT_EQ(e->getExecRefCount(), 1u);

  // A sequence with one default value among live ones throws first and
  // queues nothing.
  Context live("sendTarget");
  ZavuvivivuSequence* targets = ZavuvivivuSequence::factory(ZavuvivivuType::seqContextType, args, 0, false);
  // The default value sits in the middle on purpose. Checking each target while delivering would
  // already have queued the event for the first live one.
  for (uint64_t id : {live.getId(), uint64_t(0), live.getId()}) {
    targets->append(ZavuvivivuValue::fromObject(ZavuvivivuContextType::create(id, "t", false, args)), &sender_);
  }
  EXPECT_EQ(thrownBy([&] { e->sendTo(targets, &sender_, true, nullptr, 1); }).type, "DefaultContextException");
  // Taken before anything is flushed, so a reference handed to the first target would still show
  // here as a higher count.
  EXPECT_EQ(e->getExecRefCount(), 1u) << "nothing referenced";

  // Shared by the live targets, one reference each; a target that has gone
  // gives back the reference reserved for it.
  ZavuvivivuSequence* some = ZavuvivivuSequence::factory(ZavuvivivuType::seqContextType, args, 0, false);
  // The same live context is listed twice and is not merged into one target, so the event is
  // queued for it twice.
  for (uint64_t id : {live.getId(), uint64_t(987654321), live.getId()}) {
    some->append(ZavuvivivuValue::fromObject(ZavuvivivuContextType::create(id, "t", false, args)), &sender_);
  }
  EXPECT_TRUE(e->sendTo(some, &sender_, true, nullptr, 1).isDone());
  // One reference from the fixture plus two for the live entries. The one for the missing context
  // has already been given back.
  EXPECT_EQ(e->getExecRefCount(), 3u);
  // Ends the sender's job, which schedules the target. Until then the event cannot run, so the
  // count of 3 above is stable.
  senderContext_.postIfNeeded(true);
  Context::flushAllQueues();
  EXPECT_EQ(e->getExecRefCount(), 1u);
  // An empty sequence is a valid target list: there is nothing to deliver and the send is done at
  // once.
  EXPECT_TRUE(e->sendTo(ZavuvivivuSequence::factory(ZavuvivivuType::seqContextType, args, 0, false), &sender_, true,
                        nullptr, 1)
                  .isDone());

  // A channel value for a context sends there; the event itself when shared.
  // The target is held busy, so the event stays queued while it is counted.
  std::promise<void> gate;
  // Keeps the target occupied until the gate opens. The future is turned into a shared one because
  // a plain std::future cannot be copied, which would make the lambda that captures it move-only.
  live.inject(new testsupport::FunctionExecutor([open = gate.get_future().share()](Context*) { open.wait(); }), false);
  Channel* toLive = Channel::factory(ZavuvivivuContextType::create(live.getId(), "sendTarget", false, args), &sender_);
  EXPECT_TRUE(e->sendTo(toLive, &sender_, true, nullptr, 1).isDone());
  EXPECT_EQ(e->getExecRefCount(), 2u) << "shared with the target";
  // Has to happen before the flush: the target cannot get to the event while its earlier job still
  // waits on the gate.
  gate.set_value();
  senderContext_.postIfNeeded(true);  // the end of the sender's job schedules the target
  Context::flushAllQueues();
  EXPECT_EQ(e->getExecRefCount(), 1u) << "the target ran it and dropped its reference";
}

TEST_F(EventSendTest, CopiesForSendKeepOutsideModes) {
  struct Case {
    ZavuvivivuEvent::EventTransMode mode;
    ZavuvivivuEvent::EventTransMode copied;
    ZavuvivivuEvent::EventTransMode kept;
  };
  const Case cases[] = {
      {ZavuvivivuEvent::kRouted, ZavuvivivuEvent::kEnqueuedTo, ZavuvivivuEvent::kRouted},
      {ZavuvivivuEvent::kRoutedExternal, ZavuvivivuEvent::kRoutedExternal, ZavuvivivuEvent::kRoutedExternal},
      {ZavuvivivuEvent::kEnqueued, ZavuvivivuEvent::kEnqueued, ZavuvivivuEvent::kEnqueued},
      {ZavuvivivuEvent::kEnqueuedTo, ZavuvivivuEvent::kEnqueuedTo, ZavuvivivuEvent::kEnqueuedTo},
      {ZavuvivivuEvent::kExternal, ZavuvivivuEvent::kExternal, ZavuvivivuEvent::kExternal},
  };
  for (const Case& c : cases) {
    ZavuvivivuEvent* e = event(plain_, 1, c.mode);
    // With false the copy takes the mode of an enqueued event, with true it keeps the original's
    // mode. In this table that matters for kRouted alone, which becomes kEnqueuedTo.
    ZavuvivivuEvent* copy = Helper::copyForSend(e, false);
    ZavuvivivuEvent* kept = Helper::copyForSend(e, true);
    EXPECT_EQ(copy->getTransType(), c.copied) << c.mode;
    EXPECT_EQ(kept->getTransType(), c.kept) << c.mode;
    // A copy is not tied to the context that made it, so a receiver can take it over.
    EXPECT_EQ(copy->getOwner(), nullptr);
    // Copies made directly through the helper are not recorded in events_, so their single
    // reference is dropped here.
    copy->decrExecRefCount();
    kept->decrExecRefCount();
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
