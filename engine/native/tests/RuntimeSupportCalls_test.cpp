// The calling, sending and spawning helpers of native code, run as compiled
// code runs them: on a real runner (testsupport::NativeRun) for a monitor
// instance in a context of its own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "types/Monitor.h"
#include "execution/MThread.h"
#include "execution/InterpreterRuntimeException.h"
#include "native/LLVMRunner.h"
#include "native/LLVMRunnerStack.h"
#include "execution/LLVMStackTrace.h"
#include "native/RuntimeSupport.h"
#include "runtime/MethodRuntimeError.h"
#include "testsupport/EventListening.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/NativeRun.h"
#include "testsupport/TestMonitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuContextType.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuEPLException.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq {
namespace {

using namespace zavuvivivu;
using Escaping = InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>;
using Raised = std::pair<std::string, std::string>;

// A continuation that is done at its first resume, with a value.
class DoneOnResume : public Continuation<ZavuvivivuValue> {
 public:
  // The value is held back until resume, so a caller that took the method's immediate result would
  // not see it.
  explicit DoneOnResume(int64_t value) : value_(value) {}
  // Reports blocked whenever it is asked, so the caller cannot finish the call without waiting.
  State getState() override { return BLOCKED; }
  Result resume(Context*) override { return ZavuvivivuValue::fromInt(value_); }

 private:
  int64_t value_;
};

class RuntimeSupportCallsTest : public ::testing::Test {
 protected:
  // The event type is made once and shared by the tests of the suite through the static member.
  static void SetUpTestSuite() {
    eventType = testsupport::makeEventType("NativeCallsE", {{"value", ZavuvivivuType::integerType}});
  }
  // Runs before the fixture's members are destroyed, so the monitor that the methods were made for
  // still exists. Each event gives back one reference, and the methods are deleted under the name
  // store lock, as they were created.
  void TearDown() override {
    for (Executor* e : released_) e->decrExecRefCount();
    NameStore::Locker locked;
    for (ZavuvivivuMethod* m : methods_) delete m;
  }

  MThread* thread() { return native_.instance(); }
  CorrObjBaseConstructorArgs args() { return MThread::getCorrObjConsArgs(thread()); }
  // Wraps a C++ body as an integer method of the monitor. methods_ owns the result until TearDown,
  // so a test may call it in several runs; a body that captures locals by reference must only be
  // called while the test function is still running.
  ZavuvivivuMethod* method(testsupport::FunctionMethod::Body body) {
    NameStore::Locker locked;
    methods_.push_back(new testsupport::FunctionMethod(native_.harness.monitor->monitor, "m", ZavuvivivuType::integerType,
                                                       {}, true, true, std::move(body)));
    return methods_.back();
  }
  // An event whose one field is 1, in the given mode. It is listed in released_, so the test must
  // not drop the reference itself.
  ZavuvivivuEvent* event(ZavuvivivuEvent::EventTransMode mode) {
    ZavuvivivuEvent* e = ZavuvivivuEvent::factory(eventType, ZavuvivivuObjectBase::nullArgs);
    e->slot(0) = ZavuvivivuValue::fromInt(1);
    e->setTransType(mode);
    released_.push_back(e);
    return e;
  }
  // Packs the body's integer into a value for the runner and unpacks it again. An exception that
  // ends the run passes straight through to the caller.
  int64_t run(const std::function<int64_t(MThread*)>& body) {
    return native_.run([&](MThread* t) { return ZavuvivivuValue::fromInt(body(t)); }).i;
  }
  // Gives the message and type of the ROZ exception that ended the run. When nothing was raised it
  // records a failure and returns two empty strings, since FAIL cannot be used in a function that
  // returns a value; exceptions of other kinds are not caught.
  Raised raised(const std::function<void(MThread*)>& body) {
    try {
      run([&](MThread* t) {
        body(t);
        return 0;
      });
    } catch (const Escaping& e) {
      return {e.what(), e.getType()};
    }
    ADD_FAILURE() << "nothing raised";
    return {};
  }

