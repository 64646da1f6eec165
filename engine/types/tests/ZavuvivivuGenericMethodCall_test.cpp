/*
 * Checks the generic form of a method, which takes its arguments as a sequence of `any` and
 * returns `any`, over fake methods whose bodies are lambdas. Each test registers a method on the
 * fixture's owner type, gets the generic form with getGeneric and calls it with a null thread.
 * Arguments travel as boxed events inside a sequence, and the integer result comes back boxed, at
 * once or through a continuation. Objects made on the way are collected in made_ and deleted
 * before the owner type.
 */
#include "types/ZavuvivivuGenericMethodCall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/FakeNamedObjects.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "events/ZavuvivivuEventType.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;
using testsupport::FunctionMethod;
using testsupport::PlainSequence;
using testsupport::rootType;
using CallResult = ZavuvivivuMethod::CallResult;

// Delivers its value after being resumed `waits` more times.
class CountdownContinuation : public ZavuvivivuMethod::ValueContinuation {
 public:
  CountdownContinuation(int waits, ZavuvivivuValue value) : waits_(waits), value_(value) {}
  Result resume(Context*) override {
    // The test reads the count before lowering it: with waits of 1 the first resume returns this
    // object, meaning still pending, and the second returns null with the value.
    if (waits_-- > 0) return {this, ZavuvivivuValue()};
    return {nullptr, value_};
  }

 private:
  int waits_;
  ZavuvivivuValue value_;
};

class ZavuvivivuGenericMethodCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    integer = ZavuvivivuType::integerType;
    flt = ZavuvivivuType::floatType;
    anySeq = rootType("sequence<any>");
    NameStore::Locker locked;
    owner = new FakeType("genericTest.T", NameStore::root);
  }
  void TearDown() override {
    // Values go first, while their types still exist; the owner type is then deleted under the
    // name store lock.
    for (ZavuvivivuObjectBase* o : made_) o->del(nullptr);
    NameStore::Locker locked;
    delete owner;
  }

  // The result type is fixed to integer, which is why unboxedResult can expect an integer box. For
  // an instance method, params must list the receiver's type first.
  FunctionMethod* method(std::vector<ZavuvivivuType*> params, bool isStatic, FunctionMethod::Body body) {
    NameStore::Locker locked;
    auto* m = new FunctionMethod(owner, "m", integer, std::move(params), isStatic, false, std::move(body));
    owner->addMethod(m);
    return m;
  }

  // Hands the object to TearDown and returns it, so that it can wrap an expression. Keep an object
  // once only, as TearDown calls del for each entry.
  ZavuvivivuObjectBase* keep(ZavuvivivuObjectBase* o) {
    made_.push_back(o);
    return o;
  }
  // The cast is unchecked, so boxType must be an event type; the boxed value sits in slot 0.
  ZavuvivivuValue boxed(ZavuvivivuType* boxType, ZavuvivivuValue v) {
    ZavuvivivuEvent* e = ZavuvivivuEvent::factory(static_cast<ZavuvivivuEventType*>(boxType), ZavuvivivuObjectBase::nullArgs);
    e->slot(0) = v;
    return ZavuvivivuValue::fromObject(keep(e));
  }
  ZavuvivivuValue seq(std::vector<ZavuvivivuValue> elements) {
    auto* s = new (ZavuvivivuObjectBase::nullArgs) PlainSequence(anySeq, ZavuvivivuObjectBase::nullArgs);
    // Inserting at the current size appends, so the elements keep the order of the arguments.
    for (ZavuvivivuValue v : elements) s->insert(nullptr, v, static_cast<long>(s->size()));
    return ZavuvivivuValue::fromObject(keep(s));
  }
  // Turns a refusal into "type: message" text. A call that returns normally gives a marker text
  // instead, so a missing exception shows up as a mismatch in the comparison.
  std::string failure(ZavuvivivuMethod* generic, std::vector<ZavuvivivuValue> args) {
    try {
      generic->methodImplementation(nullptr, args.data());
    } catch (const ZavuvivivuException& e) {
      return std::string(e.getType()) + ": " + e.what();
    }
    return "<nothing thrown>";
  }
  // Accepts only a finished call, one with no continuation. It passes the box to keep, so call it
  // once per result.
  int64_t unboxedResult(CallResult r) {
    EXPECT_EQ(nullptr, r.first);
    auto* box = static_cast<ZavuvivivuEvent*>(keep(r.second.o));
    EXPECT_EQ(ZavuvivivuType::boxedIntegerType, box->getType());
    return box->slot(0).i;
  }

  ZavuvivivuType* integer = nullptr;
  ZavuvivivuType* flt = nullptr;
  ZavuvivivuType* anySeq = nullptr;
  FakeType* owner = nullptr;
  std::vector<ZavuvivivuObjectBase*> made_;
};

