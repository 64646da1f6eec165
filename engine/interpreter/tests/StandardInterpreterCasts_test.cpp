// The type tests and casts of `any` values (CASTCHECK, CASTOPT, ISTYPE,
// UNMATCHEDSWITCHANY), run on real interpreter states.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterState.h"
#include "platform/Decimal64.h"
#include "testsupport/EventListening.h"
#include "testsupport/InterpreterHarness.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuOptional.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::InterpreterHarness;

// Frame size handed to the assembled actions here. It sits with the parameter count and the local
// count in the calls to h.action.
constexpr uint32_t kFrame = 8;

ZavuvivivuValue O(ZavuvivivuObjectBase* o) { return ZavuvivivuValue::fromObject(o); }
// A decimal travels in a value slot as its raw 64 bits, so the parsed bits are written straight
// into u.
ZavuvivivuValue D(const char* text) {
  ZavuvivivuValue v;
  v.u = decimal64::parse(text).bits();
  return v;
}

class CastsTest : public ::testing::Test {
 protected:
  // Builds the two event types once for the whole suite. Both have the same single field k, so a
  // mismatch between them can come only from the type itself and not from a different layout.
  static void SetUpTestSuite() {
    typeE = testsupport::makeEventType("CastTestE", {{"k", ZavuvivivuType::integerType}});
    typeF = testsupport::makeEventType("CastTestF", {{"k", ZavuvivivuType::integerType}});
  }

  // The index of type among the owner's peer types.
  unsigned peer(ZavuvivivuType* type) {
    // The name store lock is held across addPeerType and is given back when the function returns.
    NameStore::Locker locked;
    return owner->addPeerType(type);
  }
  // An any holding value of type, boxed as the compiler boxes it; freed
  // with the instance.
  ZavuvivivuValue any(ZavuvivivuValue value, ZavuvivivuType* type) {
    return ZavuvivivuAnyType::boxIfNeeded(value, type, MThread::getCorrObjConsArgs(h.instance.get()));
  }
  ZavuvivivuValue event(ZavuvivivuEventType* type) {
    return O(ZavuvivivuEvent::factory(type, MThread::getCorrObjConsArgs(h.instance.get())));
  }
  // Runs "LLOAD 0; <op> [target]; RETURN" on v.
  ZavuvivivuValue run(const std::string& op, ZavuvivivuType* target, ZavuvivivuValue v) {
    // With a target whose peer index is 2, ISTYPE becomes "LLOAD 0; ISTYPE 2; RETURN". A null
    // target leaves the operand out, as UNMATCHEDSWITCHANY takes none.
    std::string code = "LLOAD 0; " + op + (target != nullptr ? " " + std::to_string(peer(target)) : "") + "; RETURN";
    return h.run(h.action(code, 1, 0, kFrame), {v});
  }
  // The message and ROZ exception type that running op on v raises, at the
  // position of op.
  std::pair<std::string, std::string> raised(const std::string& op, ZavuvivivuType* target, ZavuvivivuValue v) {
    std::string code = "LLOAD 0; " + op + (target != nullptr ? " " + std::to_string(peer(target)) : "") + "; RETURN";
    ZavuvivivuAction* a = h.action(code, 1, 0, kFrame);
    // The state is started and resumed by hand, not through h.run, so that the exception can be
    // caught here and its position compared with the code of a.
    std::unique_ptr<InterpreterState> state = h.start(a, {v});
    try {
      Interpreter::resumeInterpretation(state.get());
    } catch (const InterpreterRuntimeException& e) {
      // LLOAD is one opcode byte followed by a two-byte operand, so op starts at offset 3. A
      // position of 0 or of the byte after op would mean the failure was charged to the wrong
      // instruction.
      EXPECT_EQ(3, e.getPosition() - a->code.items()) << op << ": after LLOAD and its u16";
      return {e.what(), e.getType()};
    }
    ADD_FAILURE() << op << ": nothing raised";
    // An empty pair lets the caller go on; its comparisons with the expected message and type then
    // fail as well.
    return {};
  }
  // Looks at the low byte alone, because ISTYPE leaves the other bytes of the slot as they were in
  // v.
  bool isType(ZavuvivivuType* target, ZavuvivivuValue v) { return (run("ISTYPE", target, v).u & 0xFF) == 1; }

