// An event run as an executor on a context: the shared-event flag that its
// listeners see, the application-log lines of its two steps, and the copies
// a context asks of it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "testsupport/EventListening.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/LogLineRecorder.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::FakeEventExpression;
using testsupport::ListenerRecord;
using testsupport::LogLineRecorder;

// Runs events on a context of its own, with at most one listener, and keeps what the listener's
// actions saw. The event type is made once for the suite; the context, record and listener are new
// for each test.
class EventExecuteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { type = testsupport::makeEventType("ExecTestE", {{"k", ZavuvivivuType::integerType}}); }

  void TearDown() override {
    // Tests that never call listen() leave this null, and deleting null does nothing.
    delete listener;
    context.endOfPass();
  }

  // A listener on every event of the type whose action records whether the
  // context marked the event as shared.
  void listen() {
    listener = testsupport::listenToEvery(context, type, record);
    // The flag holds only while the step runs, so it has to be noted from inside the action;
    // asking the context after run() would give false for a shared event too.
    listener->onAction = [this] { sharedSeen.push_back(context.isSharedEvent()); };
  }

  // The new event comes with one exec reference, which belongs to the caller. It must be passed on
  // to a run or given back with decrExecRefCount().
  static ZavuvivivuEvent* event(int64_t k) {
    ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type, ZavuvivivuObjectBase::nullArgs);
    e->slot(0) = ZavuvivivuValue::fromInt(k);
    return e;
  }

  // Both steps, as the context runs them.
  void run(ZavuvivivuEvent* e) { EXPECT_TRUE(testsupport::runUnit(e, context)); }

  static ZavuvivivuEventType* type;
  // The name is part of the expected log lines.
  Context context{"exec"};
  FakeEventExpression* listener = nullptr;
  ListenerRecord record;
  std::vector<bool> sharedSeen;
};

ZavuvivivuEventType* EventExecuteTest::type = nullptr;

TEST_F(EventExecuteTest, OnlyAnEventQueuedElsewhereTooRunsShared) {
  listen();
  run(event(1));  // the run takes its only reference
  ZavuvivivuEvent* shared = event(2);
  // The count is now 2, which is what makes the run shared. The run takes it back to 1, and the
  // last line of the test gives up that reference.
  shared->incrExecRefCount(1);  // also queued on another context
  run(shared);
  EXPECT_EQ(sharedSeen, (std::vector<bool>{false, true}));
  EXPECT_FALSE(context.isSharedEvent()) << "the flag ends with the step";
  EXPECT_EQ(context.getSharedEventCopy(), nullptr);
  EXPECT_EQ(shared->getExecRefCount(), 1u) << "the run dropped its own reference only";
  shared->decrExecRefCount();
}

TEST_F(EventExecuteTest, ApplicationLogHasOneLinePerStepNamingTheMode) {
  listen();
  // The DEBUG level is needed for these lines; the next test shows that none are written at INFO.
  LogLineRecorder log(LoggingService::DEBUG);
  ZavuvivivuEvent* e = event(7);
  // The mode chosen here supplies the word "enqueued" in the expected lines.
  e->setTransType(ZavuvivivuEvent::kEnqueued);
  run(e);
  // The context's id is read at run time, since it is not fixed by the test.
  const std::string prefix =
      testsupport::kApplicationEventsLead + ("context (" + std::to_string(context.getContextId()) + " - exec) - ");
  EXPECT_TRUE(log.has(prefix + "Processing enqueued event: ExecTestE(7)"));
  EXPECT_TRUE(log.has(prefix + "Done processing enqueued event: ExecTestE(7), qlen = 0"));
  int processing = 0;
  int traces = 0;
  // has() tells only that a line is there, so the lines are counted to rule out duplicates. The
  // "Done processing" line is not counted because its p is lower case, and rfind with position 0
  // matches only at the start of a line.
  for (const std::string& line : log.lines()) {
    processing += line.find("Processing enqueued event: ") != std::string::npos;
    traces += line.rfind("ZavuvivivuEvent::execute() Processing event ExecTestE(7), ref ", 0) == 0;
  }
  EXPECT_EQ(processing, 1);
  EXPECT_EQ(traces, 1);
}

TEST_F(EventExecuteTest, WithoutLoggingNoLineAndNoPostexecuteStep) {
  listen();
  LogLineRecorder log(LoggingService::INFO);
  ZavuvivivuEvent* e = event(3);
  // Called directly rather than through run(), so that the result of the first step can be seen. A
  // null value means there is no executor left for postexecute, and e must not be used from here
  // on.
  Executor::ExecResult r = e->execute(&context);
  ASSERT_TRUE(r.isDone());
  EXPECT_EQ(r.value(), nullptr) << "the pass dropped the reference; nothing asked for the completed step";
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(record.triggers, 1);
}

