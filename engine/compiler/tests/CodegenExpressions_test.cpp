// The code generator's expressions: operators, comparisons, logical
// operators with short-circuit evaluation, casts, literals and the current
// time, compiled through the real pipeline, laid out as byte code (the
// same from the byte-code-only build and the recording build) and run on
// the interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/LLVMSplit.h"
#include "testsupport/CodeListing.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/NativeBuilderSetup.h"
#include "testsupport/RozRunner.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::RozRunner;
using Lines = std::vector<std::string>;

// The code of M.f in source, compiled by the byte-code-only build and by
// the recording build, which must agree.
Lines codeOfF(const std::string& source) { return testsupport::listingOfBothBuilds(source, "M", "f"); }

// Wraps one expression as the body of action f in monitor M, with params and result pasted in as
// source text. The names M and f are fixed because codeOfF and nativeLinesOfF look the action up
// by them. The empty onload lets the same source be run as a program without calling f, which
// matters for nativeLinesOfF, since it runs the source merely to get it compiled.
std::string functionOf(const std::string& params, const std::string& result, const std::string& expression) {
  return "monitor M { action f(" + params + ") returns " + result + " { return " + expression +
         "; } action onload() {} }";
}

// One row of the listing tables: the three source pieces handed to functionOf, and the byte code
// wanted for f.
struct ListingCase {
  const char* params;
  const char* result;
  const char* expression;
  // One string per instruction, the mnemonic followed by its operand bytes in hex. Jump operands
  // count bytes from the end of the jump instruction. In the sequence orderings GOTO 00 03 skips
  // POP, POP and ICONST0 and lands on RETURN, while TRY 00 07 spans the three one-byte comparison
  // steps, CATCH and the three-byte GOTO, so its handler begins at the first POP. Adding or
  // removing an instruction inside such a span therefore changes the operand too.
  Lines code;
};

// Holds no state of its own. The Operators, Logical, Literals and Casts tables below all feed its
// one test body.
class CodegenExpressionListingTest : public ::testing::TestWithParam<ListingCase> {};

// Compares the whole listing of f, so an extra, missing or reordered instruction fails the row.
// The expression is added to the failure text because the rows have no names of their own.
TEST_P(CodegenExpressionListingTest, CompilesToTheExpectedCode) {
  const ListingCase& c = GetParam();
  EXPECT_EQ(c.code, codeOfF(functionOf(c.params, c.result, c.expression))) << c.expression;
}