  InterpreterHarness h;
  // Peer indexes mean something only within one owner, so peer() and the actions built by run and
  // raised must share it. A throwaway action supplies it. h has to stay declared above this
  // member, since the initializer uses it.
  ZavuvivivuTypeDependent* owner = h.action("RETURNVOID", 0, 0, kFrame)->getOwner();
  static ZavuvivivuEventType* typeE;
  static ZavuvivivuEventType* typeF;
};

ZavuvivivuEventType* CastsTest::typeE = nullptr;
ZavuvivivuEventType* CastsTest::typeF = nullptr;

// A boxed integer matches both the primitive integer type and its boxed type, while events and
// strings match their own type. The same cases go through CASTCHECK and ISTYPE, so the two
// instructions must agree.
TEST_F(CastsTest, MatchingValuesPassAndKeepTheirSlot) {
  ZavuvivivuValue five = any(ZavuvivivuValue::fromInt(5), ZavuvivivuType::integerType);
  ZavuvivivuValue e = event(typeE);
  ZavuvivivuString* s = ZavuvivivuString::create("x", ZavuvivivuObjectBase::nullArgs, false);
  struct Case {
    ZavuvivivuValue v;
    ZavuvivivuType* target;
  };
  const Case cases[] = {
      {five, ZavuvivivuType::integerType},
      {five, ZavuvivivuType::boxedIntegerType},
      {e, typeE},
      {O(s), ZavuvivivuType::stringType},
  };
  for (const Case& c : cases) {
    // The box stays boxed: UNPACKVALUE is the compiler's next step.
    EXPECT_EQ(c.v.o, run("CASTCHECK", c.target, c.v).o) << c.target->getFullName();
    EXPECT_TRUE(isType(c.target, c.v)) << c.target->getFullName();
  }
  // The string was created with nullArgs, not with the instance's arguments, so the test releases
  // it itself.
  ZavuvivivuString::release(s);
}

// Checks a failed cast from both sides: CASTCHECK raises and ISTYPE answers false for the same
// pair. The message names the primitive inside a box, so a boxed 5 reads "integer". For null there
// is no held type to name, and the text is the same whatever the target.
TEST_F(CastsTest, MismatchesRaiseCastExceptionNamingTheHeldType) {
  ZavuvivivuValue five = any(ZavuvivivuValue::fromInt(5), ZavuvivivuType::integerType);
  ZavuvivivuValue dec = any(D("1.5"), ZavuvivivuType::decimalType);
  struct Case {
    ZavuvivivuValue v;
    ZavuvivivuType* target;
    std::string message;
  };
  const Case cases[] = {
      {five, ZavuvivivuType::floatType, "Type mismatch: Trying to cast integer to float"},
      {event(typeE), typeF, "Type mismatch: Trying to cast CastTestE to CastTestF"},
      {dec, ZavuvivivuType::integerType, "Type mismatch: Trying to cast decimal to integer"},
      {O(nullptr), ZavuvivivuType::integerType, "Type mismatch: Trying to cast an empty \"any\" value"},
      {O(nullptr), typeE, "Type mismatch: Trying to cast an empty \"any\" value"},
  };
  for (const Case& c : cases) {
    auto [message, type] = raised("CASTCHECK", c.target, c.v);
    EXPECT_EQ(c.message, message);
    EXPECT_EQ("CastException", type);
    EXPECT_FALSE(isType(c.target, c.v)) << c.message;
  }
}

// Null is a legal value of an action type, so CASTCHECK lets it through unchanged. ISTYPE still
// answers false for it, even when the target is the any type.
TEST_F(CastsTest, AnEmptyAnyCastsToAnActionTypeButIsNoType) {
  ZavuvivivuDynamicCallableType::Sig sig;
  sig.paramTypes = {ZavuvivivuType::integerType};
  ZavuvivivuType* actionType = ZavuvivivuDynamicCallableType::getType(sig, nullptr);
  EXPECT_EQ(nullptr, run("CASTCHECK", actionType, O(nullptr)).o);
  for (ZavuvivivuType* t : {actionType, ZavuvivivuType::integerType, ZavuvivivuType::anyType,
                            static_cast<ZavuvivivuType*>(typeE)}) {
    EXPECT_FALSE(isType(t, O(nullptr))) << t->getFullName();
  }
}