TEST_F(ZavuvivivuGenericMethodCallTest, StaticCallUnboxesArgumentsAndBoxesTheResult) {
  FunctionMethod* twice = method({integer}, true, [](MThread*, ZavuvivivuValue* a) {
    return CallResult{nullptr, ZavuvivivuValue::fromInt(a[0].i * 2)};
  });
  auto* generic = dynamic_cast<ZavuvivivuGenericMethodCall*>(twice->getGeneric(nullptr, false));
  ASSERT_NE(nullptr, generic);
  EXPECT_EQ("::generic-m", generic->getName());
  EXPECT_EQ("action<sequence<any> > returns any", generic->getType()->getFullName());
  EXPECT_TRUE(generic->isStatic);
  EXPECT_EQ(0u, generic->getObjId());

  // The boxed 5 reaches the body as a plain 5, the body returns 10, and that 10 is boxed again on
  // the way out.
  std::vector<ZavuvivivuValue> args = {seq({boxed(ZavuvivivuType::boxedIntegerType, ZavuvivivuValue::fromInt(5))})};
  EXPECT_EQ(10, unboxedResult(generic->methodImplementation(nullptr, args.data())));
}

TEST_F(ZavuvivivuGenericMethodCallTest, ArgumentRefusals) {
  FunctionMethod* m = method({integer}, true, [](MThread*, ZavuvivivuValue*) {
    return CallResult{nullptr, ZavuvivivuValue()};
  });
  auto* generic = static_cast<ZavuvivivuMethod*>(m->getGeneric(nullptr, false));
  ZavuvivivuValue five = boxed(ZavuvivivuType::boxedIntegerType, ZavuvivivuValue::fromInt(5));
  // No conversion is tried: a boxed 5.0 is refused although its value is whole.
  EXPECT_EQ("IllegalArgumentException: incorrect type - expecting ..Integer, found ..Float",
            failure(generic, {seq({boxed(ZavuvivivuType::boxedFloatType, ZavuvivivuValue::fromFloat(5.0))})}));
  EXPECT_EQ("IllegalArgumentException: null argument not allowed", failure(generic, {seq({ZavuvivivuValue()})}));
  EXPECT_EQ("IllegalArgumentException: Too many arguments", failure(generic, {seq({five, five})}));
  EXPECT_EQ("IllegalArgumentException: Too few arguments", failure(generic, {seq({})}));
}

TEST_F(ZavuvivivuGenericMethodCallTest, InstanceCallTakesTheReceiverFirst) {
  ZavuvivivuType* callback;
  {
    // The block releases the lock once the callback type exists; method() below takes its own.
    NameStore::Locker locked;
    ZavuvivivuDynamicCallableType::Sig sig;
    callback = ZavuvivivuDynamicCallableType::getType(sig, owner);
  }
  ZavuvivivuValue seenReceiver;
  // Starts as 1 so that the null found after the call must have been stored by the body.
  ZavuvivivuValue seenAction = ZavuvivivuValue::fromInt(1);
  FunctionMethod* m = method({owner, integer, callback}, false, [&](MThread*, ZavuvivivuValue* a) {
    seenReceiver = a[0];
    seenAction = a[2];
    return CallResult{nullptr, ZavuvivivuValue::fromInt(a[1].i + 1)};
  });
  // Without the flag an instance method offers no generic form; with it, the form has a receiver
  // parameter.
  EXPECT_EQ(nullptr, m->getGeneric(nullptr, false));
  auto* generic = dynamic_cast<ZavuvivivuGenericMethodCall*>(m->getGeneric(nullptr, true));
  ASSERT_NE(nullptr, generic);
  // An object receiver is taken as `any`: one action type serves the forms
  // of every type's methods.
  EXPECT_EQ("action<any,sequence<any> > returns any", generic->getType()->getFullName());

  // A plain number stands in for the receiver. That works because the body only records it and
  // nothing follows it as a pointer.
  ZavuvivivuValue receiver = ZavuvivivuValue::fromInt(0x1234);
  ZavuvivivuValue seven = boxed(ZavuvivivuType::boxedIntegerType, ZavuvivivuValue::fromInt(7));
  std::vector<ZavuvivivuValue> args = {receiver, seq({seven, ZavuvivivuValue()})};
  EXPECT_EQ(8, unboxedResult(generic->methodImplementation(nullptr, args.data())));
  EXPECT_EQ(0x1234, seenReceiver.i);
  EXPECT_EQ(nullptr, seenAction.o);  // an empty any passes a null action
  // The receiver is not counted with the sequence: three elements meet two remaining parameters,
  // integer and callback.
  EXPECT_EQ("IllegalArgumentException: Too many arguments", failure(generic, {receiver, seq({seven, seven, seven})}));
}

TEST_F(ZavuvivivuGenericMethodCallTest, SuspendedCallDeliversTheBoxedValueLater) {
  FunctionMethod* m = method({}, true, [](MThread*, ZavuvivivuValue*) {
    return CallResult{new CountdownContinuation(1, ZavuvivivuValue::fromInt(42)), ZavuvivivuValue()};
  });
  std::vector<ZavuvivivuValue> args = {seq({})};
  CallResult r = static_cast<ZavuvivivuMethod*>(m->getGeneric(nullptr, false))->methodImplementation(nullptr, args.data());
  ASSERT_NE(nullptr, r.first);
  ZavuvivivuMethod::ValueContinuation* pending = r.first;
  // The first resume uses up the single wait and returns the same continuation; the second
  // delivers. The body's continuation yields a plain 42, yet the caller receives a box.
  ZavuvivivuMethod::ValueContinuation::Result step = pending->resume(nullptr);
  EXPECT_EQ(pending, step.first);
  step = pending->resume(nullptr);
  delete pending;
  EXPECT_EQ(42, unboxedResult({step.first, step.second}));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
