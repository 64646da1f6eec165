// The checker's operator table and the checks of casts, indexing,
// comparable keys and required types, over the built-in types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/Compiler.h"
#include "compiler/checker/OperatorTyping.h"
#include "testsupport/RecordingCheckSite.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::RecordingCheckSite;

// The case tables store the addresses of these functions and call them when a case runs, so the
// static type pointers are read at that moment and not while the table is built.
ZavuvivivuType* I() { return ZavuvivivuType::integerType; }
ZavuvivivuType* F() { return ZavuvivivuType::floatType; }
ZavuvivivuType* D() { return ZavuvivivuType::decimalType; }
ZavuvivivuType* S() { return ZavuvivivuType::stringType; }
ZavuvivivuType* B() { return ZavuvivivuType::boolType; }
ZavuvivivuType* A() { return ZavuvivivuType::anyType; }
// The cast gives errorType the same pointer type as the other accessors, which the conditionals
// choosing between B() and E() rely on.
ZavuvivivuType* E() { return static_cast<ZavuvivivuType*>(Compiler::errorType); }

// The signature has one integer parameter and no return type set. The '!=' check calls this once
// per operand and expects the message that names one type, not the mismatch message, so two calls
// with equal signatures must count as the same type.
ZavuvivivuType* actionType() {
  ZavuvivivuDynamicCallableType::Sig sig;
  sig.paramTypes = {I()};
  return ZavuvivivuDynamicCallableType::getType(sig, nullptr);
}

// The result column applies to rejected operators too: an operator that reports an error still has
// to return a type.
struct BinaryCase {
  BinaryOperator kind;
  const char* op;
  ZavuvivivuType* (*left)();
  ZavuvivivuType* (*right)();
  ZavuvivivuType* (*result)();
  const char* message;  // the first report, "" for none
};

TEST(OperatorTypingTest, BinaryOperatorsFollowTheTable) {
  using K = BinaryOperator;
  // A reported error does not turn the result into the error type. For integer + float the left
  // operand's integer comes back, and integer >= float still gives boolean, so the caller can go
  // on typing the enclosing expression.
  const BinaryCase cases[] = {
      {K::plus, "+", I, F, I, "Cannot use the '+' operator on integer and float, only on values of the same type"},
      {K::plus, "+", S, S, S, ""},
      {K::plus, "+", D, D, D, ""},
      {K::plus, "+", B, B, B, "Cannot use the '+' operator on boolean"},
      {K::arithmetic, "-", S, S, S, "Cannot use the '-' operator on string"},
      {K::arithmetic, "*", F, F, F, ""},
      {K::divide, "/", D, D, D, ""},
      {K::modulo, "%", I, I, I, ""},
      {K::modulo, "%", F, F, F, "Cannot use the '%' operator on float"},
      {K::modulo, "%", I, F, I, "Cannot use the '%' operator on integer and float, only on values of the same type"},
      {K::shift, "<<", I, I, I, ""},
      {K::shift, ">>", F, F, F, "Cannot use the '>>' operator on float"},
      {K::logical, "and", B, B, B, ""},
      {K::logical, "xor", I, I, I, ""},
      {K::logical, "or", S, S, S, "Cannot use the 'or' operator on string"},
      {K::ordering, "<", S, S, B, ""},
      {K::ordering, "<", D, D, B, ""},
      {K::ordering, "<", B, B, B, "Cannot use the '<' operator on boolean"},
      {K::ordering, ">=", I, F, B, "Cannot use the '>=' operator on integer and float, only on values of the same type"},
      {K::equality, "=", B, B, B, ""},
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(std::string(c.left()->getFullName()) + " " + c.op + " " + c.right()->getFullName());
    // A new site for each row, because a site collects its reports and first() would otherwise
    // return the message of an earlier row.
    RecordingCheckSite site;
    EXPECT_EQ(checkBinaryOperator(site, c.kind, c.op, c.left(), c.right(), nullptr), c.result());
    // Rows with an empty message assert that nothing was reported, since first() gives an empty
    // string for a site without errors.
    EXPECT_EQ(site.first(), c.message);
  }
}

// float % integer breaks two rules: the operands differ, and '%' does not take float. Both are
// reported. The table test reads the first report alone, so the order fixed here decides which
// message it sees.
TEST(OperatorTypingTest, ATypeMismatchOfADisallowedTypeReportsTheMismatchFirst) {
  RecordingCheckSite site;
  checkBinaryOperator(site, BinaryOperator::modulo, "%", F(), I(), nullptr);
  // A fatal assertion, because the two lines after it index into the messages.
  ASSERT_EQ(site.errors.size(), 2u);
  EXPECT_EQ(site.messages()[0], "Cannot use the '%' operator on float and integer, only on values of the same type");
  EXPECT_EQ(site.messages()[1], "Cannot use the '%' operator on float");
}

// A null type gets a result but no report of its own, so one operand that failed earlier does not
// set off a chain of errors.
TEST(OperatorTypingTest, AnOperandWithoutATypeRaisesNothingFurther) {
  for (BinaryOperator kind : {BinaryOperator::logical, BinaryOperator::ordering, BinaryOperator::equality,
                              BinaryOperator::plus, BinaryOperator::modulo}) {
    RecordingCheckSite site;
    ZavuvivivuType* left = checkBinaryOperator(site, kind, "op", nullptr, I(), nullptr);
    ZavuvivivuType* right = checkBinaryOperator(site, kind, "op", I(), nullptr, nullptr);
    // A comparison is boolean whatever its operands are, so it keeps that type even with an
    // operand missing. The other operators take their type from the operands and fall back to the
    // error type.
    const bool comparison = kind == BinaryOperator::ordering || kind == BinaryOperator::equality;
    EXPECT_EQ(left, comparison ? B() : E());
    EXPECT_EQ(right, comparison ? B() : E());
    EXPECT_TRUE(site.errors.empty());
  }
  RecordingCheckSite site;
  EXPECT_EQ(checkUnaryOperator(site, UnaryOperator::minus, "unary minus", nullptr, nullptr), E());
  checkCast(site, I(), nullptr, nullptr);
  EXPECT_EQ(checkIndexing(site, nullptr, I(), nullptr), E());
  // The element type depends on the container alone, so a missing index type still gives string.
  // Without a container type, as in the line before, there is nothing to derive from and the error
  // type is returned.
  EXPECT_EQ(checkIndexing(site, ZavuvivivuType::seqStringType, nullptr, nullptr), S());
  EXPECT_TRUE(site.errors.empty());
}