// Parameters are locals 0 and 1; two loads of them merge into L2LOAD.
INSTANTIATE_TEST_SUITE_P(
    Operators, CodegenExpressionListingTest,
    ::testing::Values(
        ListingCase{"integer a, integer b", "integer", "a - b", {"L2LOAD 00 00 00 01", "ISUB", "RETURN"}},
        ListingCase{"integer a, integer b", "integer", "b * a", {"L2LOAD 00 01 00 00", "IMUL", "RETURN"}},
        ListingCase{"integer a, integer b", "integer", "a / b", {"L2LOAD 00 00 00 01", "IDIV", "RETURN"}},
        ListingCase{"integer a, integer b", "integer", "a % b", {"L2LOAD 00 00 00 01", "IMOD", "RETURN"}},
        ListingCase{"integer a, integer b", "integer", "a << b", {"L2LOAD 00 00 00 01", "ISL", "RETURN"}},
        ListingCase{"integer a, integer b", "integer", "a >> b", {"L2LOAD 00 00 00 01", "ISR", "RETURN"}},
        ListingCase{"float a, float b", "float", "a + b", {"L2LOAD 00 00 00 01", "FADD", "RETURN"}},
        ListingCase{"float a, float b", "float", "a / b", {"L2LOAD 00 00 00 01", "FDIV", "RETURN"}},
        ListingCase{"decimal a, decimal b", "decimal", "a * b", {"L2LOAD 00 00 00 01", "DMUL", "RETURN"}},
        ListingCase{"string a, string b", "string", "a + b", {"L2LOAD 00 00 00 01", "SCAT", "RETURN"}},
        ListingCase{"integer a", "integer", "-a", {"LLOAD 00 00", "INEG", "RETURN"}},
        ListingCase{"float a", "float", "-a", {"LLOAD 00 00", "FNEG", "RETURN"}},
        ListingCase{"decimal a", "decimal", "-a", {"LLOAD 00 00", "DNEG", "RETURN"}},
        ListingCase{"integer a", "integer", "+a", {"LLOAD 00 00", "RETURN"}},
        ListingCase{"integer a", "integer", "-5", {"CLOAD 00 04", "RETURN"}},
        ListingCase{"integer a", "integer", "-1", {"ICONSTM1", "RETURN"}},
        ListingCase{"integer a, integer b", "boolean", "a <= b", {"L2LOAD 00 00 00 01", "ILTE", "RETURN"}},
        ListingCase{"float a, float b", "boolean", "a != b", {"L2LOAD 00 00 00 01", "FNEQ", "RETURN"}},
        ListingCase{"decimal a, decimal b", "boolean", "a > b", {"L2LOAD 00 00 00 01", "DGT", "RETURN"}},
        ListingCase{"string a, string b", "boolean", "a >= b", {"L2LOAD 00 00 00 01", "SGTE", "RETURN"}},
        ListingCase{"boolean a, boolean b", "boolean", "a = b", {"L2LOAD 00 00 00 01", "BEQ", "RETURN"}},
        ListingCase{"boolean a, boolean b", "boolean", "a != b", {"L2LOAD 00 00 00 01", "BXOR", "RETURN"}},
        ListingCase{"sequence<integer> a, sequence<integer> b", "boolean", "a = b",
                    {"L2LOAD 00 00 00 01", "B_REQ", "RETURN"}},
        ListingCase{"sequence<integer> a, sequence<integer> b", "boolean", "a != b",
                    {"L2LOAD 00 00 00 01", "B_REQ", "BNOT", "RETURN"}},
        ListingCase{"sequence<integer> a, sequence<integer> b", "boolean", "a < b",
                    {"L2LOAD 00 00 00 01", "TRY 00 07 00 00 FF FF", "B_RCMP", "ICONST0", "ILT", "CATCH", "GOTO 00 03",
                     "POP", "POP", "ICONST0", "RETURN"}},
        ListingCase{"sequence<integer> a, sequence<integer> b", "boolean", "a >= b",
                    {"L2LOAD 00 00 00 01", "TRY 00 07 00 00 FF FF", "B_RCMP", "ICONST0", "IGTE", "CATCH",
                     "GOTO 00 03", "POP", "POP", "ICONST0", "RETURN"}}));

// For booleans the left value is duplicated: the branch consumes the copy, and the original stays
// on the stack as the result when the jump is taken. Otherwise POP drops it and the right side
// supplies the result. IF 00 04 skips POP (1 byte) and LLOAD 00 01 (3 bytes). In the nested row 00
// 0C is 12: 1 + 3 for POP and LLOAD, 1 for DUP, 3 for IFNOT, 1 for POP and 3 for the last LLOAD.
// Integer operands, and xor on booleans, need both sides, so those rows load both and have no
// branch.
INSTANTIATE_TEST_SUITE_P(
    Logical, CodegenExpressionListingTest,
    ::testing::Values(
        ListingCase{"boolean a, boolean b", "boolean", "a or b",
                    {"LLOAD 00 00", "DUP", "IF 00 04", "POP", "LLOAD 00 01", "RETURN"}},
        ListingCase{"boolean a, boolean b", "boolean", "a and b",
                    {"LLOAD 00 00", "DUP", "IFNOT 00 04", "POP", "LLOAD 00 01", "RETURN"}},
        // The outer offset counts the inner construct, merged once.
        ListingCase{"boolean a, boolean b", "boolean", "a or (b and a)",
                    {"LLOAD 00 00", "DUP", "IF 00 0C", "POP", "LLOAD 00 01", "DUP", "IFNOT 00 04", "POP",
                     "LLOAD 00 00", "RETURN"}},
        ListingCase{"integer a, integer b", "integer", "a or b", {"L2LOAD 00 00 00 01", "IOR", "RETURN"}},
        ListingCase{"integer a, integer b", "integer", "a and b", {"L2LOAD 00 00 00 01", "IAND", "RETURN"}},
        ListingCase{"integer a, integer b", "integer", "a xor b", {"L2LOAD 00 00 00 01", "IXOR", "RETURN"}},
        ListingCase{"boolean a, boolean b", "boolean", "a xor b", {"L2LOAD 00 00 00 01", "BXOR", "RETURN"}},
        ListingCase{"boolean a", "boolean", "not a", {"LLOAD 00 00", "BNOT", "RETURN"}},
        ListingCase{"integer a", "integer", "not a", {"LLOAD 00 00", "INOT", "RETURN"}}));