  static ZavuvivivuEventType* eventType;
  testsupport::NativeRun native_;
  std::vector<Executor*> released_;
  std::vector<ZavuvivivuMethod*> methods_;
};

ZavuvivivuEventType* RuntimeSupportCallsTest::eventType = nullptr;

// --- calls ---

TEST_F(RuntimeSupportCallsTest, AMethodThatWaitsSuspendsTheRunnerOnceAndGivesTheFinalValue) {
  // The result holds a continuation and an empty value, so the 42 can only come from the resume.
  // One suspension shows that the runner gave up its thread to wait and did so just once.
  ZavuvivivuMethod* m = method([](MThread*, ZavuvivivuValue*) {
    return ZavuvivivuMethod::CallResult{new DoneOnResume(42), ZavuvivivuValue()};
  });
  EXPECT_EQ(42, run([&](MThread* t) { return callMethodImpl(m, t, nullptr).i; }));
  EXPECT_EQ(1, native_.suspensions);
}

TEST_F(RuntimeSupportCallsTest, APlugInMethodRunsOffTheCoroutineStack) {
  // Starts as true so that the test fails if the body is never run.
  bool onCoroutine = true;
  ZavuvivivuMethod* m = method([&](MThread* t, ZavuvivivuValue*) {
    // The address of a local tells which stack the body is running on. It is compared with the
    // half-open range from the start of the coroutine's stack memory up to kSize bytes further.
    const char* low = LLVMRunner::current(t)->getStack()->memory();
    int local = 0;
    const char* here = reinterpret_cast<const char*>(&local);
    onCoroutine = here >= low && here < low + LLVMRunner::Stack::kSize;
    return ZavuvivivuMethod::CallResult{nullptr, ZavuvivivuValue::fromInt(5)};
  });
  // Has to be set before the call, as it is what marks the method as a plug-in call. The 5 shows
  // that the result still gets back to the coroutine.
  m->pluginCall = true;
  EXPECT_EQ(5, run([&](MThread* t) { return callMethodImpl(m, t, nullptr).i; }));
  EXPECT_FALSE(onCoroutine);
}

TEST_F(RuntimeSupportCallsTest, AFailingMethodRaisesItsMessageAndType) {
  // The return type is written out because a body that only throws would otherwise be deduced as
  // void.
  ZavuvivivuMethod* m = method([](MThread*, ZavuvivivuValue*) -> ZavuvivivuMethod::CallResult {
    throw MethodRuntimeError("Out of bounds index passed to sequence [] operator", "IndexOutOfBoundsException");
  });
  EXPECT_EQ((Raised{"Out of bounds index passed to sequence [] operator", "IndexOutOfBoundsException"}),
            raised([&](MThread* t) { callMethodImpl(m, t, nullptr); }));
}

TEST_F(RuntimeSupportCallsTest, CallingAnUninitialisedActionValueRaises) {
  EXPECT_EQ((Raised{"Called uninitialised action value", "NullPointerException"}),
            raised([](MThread* t) { dynamicCallImpl(t, nullptr, nullptr); }));
}

TEST_F(RuntimeSupportCallsTest, AClosureWritesItsBoundValueBeforeTheArguments) {
  int64_t seen = 0;
  ZavuvivivuMethod* m = method([&](MThread*, ZavuvivivuValue* a) {
    // The weights tell the two positions apart: bound value 4 and argument 2 give 42, while
    // swapped they would give 24.
    seen = a[0].i * 10 + a[1].i;
    return ZavuvivivuMethod::CallResult{nullptr, ZavuvivivuValue::fromInt(seen)};
  });
  ZavuvivivuDynamicCallableType::Sig sig;
  ZavuvivivuDynamicCallable* closure = createClosureImpl(
      thread(), ZavuvivivuDynamicCallableType::getType(sig, nullptr), m, ZavuvivivuValue::fromInt(4));
  // The caller leaves one free slot in front of the arguments and passes the address of the first
  // argument. The call writes the bound 4 into frame[0], so the method sees 4 and 2 side by side.
  ZavuvivivuValue frame[2] = {ZavuvivivuValue(), ZavuvivivuValue::fromInt(2)};
  EXPECT_EQ(42, run([&](MThread* t) { return dynamicCallImpl(t, closure, frame + 1).i; }));
  EXPECT_EQ(4, frame[0].i);
}

TEST_F(RuntimeSupportCallsTest, AnActionValueRunsTheActionsNativeEntry) {
  // The target has an action but no native code, so the error naming it shows that the call went
  // to the action's native entry and did not fall back to anything else.
  ZavuvivivuAction* target = native_.harness.monitor->action("target", {});
  EXPECT_EQ((Raised{"Action target has no native code", "OtherInternalException"}),
            raised([&](MThread* t) { dynamicCallImpl(t, target, nullptr); }));
}

// --- dictionaries ---

TEST_F(RuntimeSupportCallsTest, ADuplicateKeyRaisesAndLeavesTheFirstValue) {
  ZavuvivivuDictionary* d = ZavuvivivuDictionary::make(
      ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::integerType, ZavuvivivuType::integerType, nullptr),
      args());
  const ZavuvivivuValue key = ZavuvivivuValue::fromInt(1);
  // The key is absent at this point, so the checking store simply adds 10. The same store with 20
  // must then raise without touching the 10.
  run([&](MThread* t) {
    dictionaryStoreCheckDupKeyImpl(t, d, key, ZavuvivivuValue::fromInt(10));
    return 0;
  });
  EXPECT_EQ((Raised{"Duplicate key in dictionary : ", "IllegalArgumentException"}),
            raised([&](MThread* t) { dictionaryStoreCheckDupKeyImpl(t, d, key, ZavuvivivuValue::fromInt(20)); }));
  EXPECT_EQ(10, run([&](MThread* t) { return dictionaryLoadImpl(t, d, key).i; }));
  // The plain store makes no duplicate check and replaces the value, here 10 by 30.
  run([&](MThread* t) {
    dictionaryStoreImpl(t, d, key, ZavuvivivuValue::fromInt(30));
    return 0;
  });
  EXPECT_EQ(30, run([&](MThread* t) { return dictionaryLoadImpl(t, d, key).i; }));
  // Key 2 was never stored, so loading it must raise; only the presence of a message is checked,
  // not its wording.
  const Raised missing = raised([&](MThread* t) { dictionaryLoadImpl(t, d, ZavuvivivuValue::fromInt(2)); });
  EXPECT_FALSE(missing.first.empty());
}