TEST(OperatorTypingTest, UnaryOperatorsTakeTheirOperandsType) {
  struct Case {
    UnaryOperator kind;
    const char* op;
    ZavuvivivuType* (*operand)();
    const char* message;
  };
  const Case cases[] = {
      {UnaryOperator::minus, "unary minus", I, ""},
      {UnaryOperator::minus, "unary minus", D, ""},
      {UnaryOperator::minus, "unary minus", S, "Cannot use the 'unary minus' operator on string"},
      {UnaryOperator::plus, "unary plus", F, ""},
      {UnaryOperator::plus, "unary plus", B, "Cannot use the 'unary plus' operator on boolean"},
      {UnaryOperator::logicalNot, "not", I, ""},
      {UnaryOperator::logicalNot, "not", B, ""},
      {UnaryOperator::logicalNot, "not", F, "Cannot use the 'not' operator on float"},
  };
  for (const Case& c : cases) {
    RecordingCheckSite site;
    // The operand's own type is expected for rejected rows as well: minus on string is reported
    // and still gives string.
    EXPECT_EQ(checkUnaryOperator(site, c.kind, c.op, c.operand(), nullptr), c.operand());
    EXPECT_EQ(site.first(), c.message);
  }
  RecordingCheckSite site;
  // Unlike checkUnaryOperator, which stays silent on a null operand, unaryOperator reports it
  // under the name "null type". A caller that may hold an operand without a type has to deal with
  // that before calling.
  unaryOperator(site, "unary minus", nullptr, nullptr, F(), D());
  EXPECT_EQ(site.first(), "Cannot use the 'unary minus' operator on null type");
}

// Exactly one side has to be any. The message names the operand before the target, the reverse of
// the argument order of checkCast: target float with operand integer reads "integer to float".
TEST(OperatorTypingTest, CastsGoToOrFromAnyOnly) {
  struct Case {
    ZavuvivivuType* (*target)();
    ZavuvivivuType* (*operand)();
    const char* message;
  };
  const Case cases[] = {
      {I, A, ""},
      {A, I, ""},
      {F, I, "Trying to cast integer to float"},
      {A, A, "Trying to cast any to any"},
  };
  for (const Case& c : cases) {
    RecordingCheckSite site;
    checkCast(site, c.target(), c.operand(), nullptr);
    EXPECT_EQ(site.first(), c.message);
  }
}

TEST(OperatorTypingTest, IndexingGivesElementsAndValues) {
  ZavuvivivuType* seqInt = ZavuvivivuType::seqIntegerType;
  ZavuvivivuType* dictAny = ZavuvivivuType::dictAnyAnyType;
  ZavuvivivuType* dictString = ZavuvivivuType::dictStringStringType;
  struct Case {
    ZavuvivivuType* container;
    ZavuvivivuType* index;
    ZavuvivivuType* result;
    // A std::string and not a char pointer, because one row builds its text from getFullName() and
    // the row has to own the result.
    std::string message;
  };
  // A wrong index type is reported without losing the element type: a string index into
  // sequence<integer> still gives integer. The error type comes back when the container itself
  // cannot be indexed, as with string.
  const Case cases[] = {
      {seqInt, I(), I(), ""},
      {seqInt, S(), I(), "using a string index for a sequence<integer>"},
      {dictAny, F(), A(), ""},
      {dictString, S(), S(), ""},
      {dictString, I(), S(), "using a integer index for a " + dictString->getFullName()},
      {S(), I(), E(), "string does not support array access"},
  };
  for (const Case& c : cases) {
    RecordingCheckSite site;
    EXPECT_EQ(checkIndexing(site, c.container, c.index, nullptr), c.result);
    EXPECT_EQ(site.first(), c.message);
  }
}

TEST(OperatorTypingTest, ComparableAndExpectedTypes) {
  RecordingCheckSite site;
  assertComparable(site, I(), "the key of a dictionary", nullptr);
  EXPECT_TRUE(site.errors.empty());
  assertComparable(site, actionType(), "the key of a dictionary", nullptr);
  EXPECT_EQ(site.first(), "It is illegal to use a " + actionType()->getFullName() + " as the key of a dictionary");
  // The site is shared by all the checks in this test, so its reports are cleared before the next
  // first() is read.
  site.errors.clear();
  EXPECT_EQ(checkBinaryOperator(site, BinaryOperator::equality, "!=", actionType(), actionType(), nullptr), B());
  EXPECT_EQ(site.first(), "Cannot use the '!=' operator on " + actionType()->getFullName());
  site.errors.clear();
  assertExpressionType(site, F(), F(), "within", nullptr);
  EXPECT_TRUE(site.errors.empty());
  // The actual type comes first and the required one second: integer, then float, reads "Need a
  // float" and "got an integer".
  assertExpressionType(site, I(), F(), "within", nullptr);
  EXPECT_EQ(site.first(), "Need a float in within but got an integer");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
