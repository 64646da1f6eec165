// The code generator's plain values: literals,
// constants, reads and plain stores of locals, monitor variables and
// fields, and calls of the type's own actions with their arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "testsupport/BytecodeAssembler.h"
#include "testsupport/CodeListing.h"
#include "testsupport/CodegenLayoutTest.h"
#include "testsupport/RozRunner.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::BytecodeAssembler;
using testsupport::RozRunner;
using Lines = std::vector<std::string>;

// Where operands matter, whole lines of listing() are compared, written out or built by
// assembled(); where only the choice of instruction matters, opcodeNames() drops the operands
// first.
class CodegenValuesTest : public testsupport::CodegenLayoutTest {
 protected:
  // Reads the index from the compiled action, so expectations need no fixed number. Call it only
  // after roz has compiled a source that declares the action, as the result of the lookup is used
  // directly.
  std::string constantIndex(const std::string& type, const std::string& action) {
    return std::to_string(roz.action(type, action)->constantIndex);
  }
};

// The direct loads cover -1, 0 and 1; 2 and -5 already need CLOAD. false and 0.0 share ICONST0
// with integer zero, but -0.0 does not: it compares equal to 0.0, yet its sign would be lost if it
// were loaded as plain zero.
TEST_F(CodegenValuesTest, LiteralsLoadSmallValuesDirectlyAndTheRestFromTheConstantTable) {
  struct Case {
    const char* declaration;
    const char* load;  // the opcode of the load
  };
  const Case cases[] = {
      {"boolean v := true;", "BCONSTTRUE"}, {"boolean v := false;", "ICONST0"}, {"integer v := 0;", "ICONST0"},
      {"integer v := 1;", "ICONST1"},       {"integer v := -1;", "ICONSTM1"},   {"integer v := 2;", "CLOAD"},
      {"integer v := -5;", "CLOAD"},        {"float v := 0.0;", "ICONST0"},     {"float v := -0.0;", "CLOAD"},
      {"float v := 2.5;", "CLOAD"},         {"decimal v := 1.5d;", "CLOAD"},    {"string v := \"s\";", "CLOAD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declaration);
    // Every source declares a monitor M, so each case gets its own runner.
    RozRunner fresh;
    ASSERT_EQ(Lines{}, fresh.run(std::string("monitor M {\n  action onload() {\n    ") + c.declaration + "\n  }\n}").errors);
    EXPECT_EQ((Lines{c.load, "LSTORE", "RETURNVOID"}), opcodeNames(testsupport::codeListing(fresh.code("M", "onload"))));
  }
}

TEST_F(CodegenValuesTest, LiteralsOfEveryKindGiveTheirOwnValuesEachTimeTheyRun) {
  struct Case {
    const char* literal;
    const char* printed;
  };
  const Case cases[] = {
      {"2", "2"},
      {"-5", "-5"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"4294967296", "4294967296"},
      {"2.5", "2.5"},
      {"-0.0", "-0"},
      {"1e300", "1e+300"},
      {"float.NAN", "NaN"},
      {"float.INFINITY", "Infinity"},
      {"-float.INFINITY", "-Infinity"},
      {"1.5d", "1.5"},
      {"-0.25d", "-0.25"},
      {"\"text\"", "text"},
      {"true", "true"},
      {"false", "false"},
  };
  // Each literal is read twice, in two rounds of a loop.
  std::string body;
  Lines expected;
  for (const Case& c : cases) body += std::string("      print (") + c.literal + ").toString();\n";
  // The loop body prints the whole table before it repeats, so the expected lines are the table
  // twice over, 32 lines for 16 literals, and not each line doubled.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) expected.push_back(c.printed);
  }
  const RozRunner::Outcome out = roz.run("monitor M {\n  action onload() {\n    integer round := 0;\n"
                                         "    while round < 2 {\n" + body +
                                         "      round := round + 1;\n    }\n  }\n}");
  ASSERT_EQ(Lines{}, out.errors);
  EXPECT_EQ(expected, out.printed);
}

TEST_F(CodegenValuesTest, LocalsAreStoredAndReadByTheirSlots) {
  const RozRunner::Outcome out = roz.run(
      "monitor M {\n  action onload() {\n    string a := \"first\";\n    string b := a;\n"
      "    a := \"second\";\n    print b;\n    print a;\n  }\n}");
  ASSERT_EQ(Lines{}, out.errors);
  EXPECT_EQ((Lines{"first", "second"}), out.printed);
  // a takes slot 0 and b slot 1, in order of declaration. The second assignment to a reuses slot 0
  // (code[5]), so b in slot 1 still prints "first".
  const Lines code = listing("M", "onload");
  ASSERT_EQ(11u, code.size());
  EXPECT_EQ("LSTORE 00 00", code[1]);
  EXPECT_EQ("LLOAD 00 00", code[2]);
  EXPECT_EQ("LSTORE 00 01", code[3]);
  EXPECT_EQ("LSTORE 00 00", code[5]);
  EXPECT_EQ("LLOAD 00 01", code[6]);
  EXPECT_EQ("LLOAD 00 00", code[8]);
}