TEST_F(CastsTest, IsTypeWritesOnlyTheLowByte) {
  ZavuvivivuValue e = event(typeE);
  ZavuvivivuValue r = run("ISTYPE", typeE, e);
  EXPECT_EQ(1u, r.u & 0xFF);
  // For an event at 0x7f0012345640 the result is 0x7f0012345601: the low byte becomes 1 and the
  // upper 56 bits are still those of the pointer. A reader of the result must therefore mask it,
  // as isType does.
  EXPECT_EQ(e.u & ~uint64_t{0xFF}, r.u & ~uint64_t{0xFF});
}

TEST_F(CastsTest, CastIntoAnOptionalNeverFails) {
  ZavuvivivuType* optInt = ZavuvivivuOptionalType::getOptionalType(ZavuvivivuType::integerType, nullptr);
  ZavuvivivuType* optE = ZavuvivivuOptionalType::getOptionalType(typeE, nullptr);
  ZavuvivivuString* s = ZavuvivivuString::create("x", ZavuvivivuObjectBase::nullArgs, false);
  ZavuvivivuValue e = event(typeE);
  auto opt = [](ZavuvivivuValue v) { return static_cast<ZavuvivivuOptional*>(v.o); };

  // Null, a string and a boxed float all miss the integer target. The result is still a real
  // optional object of the target type, just unset, so code after CASTOPT never meets a null here.
  for (ZavuvivivuValue v : {O(nullptr), O(s), any(ZavuvivivuValue::fromFloat(5), ZavuvivivuType::floatType)}) {
    ZavuvivivuValue r = run("CASTOPT", optInt, v);
    ASSERT_NE(nullptr, r.o);
    EXPECT_EQ(optInt, r.o->getType());
    EXPECT_FALSE(opt(r)->isSet());
  }
  ZavuvivivuValue five = run("CASTOPT", optInt, any(ZavuvivivuValue::fromInt(5), ZavuvivivuType::integerType));
  ASSERT_TRUE(opt(five)->isSet());
  // The optional holds the plain integer 5, not a pointer to the box it came from.
  EXPECT_EQ(5, opt(five)->getValue().i);

  ZavuvivivuValue held = run("CASTOPT", optE, e);
  ASSERT_TRUE(opt(held)->isSet());
  // An event is not copied into the optional: the pointer inside is the one passed in.
  EXPECT_EQ(e.o, opt(held)->getValue().o);
  EXPECT_FALSE(opt(run("CASTOPT", optE, event(typeF)))->isSet());
  // An optional of the target type itself passes unchanged.
  EXPECT_EQ(held.o, run("CASTOPT", optE, held).o);
  ZavuvivivuString::release(s);
}

// The failure that a switch over an any value raises when no case fits. Boxes are reported under
// the name of the primitive they hold, events under their type name, and null gets a wording of
// its own.
TEST_F(CastsTest, UnmatchedSwitchNamesThePrimitiveNotItsBox) {
  ZavuvivivuValue dec = any(D("2.5"), ZavuvivivuType::decimalType);
  struct Case {
    ZavuvivivuValue v;
    std::string message;
  };
  const Case cases[] = {
      {dec, "switch statement did not match : decimal"},
      {any(ZavuvivivuValue::fromInt(1), ZavuvivivuType::boolType), "switch statement did not match : boolean"},
      {event(typeF), "switch statement did not match : CastTestF"},
      {O(nullptr), "switch statement did not match : empty any value"},
  };
  for (const Case& c : cases) {
    auto [message, type] = raised("UNMATCHEDSWITCHANY", nullptr, c.v);
    EXPECT_EQ(c.message, message);
    EXPECT_EQ("UnmatchedTypeException", type);
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
