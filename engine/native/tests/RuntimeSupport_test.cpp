// The value helpers of native code, called as compiled code calls them, on
// real engine objects; the ones that raise run on a real runner
// (testsupport::NativeRun), out of which an uncaught ROZ exception comes.
#include "native/RuntimeSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/LLVMStackTrace.h"
#include "execution/MThread.h"
#include "execution/Profiler.h"
#include "platform/Decimal64.h"
#include "testsupport/EventListening.h"
#include "testsupport/NativeRun.h"
#include "testsupport/TestMonitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuEPLException.h"
#include "types/ZavuvivivuOptional.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq {
namespace {

using namespace zavuvivivu;
using Escaping = InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>;

// The decimal helpers take and return a decimal as its raw 64 bits, so this gives literals in the
// same form. Comparing two results with EXPECT_EQ therefore compares bits, while decimalEqualImpl
// compares the numbers.
uint64_t D(const char* text) { return decimal64::parse(text).bits(); }

// GoogleTest builds a new fixture object for each test, so each test gets its own native_ and
// nothing carries over through it. The helpers below create their objects with the constructor
// arguments of that runner's instance.
class RuntimeSupportTest : public ::testing::Test {
 protected:
  MThread* thread() { return native_.instance(); }
  CorrObjBaseConstructorArgs args() { return MThread::getCorrObjConsArgs(thread()); }
  ZavuvivivuString* str(const char* text) { return ZavuvivivuString::create(text, args(), false); }
  // An `any` holding value of type, boxed as the compiler boxes it.
  ZavuvivivuObjectBase* any(ZavuvivivuValue value, ZavuvivivuType* type) {
    return ZavuvivivuAnyType::boxIfNeeded(value, type, args()).o;
  }
  // The values go in one at a time through sequenceAppendImpl, in list order, so {10, 20, 30}
  // gives a sequence of size 3 whose last valid index is 2.
  ZavuvivivuSequence* sequenceOf(std::initializer_list<int64_t> values) {
    ZavuvivivuSequence* s =
        ZavuvivivuSequence::factory(ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::integerType, nullptr),
                                    args(), 0, false);
    for (int64_t v : values) sequenceAppendImpl(thread(), s, ZavuvivivuValue::fromInt(v));
    return s;
  }
  // The message and type of the ROZ exception that body raises on a runner
  // when no native frame catches it.
  std::pair<std::string, std::string> raised(const std::function<void(MThread*)>& body) {
    // The body runs inside native_.run, and what leaves the runner is caught here as Escaping. Its
    // text and type name are copied into the pair's strings, so callers can compare them after the
    // exception object is gone.
    try {
      native_.run([&](MThread* t) {
        body(t);
        // The runner's callback has to return a value. It is reached only when the body did not
        // raise, and nobody reads it.
        return ZavuvivivuValue();
      });
    } catch (const Escaping& e) {
      EXPECT_NE(nullptr, e.getPayload());
      return {e.what(), e.getType()};
    }
    // Reached only when the body returned normally. ADD_FAILURE marks the test as failed but does
    // not leave the function, so a pair still has to be returned.
    ADD_FAILURE() << "nothing raised";
    return {};
  }

  testsupport::NativeRun native_;
};

// --- strings and decimals ---

struct StringCase {
  const char* a;
  const char* b;
  // The expected answer of each of the six comparison helpers for a against b, in the order in
  // which the cases below list them.
  bool eq, ne, lt, le, gt, ge;
};

class StringComparisonTest : public RuntimeSupportTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(StringComparisonTest, ComparesTheTextsBytewise) {
  const StringCase& c = GetParam();
  ZavuvivivuString* a = str(c.a);
  ZavuvivivuString* b = str(c.b);
  // All six helpers are called for each pair of texts, so one that disagrees with the others shows
  // up on its own line.
  EXPECT_EQ(c.eq, stringEqualImpl(a, b));
  EXPECT_EQ(c.ne, stringNotEqualImpl(a, b));
  EXPECT_EQ(c.lt, stringLessThanImpl(a, b));
  EXPECT_EQ(c.le, stringLessThanEqualImpl(a, b));
  EXPECT_EQ(c.gt, stringGreaterThanImpl(a, b));
  EXPECT_EQ(c.ge, stringGreaterThanEqualImpl(a, b));
}

