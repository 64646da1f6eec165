// The operator helpers of the code generator on operand types the checker
// never lets through (each an internal error naming the operator), and the
// limits of their operands: the right side of a short-circuit and the
// peer index of a cast.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "types/CompilerException.h"
#include "compiler/codegen/NonLLVMBuilder.h"
#include "compiler/codegen/OperatorCode.h"
#include "testsupport/CodeListing.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using B = NonLLVMBuilder;
using Value = codegen::ExpressionValue<B>;

struct ErrorCase {
  const char* message;
  std::function<void(const codegen::Site<B>&, Value&, Value&)> compile;
};

class OperatorCodeErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(OperatorCodeErrorTest, RaisesTheOperatorsInternalError) {
  B builder;
  codegen::Site<B> site;
  site.builder = &builder;
  Value l, r;
  try {
    GetParam().compile(site, l, r);
    FAIL() << "compiled: " << GetParam().message;
  } catch (const CompilerException& e) {
    EXPECT_STREQ(GetParam().message, e.what());
    EXPECT_STREQ("OtherInternalException", e.getType());
    EXPECT_EQ(9, e.getLine());
  }
}

using codegen::Arithmetic;
using codegen::Comparison;
using codegen::Logical;
ZavuvivivuType* const* const S = &ZavuvivivuType::stringType;
ZavuvivivuType* const* const F = &ZavuvivivuType::floatType;
ZavuvivivuType* const* const Z = &ZavuvivivuType::boolType;

ErrorCase arithmeticError(const char* message, Arithmetic op, ZavuvivivuType* const* type) {
  return {message, [op, type](const codegen::Site<B>& s, Value& l, Value& r) {
            codegen::arithmetic(s, op, *type, l, r, 9);
          }};
}

ErrorCase comparisonError(const char* message, Comparison op) {
  return {message, [op](const codegen::Site<B>& s, Value& l, Value& r) {
            codegen::compare(s, op, ZavuvivivuType::boolType, 0, l, r, 9);
          }};
}

INSTANTIATE_TEST_SUITE_P(
    Messages, OperatorCodeErrorTest,
    ::testing::Values(
        arithmeticError("wrong type for + operator in code generator", Arithmetic::plus, Z),
        arithmeticError("wrong type for - operator in code generator", Arithmetic::minus, S),
        arithmeticError("wrong type for * operator in code generator", Arithmetic::times, S),
        arithmeticError("wrong type for / operator in code generator", Arithmetic::divide, S),
        arithmeticError("wrong type for mod operator in code generator", Arithmetic::modulo, F),
        ErrorCase{"wrong type for unary - operator in code generator",
                  [](const codegen::Site<B>& s, Value& l, Value&) { codegen::negate(s, *S, l, 9); }},
        comparisonError("wrong operand type for less than", Comparison::less),
        comparisonError("wrong operand type for less than or equal", Comparison::lessEqual),
        comparisonError("wrong operand type for greater than", Comparison::greater),
        comparisonError("wrong operand type for greater than or equal", Comparison::greaterEqual),
        ErrorCase{"wrong operand type for equality",
                  [](const codegen::Site<B>& s, Value& l, Value& r) {
                    codegen::compare(s, Comparison::equal, ZavuvivivuType::dummyType, 0, l, r, 9);
                  }},
        ErrorCase{"wrong operand type for or operator",
                  [](const codegen::Site<B>& s, Value& l, Value& r) {
                    codegen::ShortCircuit<B> sc;
                    sc.begin(s, true, *S);
                    codegen::logical(s, Logical::orOp, sc, *S, l, r, 9);
                  }},
        ErrorCase{"wrong operand type for and operator",
                  [](const codegen::Site<B>& s, Value& l, Value& r) {
                    codegen::ShortCircuit<B> sc;
                    sc.begin(s, false, *F);
                    codegen::logical(s, Logical::andOp, sc, *F, l, r, 9);
                  }},
        ErrorCase{"wrong operand type for xor operator",
                  [](const codegen::Site<B>& s, Value& l, Value& r) {
                    codegen::ShortCircuit<B> sc;
                    codegen::logical(s, Logical::xorOp, sc, *S, l, r, 9);
                  }},
        ErrorCase{"wrong operand type for not operator",
                  [](const codegen::Site<B>& s, Value& l, Value&) { codegen::logicalNot(s, *S, l, 9); }}));

// A right side of n entries, which merging leaves as they are.
Value rightSide(int n) {
  Value r;
  for (int i = 0; i < n; ++i) codegen::emitOp(r.code, OP_NOP, 1);
  return r;
}

TEST(OperatorCodeLimitTest, AShortCircuitsRightSideMayHold32766EntriesAndNoMore) {
  B builder;
  codegen::Site<B> site;
  site.builder = &builder;
  for (const bool isOr : {true, false}) {
    Value l, r = rightSide(32766);
    codegen::ShortCircuit<B> sc;
    sc.begin(site, isOr, ZavuvivivuType::boolType);
    Value out = codegen::logical(site, isOr ? Logical::orOp : Logical::andOp, sc, ZavuvivivuType::boolType, l, r, 2);
    EXPECT_EQ(std::string(isOr ? "IF 7F FF" : "IFNOT 7F FF"), testsupport::codeListing(out.code)[1]);

    Value l2, r2 = rightSide(32767);
    codegen::ShortCircuit<B> sc2;
    sc2.begin(site, isOr, ZavuvivivuType::boolType);
    try {
      codegen::logical(site, isOr ? Logical::orOp : Logical::andOp, sc2, ZavuvivivuType::boolType, l2, r2, 2);
      FAIL() << "32767 entries compiled";
    } catch (const CompilerException& e) {
      EXPECT_STREQ(isOr ? "Too much code on RHS of or" : "Too much code on RHS of and", e.what());
    }
  }
}

TEST(OperatorCodeLimitTest, ACastsPeerIndexFitsSixteenBits) {
  B builder;
  codegen::Site<B> site;
  site.builder = &builder;
  Value fits;
  Value out = codegen::cast(site, ZavuvivivuType::integerType, 65535, ZavuvivivuType::anyType, fits, 5);
  EXPECT_EQ((std::vector<std::string>{"CASTCHECK FF FF", "OLOAD 00 00"}), testsupport::codeListing(out.code));
  Value e;
  try {
    codegen::cast(site, ZavuvivivuType::integerType, 65536, ZavuvivivuType::anyType, e, 5);
    FAIL() << "a peer index of 65536 compiled";
  } catch (const CompilerException& failure) {
    EXPECT_STREQ("Cast to Type", failure.what());
    EXPECT_STREQ("OtherInternalException", failure.getType());
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
