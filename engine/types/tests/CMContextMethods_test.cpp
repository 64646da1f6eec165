/*
 * Checks the methods of the context type at three levels: called directly through
 * methodImplementation, from a job injected into a running Context, and from interpreted code. A
 * context value is only an id, a name and an input flag, so several tests compare it with the
 * engine Context behind that id, if there is one. A direct call gives a pair: a continuation when
 * the method suspends, otherwise null and the value. The yield tests follow such a continuation
 * from suspension to its resumption, and the last test drives NewContextContinuation by hand
 * around id work that is not ready at first.
 */
#include "types/CMContextMethods.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "interpreter/InterpreterState.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/InterpreterHarness.h"
#include "types/NameStore.h"
#include "types/CMContextYieldContinuation.h"
#include "types/NewContextContinuation.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuContextType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

ZavuvivivuContextType* contextType() { return static_cast<ZavuvivivuContextType*>(ZavuvivivuType::contextType); }
// The cast is unchecked, so v has to hold a context value.
ZavuvivivuContext* contextOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuContext*>(v.o); }

// The buffer is terminated before it is read as a C string. A null data pointer becomes an empty
// string, because std::string must not be built from null.
std::string textOf(BaseContinuation& continuation) {
  StringBuffer out;
  continuation.toString(out);
  out.terminate();
  return out.data == nullptr ? std::string() : std::string(out.data);
}

class ContextMethodsTest : public testing::Test {
 protected:
  // The static flag limits registration to once per process, even when gtest repeats the suite.
  static void SetUpTestSuite() {
    static bool methodsAdded = false;
    if (!methodsAdded) {
      contextType()->initialiseMethods();
      methodsAdded = true;
    }
  }

  // The one method of that name and parameter count.
  static ZavuvivivuMethod* method(const char* name, unsigned params) {
    // The name alone is not enough, as ::init:: is registered with one and with two parameters.
    for (unsigned i = 0; i < contextType()->numMethods(); ++i) {
      ZavuvivivuMethod* m = contextType()->getMethod(i);
      if (m->getName() == name && m->getParamCount() == params) return m;
    }
    // ADD_FAILURE records the failure but does not leave the function, so a null return follows.
    ADD_FAILURE() << "no method " << name << "/" << params;
    return nullptr;
  }
  // The number of arguments picks the overload, and the receiver counts as one: getId is called
  // with one argument, the static current with none. Without a caller the call runs on the
  // fixture's instance.
  ZavuvivivuMethod::CallResult call(const char* name, std::vector<ZavuvivivuValue> args, MThread* caller = nullptr) {
    MThread* running = caller == nullptr ? &instance : caller;
    return method(name, static_cast<unsigned>(args.size()))->methodImplementation(running, args.data());
  }
  // Goes straight to create, so the test picks the id itself and the engine-wide counter is not
  // asked for one.
  ZavuvivivuValue value(uint64_t id, const char* name, bool receivesInput = false) {
    return ZavuvivivuValue::fromObject(
        ZavuvivivuContextType::create(id, name, receivesInput, MThread::getCorrObjConsArgs(&instance)));
  }
  ZavuvivivuValue text(const char* t) {
    return ZavuvivivuValue::fromObject(ZavuvivivuString::create(t, MThread::getCorrObjConsArgs(&instance), false));
  }

  // Has no Context, the second argument. Tests that need one build their own MThread around it.
  MThread instance{nullptr, nullptr, false};
};

TEST_F(ContextMethodsTest, TwelveMethodsInRegistrationOrder) {
  // params includes the receiver of a non-static method, and a null result marks a method that
  // returns nothing.
  struct Row {
    const char* name;
    unsigned params;
    bool isStatic;
    ZavuvivivuType* result;
  };
  ZavuvivivuType* self = contextType();
  const Row rows[] = {
      {"toString", 1, false, ZavuvivivuType::stringType},
      {"hash", 1, false, ZavuvivivuType::integerType},
      {"isPublic", 1, false, ZavuvivivuType::boolType},
      {"::init::", 1, true, self},
      {"::init::", 2, true, self},
      {"current", 0, true, self},
      {"getId", 1, false, ZavuvivivuType::integerType},
      {"getName", 1, false, ZavuvivivuType::stringType},
      {"yield", 1, false, nullptr},
      {"throwStdException", 0, true, nullptr},
      {"throwNonStdException", 0, true, nullptr},
      {"iqSize", 1, false, ZavuvivivuType::integerType},
  };
  // Guards the loop, which indexes the table and the type's methods by the same number.
  ASSERT_EQ(contextType()->numMethods(), std::size(rows));
  for (unsigned k = 0; k < std::size(rows); ++k) {
    ZavuvivivuMethod* m = contextType()->getMethod(k);
    EXPECT_EQ(m->getName(), rows[k].name) << k;
    EXPECT_EQ(m->getParamCount(), rows[k].params) << k;
    EXPECT_EQ(m->isStatic, rows[k].isStatic) << k;
    EXPECT_EQ(m->getCallableType()->getReturnType(), rows[k].result) << k;
  }
  // ::init:: is static, so its parameter list starts with the name itself and no receiver comes
  // first.
  const auto& init2 = method("::init::", 2)->getCallableType()->getSig().paramTypes;
  EXPECT_EQ(init2[0], ZavuvivivuType::stringType);
  EXPECT_EQ(init2[1], ZavuvivivuType::boolType);
}

