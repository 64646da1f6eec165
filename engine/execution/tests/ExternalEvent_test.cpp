/*
 * Checks the job that carries an event, or only a line of text, from a channel to the contexts
 * that run it. Two counts matter: the job's own, one for each holder, and the single reference the
 * job keeps on its event until it is destroyed. A run gives up one of the job's references, and
 * the last one takes the job with it, so a test must not touch a job after its final run. The
 * listing of a job is checked apart from running it.
 */
#include "execution/ExternalEvent.h"

#include <gtest/gtest.h>

#include <string>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "testsupport/EventListening.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeEventExpression;
using testsupport::ListenerRecord;

class ExternalEventTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    type = testsupport::makeEventType("ExternalTestE", {{"k", ZavuvivivuType::integerType}});
  }

  // The event comes back without a counted reference; the job built around it takes the first one.
  static ZavuvivivuEvent* event(int64_t k) {
    ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type, ZavuvivivuObjectBase::nullArgs);
    e->slot(0) = ZavuvivivuValue::fromInt(k);
    return e;
  }

  // Runs the job on context as the context does, ending the pass.
  static void run(Executor* job, Context& context) {
    EXPECT_TRUE(testsupport::runUnit(job, context));
    context.endOfPass();
  }

  static ZavuvivivuEventType* type;
  ListenerRecord record;
};

ZavuvivivuEventType* ExternalEventTest::type = nullptr;

TEST_F(ExternalEventTest, EveryContextHoldingTheJobRunsTheEvent) {
  Context first("external-1");
  Context second("external-2");
  // Each context gets its own listening expression, but both write to one record, so the trigger
  // count runs on from 1 to 2.
  FakeEventExpression* a = testsupport::listenToEvery(first, type, record);
  FakeEventExpression* b = testsupport::listenToEvery(second, type, record);
  ZavuvivivuEvent* e = event(3);
  auto* job = new ExternalEvent("", "chan", 1.5, e, false);
  // The job starts with one reference, enough for one context. Without a second, the first run
  // would destroy it while the other context still has to run it.
  job->incrExecRefCount(1);  // queued on both contexts

  run(job, first);
  EXPECT_EQ(record.triggers, 1);
  EXPECT_EQ(job->event, e) << "the other context still has to run it";
  EXPECT_EQ(e->getExecRefCount(), 1u) << "the job's own reference";
  run(job, second);  // the last holder: the job is gone afterwards
  EXPECT_EQ(record.triggers, 2);
  delete a;
  delete b;
}

TEST_F(ExternalEventTest, AJobNobodyRanGivesItsReferenceBack) {
  ZavuvivivuEvent* e = event(4);
  // Without this reference the event would go together with the job, and the count could not be
  // read afterwards.
  e->incrExecRefCount(1);  // the test's own
  auto* job = new ExternalEvent("", "chan", 0.0, e, true);
  StringBuffer text;
  job->toString(text);
  // The text has to be terminated before its data can be compared as a C string.
  text.terminate();
  EXPECT_STREQ(text.data, "ExternalTestE(4), on channel: chan") << "without a line the event's own text";
  job->decrExecRefCount();
  EXPECT_EQ(e->getExecRefCount(), 1u);
  e->decrExecRefCount();
}

TEST_F(ExternalEventTest, TextOnlyJobCarriesItsLine) {
  auto* job = new ExternalEvent("ExternalTestE(5)", "chan", 2.0, nullptr, true);
  StringBuffer text;
  job->toString(text);
  text.terminate();
  EXPECT_STREQ(text.data, "ExternalTestE(5), on channel: chan");
  Context context("external-text");
  run(job, context);  // nothing to run; the job goes
}

TEST_F(ExternalEventTest, AListedJobNamesItsEventAndChannel) {
  struct Case {
    const char* line;
    int64_t k;  // < 0: no event
    const char* channel;
    const char* listed;
  };
  const Case cases[] = {
      {"", 6, "prices", "ExternalTestE(6), on channel: prices"},
      // The carried event wins over a line kept for receivers.
      {"ExternalTestE(99)", 7, "prices", "ExternalTestE(7), on channel: prices"},
      {"ExternalTestE(8)", -1, "", "ExternalTestE(8), on channel: "},
  };
  for (const Case& c : cases) {
    // A negative k stands for a job without an event, so the last row is listed by its line alone.
    auto* job = new ExternalEvent(c.line, c.channel, 0.0, c.k < 0 ? nullptr : event(c.k), true);
    StringBuffer text;
    job->toString(text);
    text.terminate();
    EXPECT_STREQ(text.data, c.listed);
    // Nothing runs these jobs, so the loop gives back the reference each was created with.
    job->decrExecRefCount();
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