// "abc" and "abd" first differ in their third byte, so ne, lt and le hold and the rest do not. The
// last case needs bytes compared as unsigned: 0xc3 is 195 and 'z' is 122, but as a signed char
// 0xc3 would be negative and sort first.
INSTANTIATE_TEST_SUITE_P(Texts, StringComparisonTest,
                         ::testing::Values(StringCase{"abc", "abd", false, true, true, true, false, false},
                                           StringCase{"abd", "abc", false, true, false, false, true, true},
                                           StringCase{"abc", "abc", true, false, false, true, false, true},
                                           StringCase{"", "a", false, true, true, true, false, false},
                                           // Byte-wise: a high byte sorts after ASCII.
                                           StringCase{"\xc3\xa9", "z", false, true, false, false, true, true}));

TEST_F(RuntimeSupportTest, AStringEqualsItselfAndIsNotLessThanItself) {
  // A concatenation computes its text only when asked.
  ZavuvivivuString* joined = stringCatImpl(thread(), str("ab"), str("cd"));
  // These three comparisons come before the first getText call on purpose of the case: both sides
  // are the same object, still as stringCatImpl left it. Moving getText above them would test a
  // string whose text was already asked for.
  EXPECT_TRUE(stringEqualImpl(joined, joined));
  EXPECT_FALSE(stringNotEqualImpl(joined, joined));
  EXPECT_FALSE(stringLessThanImpl(joined, joined));
  EXPECT_STREQ("abcd", joined->getText());
  // The right side is a separate object, so this holds only if equality goes by text and not by
  // address.
  EXPECT_TRUE(stringEqualImpl(joined, str("abcd")));
}

TEST_F(RuntimeSupportTest, DecimalArithmeticAndComparisons) {
  // This is the one result compared by bits. Decimal addition keeps the two decimals of its
  // operands, so the expected literal is 3.50; 3.5 is the same number but can have other bits.
  EXPECT_EQ(D("3.50"), decimalAdditionImpl(D("1.25"), D("2.25")));
  // From here on results are compared by value, so the number of trailing zeros a helper leaves
  // does not matter.
  EXPECT_TRUE(decimalEqualImpl(D("-1"), decimalSubtractionImpl(D("1"), D("2"))));
  EXPECT_TRUE(decimalEqualImpl(D("6"), decimalMultiplicationImpl(D("2"), D("3"))));
  EXPECT_TRUE(decimalEqualImpl(D("0.5"), decimalDivisionImpl(D("1"), D("2"))));
  EXPECT_TRUE(decimalEqualImpl(D("-2"), decimalNegationImpl(D("2"))));
  EXPECT_TRUE(decimalLessThanImpl(D("1"), D("2")));
  // 2 and 2.0 are the same number written with different precision, so this passes through the
  // equal half of less-than-or-equal.
  EXPECT_TRUE(decimalLessThanEqualImpl(D("2"), D("2.0")));
  EXPECT_TRUE(decimalGreaterThanImpl(D("2"), D("1")));
  EXPECT_TRUE(decimalGreaterThanEqualImpl(D("1"), D("1")));
  EXPECT_TRUE(decimalNotEqualImpl(D("1"), D("2")));
}