TEST_F(CodegenValuesTest, MonitorVariablesAreReadAndStoredByTheirIndexes) {
  // s is declared second so that its index is 1; with index 0, a generator that ignored the
  // operand could pass unnoticed.
  const RozRunner::Outcome out = roz.run(
      "monitor M {\n  string unused := \"u\";\n  string s := \"initial\";\n"
      "  action onload() {\n    print s;\n    s := \"changed\";\n    print s;\n  }\n}");
  ASSERT_EQ(Lines{}, out.errors);
  EXPECT_EQ((Lines{"initial", "changed"}), out.printed);
  const Lines code = listing("M", "onload");
  ASSERT_EQ(7u, code.size());
  EXPECT_EQ("GLOAD 00 01", code[0]);
  EXPECT_EQ("GSTORE 00 01", code[3]);
  EXPECT_EQ("GLOAD 00 01", code[4]);
}

TEST_F(CodegenValuesTest, NamedConstantsAreLoadedWithoutReadingAVariable) {
  const RozRunner::Outcome out = roz.run(
      "monitor M {\n  constant string GREETING := \"hi\";\n  constant integer ONE := 1;\n"
      "  action onload() {\n    integer i := ONE;\n    print GREETING;\n  }\n}");
  ASSERT_EQ(Lines{}, out.errors);
  EXPECT_EQ(Lines{"hi"}, out.printed);
  // ONE becomes ICONST1, just as a literal 1 would, and GREETING a CLOAD; a GLOAD here would mean
  // the constant was treated as a monitor variable.
  EXPECT_EQ((Lines{"ICONST1", "LSTORE", "CLOAD", "PRINT", "RETURNVOID"}), opcodeNames(listing("M", "onload")));
}

// Slot 0 holds self and slot 1 the parameter other; field s is 0 and t is 1. The target object is
// pushed before the value: other.t := s starts with LLOAD 1 for other, then reads s from self.
TEST_F(CodegenValuesTest, FieldsAreReadAndStoredThroughTheirObject) {
  ASSERT_EQ(Lines{}, roz.run(
                         "event E {\n  string s;\n  string t;\n"
                         "  action copyFrom(E other) {\n    t := other.s;\n    other.t := s;\n  }\n}")
                         .errors);
  // A field named alone is self's: LLOAD 0 before the value, then OSTORE.
  EXPECT_EQ(assembled("LLOAD 0; LLOAD 1; OLOAD 0; OSTORE 1; LLOAD 1; LLOAD 0; OLOAD 0; OSTORE 1; RETURNVOID"),
            listing("E", "copyFrom"));
}

TEST_F(CodegenValuesTest, OwnActionsAreCalledByTheirConstantIndexWithTheirArguments) {
  const RozRunner::Outcome out = roz.run(
      "monitor M {\n  action onload() {\n    greet(\"one\");\n    greet(name());\n  }\n"
      "  action greet(string who) {\n    print who;\n  }\n"
      "  action name() returns string {\n    return \"two\";\n  }\n}");
  ASSERT_EQ(Lines{}, out.errors);
  EXPECT_EQ((Lines{"one", "two"}), out.printed);
  const Lines code = listing("M", "onload");
  ASSERT_EQ(5u, code.size());
  const std::string greet = constantIndex("M", "greet");
  // The argument comes first, in code[0], and no self is pushed for a call inside a monitor.
  EXPECT_EQ(assembled("SELFVOIDCALL " + greet)[0], code[1]);
  // name() returns a value, hence SELFCALL instead of SELFVOIDCALL; its result becomes the
  // argument of the greet call that follows.
  EXPECT_EQ(assembled("SELFCALL " + constantIndex("M", "name"))[0], code[2]);
  // Both calls of greet carry the same operand.
  EXPECT_EQ(code[1], code[3]);
}

TEST_F(CodegenValuesTest, AnEventCallsItsOwnActionsOnSelf) {
  ASSERT_EQ(Lines{}, roz.run("event E {\n  action a() {\n    b();\n  }\n  action b() {}\n}").errors);
  // Unlike a monitor's action, an event's action pushes self with LLOAD 0 before the call.
  EXPECT_EQ(assembled("LLOAD 0; SELFVOIDCALL " + constantIndex("E", "b") + "; RETURNVOID"), listing("E", "a"));
}

TEST_F(CodegenValuesTest, APrimitivePassedForAnAnyIsBoxed) {
  ASSERT_EQ(Lines{}, roz.run("monitor M {\n  action onload() {\n    take(1, \"s\");\n  }\n"
                             "  action take(any a, any b) {}\n}")
                         .errors);
  auto* box = dynamic_cast<ZavuvivivuTypeDependent*>(ZavuvivivuType::boxedIntegerType);
  auto* monitor = dynamic_cast<ZavuvivivuTypeDependent*>(roz.unit().find("M"));
  // The boxing routine is called through an index that the monitor hands out. Asking for it after
  // the compile relies on addPeerRoutine giving back the index already in use; a new one would not
  // match code[1].
  const std::string init = std::to_string(monitor->addPeerRoutine(box->getRoutine("::init::")));
  const Lines code = listing("M", "onload");
  ASSERT_EQ(5u, code.size());
  EXPECT_EQ("ICONST1", code[0]);
  EXPECT_EQ(assembled("METHOD " + init)[0], code[1]);
  // A string is an object already.
  EXPECT_EQ(0u, code[2].rfind("CLOAD ", 0));
  // rfind with position 0 tests for a prefix, so the operand is left out of the comparison.
  EXPECT_EQ(0u, code[3].rfind("SELFVOIDCALL ", 0));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