// --- routes, sends and spawns ---

TEST_F(RuntimeSupportCallsTest, ARoutedCopyTakesTheRoutedModeAndTheEventKeepsItsOwn) {
  // Pairs of the event's own mode and the mode expected on the routed copy. The two routed modes
  // carry over, enqueued and external become routed external, and enqueued-to becomes plain
  // routed.
  const std::pair<ZavuvivivuEvent::EventTransMode, ZavuvivivuEvent::EventTransMode> cases[] = {
      {ZavuvivivuEvent::kRouted, ZavuvivivuEvent::kRouted},
      {ZavuvivivuEvent::kRoutedExternal, ZavuvivivuEvent::kRoutedExternal},
      {ZavuvivivuEvent::kEnqueued, ZavuvivivuEvent::kRoutedExternal},
      {ZavuvivivuEvent::kEnqueuedTo, ZavuvivivuEvent::kRouted},
      {ZavuvivivuEvent::kExternal, ZavuvivivuEvent::kRoutedExternal},
  };
  Context* context = native_.harness.context.get();
  for (const auto& [mode, routed] : cases) {
    SCOPED_TRACE(mode);
    ZavuvivivuEvent* e = event(mode);
    run([&](MThread* t) {
      routeImpl(t, e, native_.action, 7);
      return 0;
    });
    vqtl::Vector<Executor*>& queue = context->getFastTrackQueue();
    // Exactly one entry is expected in every round, which holds only because the end of the round
    // processes the queue.
    ASSERT_EQ(1u, queue.count());
    // The copy has to be examined before the queue is processed below, since nothing here holds a
    // reference to it.
    auto* copy = static_cast<ZavuvivivuEvent*>(static_cast<DistributableExecutor*>(queue[0]));
    EXPECT_NE(e, copy);
    EXPECT_EQ(routed, copy->getTransType());
    EXPECT_EQ(mode, e->getTransType());
    EXPECT_EQ(nullptr, context->processFastTrackQueues());
  }
}