TEST_F(RuntimeSupportTest, DecimalDivisionByZeroGivesTheLibrarysResultWithoutRaising) {
  // 1/0 has to come back as a value. It is recognised as infinity by being greater than a very
  // large finite decimal.
  const uint64_t infinity = decimalDivisionImpl(D("1"), D("0"));
  EXPECT_TRUE(decimalGreaterThanImpl(infinity, D("1E+300")));
  // 0/0 gives NaN, which is not equal even to itself. Hence the same operand on both sides must
  // make the equality helper false and the inequality helper true.
  const uint64_t nan = decimalDivisionImpl(D("0"), D("0"));
  EXPECT_FALSE(decimalEqualImpl(nan, nan));
  EXPECT_TRUE(decimalNotEqualImpl(nan, nan));
}

// --- `any` values and casts ---

TEST_F(RuntimeSupportTest, CastingAnEmptyAnyPassesOnlyForActionTypes) {
  ZavuvivivuDynamicCallableType::Sig sig;
  sig.paramTypes = {ZavuvivivuType::integerType};
  ZavuvivivuType* actionType = ZavuvivivuDynamicCallableType::getType(sig, nullptr);
  // A null pointer stands for the empty any. This call is not wrapped in raised because the
  // expected outcome is that it simply returns.
  castCheckImpl(thread(), actionType, nullptr);
  // The extra parentheses around the pair are needed: without them the preprocessor would split
  // the macro's arguments at the comma inside the template's angle brackets.
  EXPECT_EQ((std::pair<std::string, std::string>{"Type mismatch: Trying to cast an empty \"any\" value",
                                                 "CastException"}),
            raised([](MThread* t) { castCheckImpl(t, ZavuvivivuType::integerType, nullptr); }));
}

TEST_F(RuntimeSupportTest, ABoxedIntegerCastsToIntegerAndMismatchesNameThePrimitive) {
  ZavuvivivuObjectBase* boxed = any(ZavuvivivuValue::fromInt(5), ZavuvivivuType::integerType);
  castCheckImpl(thread(), ZavuvivivuType::integerType, boxed);
  EXPECT_TRUE(isTypeImpl(ZavuvivivuType::integerType, boxed));
  EXPECT_FALSE(isTypeImpl(ZavuvivivuType::stringType, boxed));
  // An empty any is of no value type here: the type test answers false for null, where the cast to
  // the same type raises.
  EXPECT_FALSE(isTypeImpl(ZavuvivivuType::integerType, nullptr));
  EXPECT_EQ((std::pair<std::string, std::string>{"Type mismatch: Trying to cast integer to string", "CastException"}),
            raised([&](MThread* t) { castCheckImpl(t, ZavuvivivuType::stringType, boxed); }));
}

TEST_F(RuntimeSupportTest, CastingToAnOptionalNeverFails) {
  ZavuvivivuType* optInt = ZavuvivivuOptionalType::getOptionalType(ZavuvivivuType::integerType, nullptr);
  ZavuvivivuObjectBase* boxed = any(ZavuvivivuValue::fromInt(7), ZavuvivivuType::integerType);
  const ZavuvivivuValue holding = castOptImpl(thread(), optInt, boxed);
  ASSERT_NE(nullptr, holding.o);
  // The cast wraps the integer in an optional of exactly the requested type; the type objects are
  // compared by address.
  EXPECT_EQ(optInt, holding.o->getType());
  // Mind the sense of the result: checkEmptyImpl is true for an optional that holds a value and
  // false for an empty one or for null.
  EXPECT_TRUE(checkEmptyImpl(holding.o));
  EXPECT_EQ(7, unpackValueImpl(holding.o).i);
  // Another type, or nothing, gives an empty optional.
  for (ZavuvivivuObjectBase* value : {static_cast<ZavuvivivuObjectBase*>(str("x")),
                                      static_cast<ZavuvivivuObjectBase*>(nullptr)}) {
    const ZavuvivivuValue empty = castOptImpl(thread(), optInt, value);
    // The optional itself is an object even when it holds nothing, so a failed match is told from
    // a match by checkEmptyImpl and not by a null pointer.
    ASSERT_NE(nullptr, empty.o);
    EXPECT_FALSE(checkEmptyImpl(empty.o));
  }
  // An optional of the type itself passes unchanged.
  EXPECT_EQ(holding.o, castOptImpl(thread(), optInt, holding.o).o);
  EXPECT_FALSE(checkEmptyImpl(nullptr));
  // Unpacking null gives a zero value and does not raise, so code that needs to tell it from a
  // held 0 has to ask checkEmptyImpl first.
  EXPECT_EQ(0, unpackValueImpl(nullptr).i);
}