TEST_F(EventExecuteTest, SuspendedPassIsAContinuationNamedAroundItsInnerOne) {
  listen();
  // Makes the listener suspend, so execute() comes back with a continuation instead of a finished
  // result.
  listener->suspend = true;
  ZavuvivivuEvent* e = event(5);
  Executor::ExecResult r = e->execute(&context);
  ASSERT_FALSE(r.isDone());
  StringBuffer text;
  r.continuation()->toString(text);
  text.terminate();
  const std::string shown = text.data;
  EXPECT_EQ(shown.rfind("ZavuvivivuEventContinuation(", 0), 0u) << shown;
  EXPECT_EQ(shown.back(), ')') << shown;
  Executor::ExecResult resumed = r.continuation()->resume(&context);
  ASSERT_TRUE(resumed.isDone());
  // Deleted by the test once resume() is done; the resumed result is separate and is still used
  // below.
  delete r.continuation();
  // The resumed step may or may not hand back an executor for the second step, and the test
  // accepts both. If there is one, postexecute must run to finish the event.
  if (resumed.value() != nullptr) {
    EXPECT_TRUE(resumed.value()->postexecute(&context).isDone());
  }
}

TEST_F(EventExecuteTest, NullContextGivesAnEmptyResult) {
  // Without a context nothing is run and no reference is used up: after three calls the count is
  // still 1, so the test has to give it back.
  ZavuvivivuEvent* e = event(1);
  EXPECT_TRUE(e->execute(nullptr).isDone());
  EXPECT_EQ(e->execute(nullptr).value(), nullptr);
  EXPECT_EQ(e->postexecute(nullptr).value(), nullptr);
  EXPECT_EQ(e->getExecRefCount(), 1u);
  e->decrExecRefCount();
}

TEST_F(EventExecuteTest, CopyForAnotherContextKeepsModeAndValues) {
  ZavuvivivuEvent* e = event(9);
  e->setTransType(ZavuvivivuEvent::kExternal);
  auto* copy = static_cast<ZavuvivivuEvent*>(e->copyDistExec());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, e);
  EXPECT_EQ(copy->getTransType(), ZavuvivivuEvent::kExternal);
  EXPECT_EQ(copy->slot(0).i, 9);
  // The copy has a reference of its own, separate from the source's, so each is released by itself
  // below.
  EXPECT_EQ(copy->getExecRefCount(), 1u);
  EXPECT_FALSE(e->needCopyAcrossContexts()) << "an integer field cannot make cycles";
  copy->decrExecRefCount();
  e->decrExecRefCount();
}

// The arguments a context's queue gives when it turns its queued executors
// into persistent ones: no owner, persistent objects.
CorrObjBaseConstructorArgs persistentArgs() {
  CorrObjBaseConstructorArgs args(nullptr);
  args.persistent = true;
  return args;
}

TEST_F(EventExecuteTest, CopyToPersistedNeedsTheTypesTable) {
  // The suite's type was made without a persistent store and has no table. A null result then
  // means that nothing was replaced: the out pointer is untouched and the caller still holds the
  // event.
  ZavuvivivuEvent* e = event(4);
  Executor* out = nullptr;
  EXPECT_EQ(e->copyToPersisted(&out, persistentArgs()), nullptr) << "no table: no copy";
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(e->getExecRefCount(), 1u) << "the event keeps its reference";
  e->decrExecRefCount();
}

TEST(EventExecutePersistedTest, CopyToPersistedReplacesTheEventByAPersistentCopy) {
  // In place before the type is made, and that type has a table, unlike the fixture's. Being
  // declared first, the store is also torn down last, after the type is deleted.
  testsupport::TemporaryPersistence store;
  ZavuvivivuEventType* type = testsupport::makeEventType("ExecTestPersisted", {{"k", ZavuvivivuType::integerType}});
  ASSERT_NE(type->table, nullptr);
  ZavuvivivuEvent* e = ZavuvivivuEvent::factory(type, ZavuvivivuObjectBase::nullArgs);
  e->slot(0) = ZavuvivivuValue::fromInt(5);
  e->incrExecRefCount(1);  // held elsewhere too, so it outlives the call
  Executor* out = nullptr;

  // Arguments for objects that are not persistent make nothing to keep.
  EXPECT_EQ(e->copyToPersisted(&out, ZavuvivivuObjectBase::nullArgs), nullptr);
  EXPECT_EQ(e->getExecRefCount(), 2u);

  persistence::DirtyableObject* made = e->copyToPersisted(&out, persistentArgs());
  // The call returns a different base class, so the dynamic cast both checks that the copy is a
  // PersistentEvent and gives access to its slots.
  auto* copy = dynamic_cast<PersistentEvent*>(made);
  ASSERT_NE(copy, nullptr);
  // The same object can have different addresses when seen as different base classes, so the copy
  // is converted to Executor before the pointers are compared.
  EXPECT_EQ(out, static_cast<Executor*>(copy));
  EXPECT_EQ(copy->slot(0).i, 5);
  EXPECT_EQ(e->getExecRefCount(), 1u) << "the copy takes the event's place";

  // A persistent event is its own persistent form.
  Executor* untouched = nullptr;
  // Returns the object itself and leaves the out pointer alone, which tells the caller that there
  // is nothing to swap in.
  EXPECT_EQ(copy->copyToPersisted(&untouched, persistentArgs()), made);
  EXPECT_EQ(untouched, nullptr);
  copy->decrExecRefCount();
  e->decrExecRefCount();
  // Taken once both events are released, so none outlives its type. The lock covers the deletion
  // and, being declared after the store, is released before the store goes.
  NameStore::Locker locked;
  delete type;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