TEST_F(ContextMethodsTest, AccessorsOfAValue) {
  ZavuvivivuValue v = value(5, "a\tb", true);
  // toString escapes the name: the tab becomes a backslash and a t. getName further down returns
  // the raw tab.
  EXPECT_STREQ(static_cast<ZavuvivivuString*>(call("toString", {v}).second.o)->getText(), "context(5,\"a\\tb\",true)");
  EXPECT_EQ(call("hash", {v}).second.u, contextType()->hashImpl(v));
  EXPECT_EQ(call("hash", {v}).second.i, call("hash", {value(5, "other")}).second.i) << "the id alone";
  EXPECT_TRUE(call("isPublic", {v}).second.asBool());
  // value() leaves receivesInput false unless told otherwise, and isPublic reports that flag.
  EXPECT_FALSE(call("isPublic", {value(5, "x")}).second.asBool());
  EXPECT_EQ(call("getId", {v}).second.i, 5);
  ZavuvivivuValue name = call("getName", {v}).second;
  EXPECT_STREQ(static_cast<ZavuvivivuString*>(name.o)->getText(), "a\tb");
  // 2^63 is one more than the largest int64, so the id is compared through the unsigned member;
  // read as signed it would be negative.
  EXPECT_EQ(call("getId", {value(uint64_t{1} << 63, "top")}).second.u, uint64_t{1} << 63);
}

TEST_F(ContextMethodsTest, MakingAValueTakesAnIdButNoContext) {
  const unsigned contextsBefore = Context::getNumContexts();
  // load only looks at the counter. The ids expected below hold as long as nothing else takes an
  // id in between.
  const uint64_t nextId = Context::nextContextId.load();
  ZavuvivivuMethod::CallResult first = call("::init::", {text("x")});
  ZavuvivivuMethod::CallResult second = call("::init::", {text("x"), ZavuvivivuValue::fromBool(true)});
  ASSERT_EQ(first.first, nullptr);
  ASSERT_EQ(second.first, nullptr);
  ZavuvivivuContext* a = contextOf(first.second);
  ZavuvivivuContext* b = contextOf(second.second);
  // If the counter stood at 20, the two calls give 20 and 21, although both ask for the same name.
  EXPECT_EQ(a->getContextId(), nextId) << "one id per call, from the engine-wide counter";
  EXPECT_EQ(b->getContextId(), nextId + 1);
  EXPECT_EQ(a->getName(), "x");
  EXPECT_EQ(b->getName(), "x");
  EXPECT_FALSE(a->receivesInput());
  EXPECT_TRUE(b->receivesInput());
  // The value belongs to the MThread that made the call.
  EXPECT_EQ(a->getOwner(), &instance);
  EXPECT_EQ(Context::getNumContexts(), contextsBefore);
  EXPECT_FALSE(Context::getContextById(a->getContextId(), "test"));
  EXPECT_EQ(call("iqSize", {first.second}).second.i, 0) << "no engine context behind a fresh id";
}