INSTANTIATE_TEST_SUITE_P(
    Literals, CodegenExpressionListingTest,
    ::testing::Values(ListingCase{"integer a", "boolean", "true", {"BCONSTTRUE", "RETURN"}},
                      ListingCase{"integer a", "boolean", "false", {"ICONST0", "RETURN"}},
                      ListingCase{"integer a", "integer", "0", {"ICONST0", "RETURN"}},
                      ListingCase{"integer a", "integer", "1", {"ICONST1", "RETURN"}},
                      ListingCase{"integer a", "float", "0.0", {"ICONST0", "RETURN"}},
                      ListingCase{"integer a", "float", "-0.0", {"CLOAD 00 04", "RETURN"}},
                      ListingCase{"integer a", "integer", "2", {"CLOAD 00 04", "RETURN"}},
                      ListingCase{"integer a", "float", "currentTime", {"CURRENTTIME", "RETURN"}}));

// What a cast costs depends on both types. An integer needs a METHOD call to become an any, while
// a sequence goes into an any with no extra instruction. On the way back both need CASTCHECK, but
// the integer also needs OLOAD to fetch the value out of the checked object. A cast to an optional
// uses CASTOPT in place of CASTCHECK, and the run table further down shows that a mismatch there
// gives an empty optional, not an error.
INSTANTIATE_TEST_SUITE_P(
    Casts, CodegenExpressionListingTest,
    ::testing::Values(ListingCase{"integer a", "any", "<any> a", {"LLOAD 00 00", "METHOD 00 00", "RETURN"}},
                      ListingCase{"sequence<integer> a", "any", "<any> a", {"LLOAD 00 00", "RETURN"}},
                      ListingCase{"any a", "integer", "<integer> a",
                                  {"LLOAD 00 00", "CASTCHECK 00 00", "OLOAD 00 00", "RETURN"}},
                      ListingCase{"any a", "sequence<integer>", "<sequence<integer> > a",
                                  {"LLOAD 00 00", "CASTCHECK 00 00", "RETURN"}},
                      ListingCase{"any a", "optional<integer>", "<optional<integer> > a",
                                  {"LLOAD 00 00", "CASTOPT 00 00", "RETURN"}}));

// What the compiled code computes on the interpreter.
struct RunCase {
  // Source text placed between the braces of onload, so it must declare its own variables and end
  // its own statements.
  const char* statements;
  // The expected output, one entry per print statement in the order they run.
  Lines printed;
};

// Carries no state between rows, since the test body builds its own runner for each one.
class CodegenExpressionRunTest : public ::testing::TestWithParam<RunCase> {};

// Checks errors before output, both with EXPECT, so a row that fails to compile reports its error
// messages as well as the output it lacks.
TEST_P(CodegenExpressionRunTest, PrintsWhatTheExpressionComputes) {
  const RunCase& c = GetParam();
  RozRunner roz;
  RozRunner::Outcome out = roz.run(std::string("monitor M { action onload() { ") + c.statements + " } }");
  EXPECT_EQ(Lines{}, out.errors) << c.statements;
  EXPECT_EQ(c.printed, out.printed) << c.statements;
}

// Integer division drops the fraction, so 7 / 2 prints 3, and a right shift keeps the sign, so -8
// >> 1 is -4. For the shift counts, 64 % 64 is 0 and leaves 1 and -8 as they were, 65 acts as 1
// and gives 2, and -1 acts as 63, which moves the 1 into the sign bit and prints the most negative
// integer. The bitwise row works on 5 (101) and 3 (011): and gives 001, or gives 111, xor gives
// 110, and not 5 is -6. A whole float prints without a decimal point, hence 5 for 2.5 * 2.0.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, CodegenExpressionRunTest,
    ::testing::Values(
        RunCase{"integer a := 7; print (a / 2).toString(); print (a % 3).toString(); print (a - 10).toString();",
                {"3", "1", "-3"}},
        RunCase{"print (-8 >> 1).toString();", {"-4"}},
        // The most negative integer divided by -1 wraps to itself.
        RunCase{"integer m := -9223372036854775807 - 1; integer d := -1; print (m / d).toString(); "
                "print (m % d).toString();",
                {"-9223372036854775808", "0"}},
        // The count is taken % 64, as the native code masks it.
        RunCase{"integer c := 64; print (1 << c).toString(); print (1 << (c + 1)).toString(); "
                "print (-8 >> c).toString(); print (1 << -1).toString();",
                {"1", "2", "-8", "-9223372036854775808"}},
        RunCase{"float x := 2.5; print (x * 2.0).toString(); print (-x).toString();", {"5", "-2.5"}},
        RunCase{"string s := \"ab\"; print s + \"cd\";", {"abcd"}},
        RunCase{"integer a := 5; print (a and 3).toString(); print (a or 3).toString(); "
                "print (a xor 3).toString(); print (not a).toString();",
                {"1", "7", "6", "-6"}}));