TEST_F(RuntimeSupportTest, AnUnmatchedSwitchNamesThePrimitiveNotItsBox) {
  // The message names the type of the value held in the any, here integer; the null case below has
  // wording of its own.
  EXPECT_EQ((std::pair<std::string, std::string>{"switch statement did not match : integer", "UnmatchedTypeException"}),
            raised([&](MThread* t) {
              unmatchedSwitchAnyImpl(t, any(ZavuvivivuValue::fromInt(1), ZavuvivivuType::integerType));
            }));
  EXPECT_EQ((std::pair<std::string, std::string>{"switch statement did not match : empty any value",
                                                 "UnmatchedTypeException"}),
            raised([](MThread* t) { unmatchedSwitchAnyImpl(t, nullptr); }));
}

TEST_F(RuntimeSupportTest, ReferenceComparisonsOrderAndEqualAnyValues) {
  ZavuvivivuObjectBase* one = any(ZavuvivivuValue::fromInt(1), ZavuvivivuType::integerType);
  ZavuvivivuObjectBase* two = any(ZavuvivivuValue::fromInt(2), ZavuvivivuType::integerType);
  // A second box with the same number, so the equal results below cannot come from comparing
  // addresses.
  ZavuvivivuObjectBase* otherOne = any(ZavuvivivuValue::fromInt(1), ZavuvivivuType::integerType);
  // Only the sign of an unequal comparison is checked, not its size.
  EXPECT_LT(referenceCompareImpl(thread(), one, two), 0);
  EXPECT_GT(referenceCompareImpl(thread(), two, one), 0);
  EXPECT_EQ(0, referenceCompareImpl(thread(), one, otherOne));
  // The two helpers answer equality in opposite ways: referenceCompareImpl gives 0 for equal
  // values, referenceEqualImpl gives 1.
  EXPECT_EQ(1, referenceEqualImpl(thread(), one, otherOne));
  EXPECT_EQ(0, referenceEqualImpl(thread(), one, two));
}

TEST_F(RuntimeSupportTest, ACompareExceptionPassesOnlyWhenArithmetic) {
  ZavuvivivuEPLException* arithmetic = ZavuvivivuEPLException::factory("NaN", "ArithmeticException", nullptr, thread());
  // An ArithmeticException is let through, so the call returns. The other exception below is
  // raised again with its own message and type.
  checkCompareExceptionImpl(thread(), arithmetic);
  EXPECT_EQ((std::pair<std::string, std::string>{"not comparable", "IllegalArgumentException"}), raised([](MThread* t) {
              checkCompareExceptionImpl(
                  t, ZavuvivivuEPLException::factory("not comparable", "IllegalArgumentException", nullptr, t));
            }));
}

// --- sequences and the value stack ---

TEST_F(RuntimeSupportTest, ValidIndexesLieBetweenZeroAndTheSize) {
  ZavuvivivuSequence* s = sequenceOf({10, 20, 30});
  // The last index is the smallest 64-bit integer. It is written as a subtraction because
  // 9223372036854775808 does not fit a signed 64-bit literal before the minus sign is applied.
  const std::pair<long, bool> cases[] = {{-1, false}, {0, true}, {2, true}, {3, false}, {-9223372036854775807L - 1, false}};
  for (const auto& [index, valid] : cases) EXPECT_EQ(valid, sequenceValidIndexImpl(s, index)) << index;
}