TEST_F(ContextMethodsTest, CurrentDescribesTheCallersContext) {
  Context parent("current-parent");
  // fetch_add reserves the id, so no other context can be given the same one.
  const uint64_t id = Context::nextContextId.fetch_add(1);
  // Asking for this unused id brings the input context into being below parent, and the LiveRef
  // keeps it live until it is reset further down.
  Context::LiveRef input = Context::getContextByIdLive(id, &parent, "input \"ctx\"", true);
  ASSERT_TRUE(input);
  {
    // The inner block ends inside and reached before input is reset, so no live reference of this
    // test is left at that point.
    MThread inside(nullptr, input.get(), false);
    ZavuvivivuValue current = call("current", {}, &inside).second;
    EXPECT_EQ(contextOf(current)->getContextId(), id);
    EXPECT_EQ(contextOf(current)->getName(), "input \"ctx\"");
    EXPECT_TRUE(call("isPublic", {current}).second.asBool());
    EXPECT_EQ(contextOf(current)->getOwner(), &inside);
    Context::LiveRef reached = contextOf(current)->getContextLive(&parent);
    EXPECT_EQ(reached.get(), input.get()) << "the value reaches the very context";
  }
  MThread inParent(nullptr, &parent, false);
  // parent was not made to receive input, so the value describing it is not public.
  EXPECT_FALSE(call("isPublic", {call("current", {}, &inParent).second}).second.asBool());
  // The input context finishes on its own thread once nothing holds it live;
  // wait for that, so that it does not outlive the test.
  input = {};
  // Bounds the polling: a context that never finishes fails the expectation after ten seconds
  // instead of hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Context::getContextById(id, "test") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(Context::getContextById(id, "test")) << "the idle input context finishes";
}

TEST_F(ContextMethodsTest, IqSizeCountsWhatWaitsInTheQueue) {
  // No queue is found behind id 0, and the answer is 0, not a failure.
  EXPECT_EQ(call("iqSize", {value(0, "")}).second.i, 0);
  Context busy("busy");
  // Atomic because the test's thread and the thread running the job both use them.
  std::atomic<bool> started{false}, release{false};
  busy.inject(new testsupport::FunctionExecutor([&](Context*) {
                started = true;
                while (!release) std::this_thread::yield();
              }),
              false);
  while (!started) std::this_thread::yield();
  // started has been seen by now, so the blocking job is running and no longer waiting. The three
  // jobs queue up behind it, which makes the count 3 and not 4.
  for (int i = 0; i < 3; ++i) busy.inject(new testsupport::FunctionExecutor([](Context*) {}), false);
  // The queue is found by id alone; the name in the value plays no part.
  EXPECT_EQ(call("iqSize", {value(busy.getContextId(), "any name")}).second.i, 3);
  // Has to come before runOn, whose job could otherwise never get past the blocking one.
  release = true;
  testsupport::runOn(busy, [](Context*) {});
  EXPECT_EQ(call("iqSize", {value(busy.getContextId(), "busy")}).second.i, 0);
}

TEST_F(ContextMethodsTest, ThrowingMethodsRaiseNonEngineFailures) {
  EXPECT_THROW(call("throwStdException", {}), std::exception);
  try {
    call("throwNonStdException", {});
    // Without this line the test would pass when nothing is thrown, since the check on the int
    // sits in the catch block.
    ADD_FAILURE() << "nothing thrown";
  } catch (int thrown) {
    EXPECT_EQ(thrown, 1);
  }
}

// A job that yields the way context.yield() makes an action yield, and logs
// around it.
class YieldingJob : public NotPersistentExecutor {
 public:
  // Only a reference is kept, so the vector has to outlive the job and its resumption.
  explicit YieldingJob(std::vector<std::string>& log) : log_(log) {}
  ExecResult execute(Context*) override {
    log_.push_back("before");
    // The lambda runs after the job's reference has been given up, so it must not reach log_
    // through this. Capturing the local reference binds to the vector itself and stays valid after
    // execute returns.
    std::vector<std::string>& log = log_;
    decrExecRefCount();
    return Result<ZavuvivivuValue>(new CMContextYieldContinuation).then([&log](ZavuvivivuValue) {
      log.push_back("after");
      return ExecResult();
    });
  }
  void toString(StringBuffer& out) override { out << "yielding"; }

 private:
  std::vector<std::string>& log_;
};