// 0.0 / 0.0 makes a NaN, for which != holds and =, < and >= do not, even against itself. This is
// why >= cannot be compiled as the negation of < for floats. In the last row a and b are separate
// sequences with the same content, so their comparison yields 0: 0 < 0 is false and 0 <= 0 is
// true. An ordering by object identity could not give both answers reliably.
INSTANTIATE_TEST_SUITE_P(
    Comparisons, CodegenExpressionRunTest,
    ::testing::Values(
        RunCase{"integer a := 3; print (a < 4).toString(); print (a >= 4).toString(); print (a = 3).toString();",
                {"true", "false", "true"}},
        RunCase{"float z := 0.0; float n := z / z; print (n != n).toString(); print (n = n).toString(); "
                "print (n < n).toString(); print (n >= n).toString();",
                {"true", "false", "false", "false"}},
        RunCase{"string s := \"b\"; print (s > \"a\").toString(); print (s <= \"a\").toString();", {"true", "false"}},
        RunCase{"sequence<integer> a := new sequence<integer>; a.append(1); sequence<integer> b := new sequence<integer>; "
                "b.append(1); print (a = a).toString(); "
                "print (a != a).toString(); print (a < b).toString(); print (a <= b).toString();",
                {"true", "false", "false", "true"}}));

// A deciding left side never runs the right side, which would divide by zero.
INSTANTIATE_TEST_SUITE_P(
    ShortCircuit, CodegenExpressionRunTest,
    ::testing::Values(RunCase{"integer z := 0; boolean t := true; print (t or (1 / z = 0)).toString();", {"true"}},
                      RunCase{"integer z := 0; boolean f := false; print (f and (1 / z = 0)).toString();",
                              {"false"}},
                      RunCase{"boolean t := true; boolean f := false; print (f or t).toString(); "
                              "print (t and f).toString(); print (t xor t).toString();",
                              {"true", "false", "false"}}));

// The cast binds tighter than +, so 41 is taken out of the any first and the addition is an
// integer one. In the second row the any holds a string, which is no integer: the cast to an
// optional yields the empty optional and the program goes on. Casting it back to any makes the
// print show the type along with the empty value.
INSTANTIATE_TEST_SUITE_P(
    Casts, CodegenExpressionRunTest,
    ::testing::Values(RunCase{"any x := <any> 41; print (<integer> x + 1).toString();", {"42"}},
                      RunCase{"any x := <any> \"s\"; optional<integer> o := <optional<integer> > x; "
                              "print (<any> o).toString();",
                              {"any(optional<integer>,optional())"}}));

// The native code of f in each stream, compiled from source, as lines of IR.
std::vector<Lines> nativeLinesOfF(const std::string& source) {
  // Nothing refers to this object again, but it must be declared before the runner: it is in place
  // when the source is compiled, and it is destroyed after the runner. The functions are turned
  // into text before either goes away, so the returned lines do not depend on them.
  testsupport::CompiledRuntime compiled;
  RozRunner roz;
  EXPECT_EQ(Lines{}, roz.run(source).errors);
  std::vector<Lines> streams;
  // The normal and the profiling stream each hold their own native version of the action, so both
  // are collected, in this order.
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    const llvm::Function* f = testsupport::CompiledRuntime::builtFunction(roz.action("M", "f"), stream);
    // A missing function is reported here without stopping the helper, which returns a value and
    // so cannot use ASSERT. The stream is then left out of the result, and callers notice by
    // asserting that two came back.
    EXPECT_NE(nullptr, f) << "stream " << stream;
    if (f != nullptr) streams.push_back(testsupport::irLines(*f));
  }
  return streams;
}