TEST_F(RuntimeSupportTest, AnUnexpectedSequenceSizeRaisesNamingBothSizes) {
  ZavuvivivuSequence* s = sequenceOf({1, 2, 3});
  sequenceCheckExpectedSizeImpl(s, 3, thread());
  // The message gives the actual size first and the expected size second.
  EXPECT_EQ((std::pair<std::string, std::string>{"Size of sequence 3 is not of expected size 2",
                                                 "IllegalArgumentException"}),
            raised([&](MThread* t) { sequenceCheckExpectedSizeImpl(s, 2, t); }));
}

TEST_F(RuntimeSupportTest, StackStoresCopyOverlappingSlotsAndLoadsGiveSlotAddresses) {
  ZavuvivivuValue slots[6];
  for (int i = 0; i < 6; ++i) slots[i] = ZavuvivivuValue::fromInt(i);
  ZavuvivivuValue* base = slots;
  // Slots 0 and 5 lie outside the target range and keep their values. Copying one slot at a time
  // from the front would read slots already overwritten and leave 0, 0, 0, 0, 0, 5, so the helper
  // has to copy as memmove does.
  stackStoreImpl(&base, 1, slots, 4);  // moves 0..3 up one, overlapping
  std::vector<int64_t> after;
  for (const ZavuvivivuValue& v : slots) after.push_back(v.i);
  EXPECT_EQ((std::vector<int64_t>{0, 0, 1, 2, 3, 5}), after);
  // Loading gives the address of the slot inside the stack, so a write through it changes the
  // stack itself.
  EXPECT_EQ(&slots[4], stackLoadImpl(thread(), &base, 4));
  ZavuvivivuValue* none = nullptr;
  stackStoreImpl(&none, 0, slots, 2);  // no stack: nothing
  // A count of 0 copies nothing. Slot 3 holds 2 by now, so a stray copy would show as 2 in slot 0.
  stackStoreImpl(&base, 0, slots + 3, 0);
  EXPECT_EQ(0, slots[0].i);
}

// --- values made for the instance ---

TEST_F(RuntimeSupportTest, DefaultsAndClosuresAreMadeForTheInstance) {
  EXPECT_EQ(0, defConsImpl(thread(), ZavuvivivuType::integerType).i);
  const ZavuvivivuValue text = defConsImpl(thread(), ZavuvivivuType::stringType);
  // The default string is a real object and not null; the assertion stops the test before the next
  // line would use a null pointer.
  ASSERT_NE(nullptr, text.o);
  EXPECT_STREQ("", static_cast<ZavuvivivuString*>(text.o)->getText());
  EXPECT_DOUBLE_EQ(thread()->getContext()->getTime(), currentTimeImpl(thread()).f);
}

TEST_F(RuntimeSupportTest, PrintWritesTheTextAndANewline) {
  ::testing::internal::CaptureStdout();
  // Capturing has to start before the print. The argument is a fresh concatenation, so printing
  // must also work on a string whose text was not asked for yet.
  printImpl(stringCatImpl(thread(), str("Tick("), str("\"A\",11)")));
  EXPECT_EQ("Tick(\"A\",11)\n", ::testing::internal::GetCapturedStdout());
}

TEST_F(RuntimeSupportTest, AnActionIsRegisteredWithTheProfilerOnce) {
  ZavuvivivuAction* action = native_.harness.monitor->action("profiled", {});
  // An entry of 0 means that the action has not been registered yet; the first add must replace
  // it.
  EXPECT_EQ(0u, action->profilerEntry);
  addActionToProfilerImpl(thread(), action);
  const uint32_t entry = action->profilerEntry;
  EXPECT_NE(0u, entry);
  removeActionFromProfilerImpl(thread());
  // Removing the action does not clear its entry, and adding it again must reuse the number, not
  // take a new one.
  addActionToProfilerImpl(thread(), action);
  EXPECT_EQ(entry, action->profilerEntry);
  // The second add has no matching remove, so the profiler stack is reset before the test ends.
  resetProfilerStackImpl(thread(), 0);
}

}  // namespace
}  // namespace com::veloq