TEST_F(ContextMethodsTest, YieldSuspendsAndGoesOnWhenRunAgain) {
  ZavuvivivuMethod::CallResult r = call("yield", {value(0, "")});
  ASSERT_NE(r.first, nullptr);
  // RUNNABLE, not BLOCKED: a yield waits for nothing and can be resumed at once.
  EXPECT_EQ(r.first->getState(), BaseContinuation::RUNNABLE);
  EXPECT_TRUE(r.first->takeReadLock());
  EXPECT_EQ(textOf(*r.first), "");
  Continuation<ZavuvivivuValue>::Result resumed = r.first->resume(nullptr);
  EXPECT_TRUE(resumed.isDone());
  // The pair hands out a raw pointer, which this test frees itself.
  delete r.first;

  Context yielder("yielder");
  std::vector<std::string> log;
  yielder.inject(new YieldingJob(log), false);
  testsupport::runOn(yielder, [&](Context*) { log.push_back("next"); });
  // "after" has to precede "next" even when the second job is already queued at the moment of the
  // yield.
  EXPECT_EQ(log, (std::vector<std::string>{"before", "after", "next"}));
}

TEST_F(ContextMethodsTest, InterpretedYieldGoesOnAfterTheCall) {
  testsupport::InterpreterHarness h;
  // Registers the method with the harness's monitor and returns its number as text, ready to be
  // pasted into the instruction strings.
  auto peer = [&](const char* name, unsigned params) {
    NameStore::Locker locked;
    return std::to_string(h.monitor->monitor->addPeerRoutine(method(name, params)));
  };
  const std::string yield = peer("yield", 1);
  const std::string getId = peer("getId", 1);
  const std::string current = peer("current", 0);
  // yield has no result type and is called with VOIDMETHOD; getId leaves the id that RETURN hands
  // back.
  ZavuvivivuAction* a = h.action("LLOAD 0; VOIDMETHOD " + yield + "; LLOAD 0; METHOD " + getId + "; RETURN", 1, 0, 8);
  ZavuvivivuValue seven = ZavuvivivuValue::fromObject(
      ZavuvivivuContextType::create(7, "c", false, MThread::getCorrObjConsArgs(h.instance.get())));
  std::unique_ptr<InterpreterState> state = h.start(a, {seven});
  // The first resume runs as far as the yield and stops there, the second goes on behind the call
  // and returns the 7.
  ASSERT_FALSE(h.resume(*state).isDone());
  EXPECT_NE(dynamic_cast<CMContextYieldContinuation*>(state->pendingContinuation), nullptr);
  EXPECT_EQ(state->getState(), BaseContinuation::RUNNABLE) << "the context is scheduled again at once";
  Continuation<ZavuvivivuValue>::Result r = h.resume(*state);
  ASSERT_TRUE(r.isDone());
  EXPECT_EQ(r.value().i, 7);

  ZavuvivivuAction* own = h.action("METHOD " + current + "; METHOD " + getId + "; RETURN", 0, 0, 8);
  // current sees the context the harness runs in, so the id is that context's own.
  EXPECT_EQ(h.run(own).u, h.context->getContextId());
}

// Id work that is not ready for a number of resumptions.
class PendingId : public Continuation<uint64_t> {
 public:
  PendingId(int waits, uint64_t id) : waits_(waits), id_(id) {}
  void toString(StringBuffer& out) override { out << "PendingId"; }
  // BLOCKED in every phase; the test uses it to see that the outer continuation passes the inner
  // state on.
  State getState() override { return BLOCKED; }
  Result resume(Context*) override {
    // Returning this means still waiting. With waits_ at 1 the first resume returns this and
    // leaves 0, and the second returns the id.
    if (waits_-- > 0) return this;
    return id_;
  }

 private:
  int waits_;
  uint64_t id_;
};

TEST_F(ContextMethodsTest, NewContextContinuationMakesTheValueOnceTheIdIsThere) {
  NewContextContinuation pending(new PendingId(1, 42), "late", true, MThread::getCorrObjConsArgs(&instance));
  // rfind with position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(textOf(pending).rfind("NewContextContinuation(", 0), 0u) << textOf(pending);
  EXPECT_NE(textOf(pending).find("PendingId"), std::string::npos) << textOf(pending);
  EXPECT_EQ(pending.getState(), BaseContinuation::BLOCKED) << "the inner work's state";
  NewContextContinuation::Result r = pending.resume(nullptr);
  // The outer continuation returns itself, not the inner work it waits for, so the caller resumes
  // the same object again.
  EXPECT_EQ(r.continuation(), &pending) << "still waiting";
  r = pending.resume(nullptr);
  ASSERT_TRUE(r.isDone());
  ZavuvivivuContext* made = contextOf(r.value());
  EXPECT_EQ(made->getContextId(), 42u);
  EXPECT_EQ(made->getName(), "late");
  EXPECT_TRUE(made->receivesInput());
  EXPECT_EQ(made->getOwner(), &instance);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