// The native code of operators whose native form has blocks or a fixed
// shape.
TEST(CodegenExpressionNativeTest, BooleanOrBranchesToRhsAndMergesInAPhi) {
  const std::vector<Lines> streams = nativeLinesOfF(functionOf("boolean a, boolean b", "boolean", "a or b"));
  // Without this check an empty result would skip the loop below and leave its checks unrun.
  ASSERT_EQ(2u, streams.size());
  // After the stack check the left side is tested: true goes to merge,
  // false to the rhs block, which joins merge, where the phi of the two
  // incoming values is the result.
  const Lines wanted = {"noStackOverflow:", "label %merge, label %rhs", "rhs:", "br label %merge", "merge:",
                        "%orresult = phi i1 [", "ret i1 %orresult"};
  for (const Lines& lines : streams) {
    // The result counts how many wanted pieces were found one after the other. When it falls short
    // it is also the index of the first piece that was not found, which is how the message picks
    // wanted[at]; the bound is tested first because at equals the size on success.
    const size_t at = testsupport::foundInOrder(lines, wanted);
    EXPECT_EQ(wanted.size(), at) << "missing " << (at < wanted.size() ? wanted[at] : "") << "\n"
                                 << ::testing::PrintToString(lines);
    // Finding the phi is not enough: it must also name the right predecessors. The value from
    // noStackOverflow has to come first and the one from rhs second. The incoming values
    // themselves are not compared, since their names are not fixed by this test.
    for (const std::string& line : lines) {
      if (line.find("%orresult = phi") == std::string::npos) continue;
      EXPECT_NE(std::string::npos, line.find(", %noStackOverflow ], [ ")) << line;
      EXPECT_NE(std::string::npos, line.find(", %rhs ]")) << line;
    }
  }
}

// Natively, as in the interpreter, the count is taken mod 64: both shifts
// shift by the count and-ed with 63.
TEST(CodegenExpressionNativeTest, ShiftCountsAreMaskedTo63) {
  // The two operators share the mask but not the instruction, so the loop body picks what to look
  // for from the first character of op.
  for (const char* op : {"<<", ">>"}) {
    const std::vector<Lines> streams =
        nativeLinesOfF(functionOf("integer a, integer b", "integer", std::string("a ") + op + " b"));
    ASSERT_EQ(2u, streams.size()) << op;
    for (const Lines& lines : streams) {
      // masked keeps the name of the and-ed count and shift keeps the whole shift line, so that
      // the two can be tied together once all lines have been read.
      std::string masked, shift;
      for (const std::string& line : lines) {
        if (line.find(" = and i64 ") != std::string::npos && line.find(", 63") != std::string::npos) {
          // Cuts out the result name, from the first % up to the equals sign: a line such as "%5 =
          // and i64 %4, 63" gives "%5".
          masked = line.substr(line.find('%'), line.find(" = ") - line.find('%'));
        }
        // A right shift must be ashr, which copies the sign bit. With lshr, -8 >> 1 would come out
        // as a large positive number.
        if (line.find(*op == '<' ? " = shl i64 " : " = ashr i64 ") != std::string::npos) shift = line;
      }
      // Must stop the test here: with an empty name the searches below would look for a bare comma
      // and space, which a shift line contains anyway.
      ASSERT_FALSE(masked.empty()) << op << ::testing::PrintToString(lines);
      EXPECT_NE(std::string::npos, shift.find(", " + masked)) << shift;
      // The name must also end the line. The 2 is the comma and the space before it. If the mask
      // were %5 and the shift used %50, the search above would succeed but the lengths would
      // differ by one.
      EXPECT_EQ(shift.size(), shift.find(", " + masked) + 2 + masked.size()) << shift;
    }
  }
}

// The native counterpart of the TRY listing for a < b above. The comparison gives an i64 that is
// then tested against zero with slt, just as B_RCMP is followed by ICONST0 and ILT. The first
// branch can go to try or directly to catch, so catch has two ways in: that branch and the landing
// pad.
TEST(CodegenExpressionNativeTest, ReferenceOrderingRunsInATryBlockJoinedByRefcompareresult) {
  const std::vector<Lines> streams =
      nativeLinesOfF(functionOf("sequence<integer> a, sequence<integer> b", "boolean", "a < b"));
  ASSERT_EQ(2u, streams.size());
  // The comparison is invoked in the try block, its exception edge lands
  // and goes on to catch, which checks the exception; both join merge in
  // the phi.
  const Lines wanted = {"label %try, label %catch",   "try:",          "invoke i64 @referenceCompareImpl(",
                        "unwind label %exceptionhandle", "landingpad", "br label %catch",
                        "icmp slt i64",               "br label %merge", "catch:",
                        "@checkCompareExceptionImpl(", "merge:",        "%refcompareresult = phi i1 ["};
  // Both streams must have this shape. The wanted pieces are matched in the order of the printed
  // text, which is the order of the blocks in the function and not necessarily the order in which
  // they run.
  for (const Lines& lines : streams) {
    const size_t at = testsupport::foundInOrder(lines, wanted);
    EXPECT_EQ(wanted.size(), at) << "missing " << (at < wanted.size() ? wanted[at] : "") << "\n"
                                 << ::testing::PrintToString(lines);
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