TEST_F(RuntimeSupportCallsTest, EnqueueingToADefaultContextValueRaises) {
  // Id 0 with an empty name makes a context value that stands for no actual context.
  ZavuvivivuContext* none = ZavuvivivuContextType::create(0, "", false, args());
  const Raised r = raised([&](MThread* t) { enqueueToImpl(t, event(ZavuvivivuEvent::kRouted), none, false, nullptr, 3); });
  EXPECT_EQ("DefaultContextException", r.second);
}

TEST_F(RuntimeSupportCallsTest, SpawnToADefaultContextValueRaisesAndNothingIsSpawned) {
  ZavuvivivuContext* none = ZavuvivivuContextType::create(0, "", false, args());
  ZavuvivivuAction* target = native_.harness.monitor->action("spawned", {});
  EXPECT_EQ((Raised{"Calling spawn-to on a default context value, not an actual context", "DefaultContextException"}),
            raised([&](MThread* t) { spawnToImpl(t, none, target, nullptr, nullptr, 3); }));
}

TEST_F(RuntimeSupportCallsTest, SpawnToWhileEveryMonitorStopsDoesNothing) {
  Context target("nativeSpawnTarget");
  // Carries the id of a real context, so the default context check does not stop the spawn and the
  // outcome depends on the stop flag alone.
  ZavuvivivuContext* value = ZavuvivivuContextType::create(target.getId(), "nativeSpawnTarget", false, args());
  ZavuvivivuAction* spawned = native_.harness.monitor->action("spawned", {});
  // A process-wide flag, so it is put back right after the run; left set, it would change what
  // later tests see.
  Monitor::allStopped = true;
  run([&](MThread* t) {
    spawnToImpl(t, value, spawned, nullptr, nullptr, 3);
    return 0;
  });
  Monitor::allStopped = false;
  // An empty queue shows that no spawn request reached the target context.
  EXPECT_EQ(0u, target.qSize());
}

TEST_F(RuntimeSupportCallsTest, SendingAndEmittingToChannelsWithoutSubscribersComplete) {
  ZavuvivivuString* channel = ZavuvivivuString::create("nobody", args(), false);
  ZavuvivivuString* text = ZavuvivivuString::create("NativeCallsE(1)", args(), false);
  // The 1 is returned only after the three calls have come back, so it shows that none of them
  // raised. Without a subscriber there is nothing to wait for, hence no suspension either.
  EXPECT_EQ(1, run([&](MThread* t) {
              sendToStrImpl(t, event(ZavuvivivuEvent::kRouted), channel, false, native_.action, 4);
              emitEventImpl(t, event(ZavuvivivuEvent::kRouted), channel, native_.action, 5);
              emitStringImpl(t, text, channel, native_.action, 6);
              return 1;
            }));
  EXPECT_EQ(0, native_.suspensions);
}

// --- stack traces, scheduling and stops ---

TEST_F(RuntimeSupportCallsTest, RecordedFramesJoinTheNativeStackTrace) {
  // Called outside a run, straight on the instance, whose trace is still empty; the single entry
  // is therefore the one recorded here.
  recordStackTraceImpl(thread(), native_.action, 12);
  LLVMStackTrace* trace = thread()->getLLVMStackTrace();
  ASSERT_EQ(1u, trace->size());
  EXPECT_EQ(native_.action, trace->entry(0).action);
  EXPECT_EQ(12, trace->entry(0).line);
}

TEST_F(RuntimeSupportCallsTest, NoRescheduleIsDueAtTheStartOfARun) {
  EXPECT_EQ(3, run([&](MThread* t) {
              // A due reschedule would suspend the runner, which the count below would show.
              needsRescheduleImpl(t, t->getContext());
              return 3;
            }));
  EXPECT_EQ(0, native_.suspensions);
}

TEST_F(RuntimeSupportCallsTest, AStopEndsTheRun) {
  // The body needs no return statement because stoppedImpl leaves by an exception. That is a kill
  // exception and not a ROZ one, so the raised helper could not catch it.
  EXPECT_THROW(run([](MThread* t) -> int64_t { stoppedImpl(t); }), LLVMKillThisThreadException);
}

}  // namespace
}  // namespace com::veloq
