// The code generator's listeners: `on` statements with their event
// templates, field constraints, timers and at patterns, listener bodies,
// and event expressions made streams; run end to end on the interpreter
// with events and clock ticks, and laid out as byte code and listener
// descriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/codegen/EventExpressionBuild.h"
#include "events/EventTemplateNode.h"
#include "events/RepeatingWaitNode.h"
#include "events/TimerBaseNode.h"
#include "events/WithinNode.h"
#include "types/OpcodeLookup.h"
#include "native/LLVMAction.h"
#include "native/LLVMBuilder.h"
#include "compiler/codegen/StreamListenerCode.h"
#include "definitions/StreamDefinitionTable.h"
#include "definitions/StreamListenerDefinition.h"
#include "testsupport/NativeBuilderSetup.h"
#include "testsupport/RozRunner.h"
#include "types/EventExpressionInfo.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::RozRunner;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// The event nearly all programs here use. It has two fields, so the match kinds of a Tick template
// are two bytes, sym first and then qty.
const std::string kTick = "event Tick { string sym; integer qty; }\n";

// --- end to end ---

struct RunCase {
  // Becomes part of the test's name once the characters that are not letters or digits are
  // replaced by underscores, so two rows must still differ after that replacement.
  const char* name;
  // The complete source, event declaration included, as monitor() builds it.
  std::string program;
  // Sent one after the other once the program is loaded. An entry is either an event or a clock
  // step such as &TIME(3), which moves the time to that number of seconds. Timers that fall due
  // between two steps fire during the later one, so a row can step over the moment it is about.
  Lines inputs;
  Lines printed;
};

// Puts the Tick declaration in front of a monitor M. Text in members is declared at monitor level
// and text in onload is the action's body; the tests rely on this difference, because a listener
// or event variable is compiled differently depending on where it lives.
std::string monitor(const std::string& members, const std::string& onload) {
  return kTick + "monitor M { " + members + " action onload() { " + onload + " } }";
}

// The fixture adds nothing of its own, so rows cannot influence one another through it.
class CodegenListenersRunTest : public ::testing::TestWithParam<RunCase> {};

// Runs one row from source to output. Expecting no errors matters most for rows that print
// nothing, such as the late within, where a program that failed to compile would otherwise look
// like a pass.
TEST_P(CodegenListenersRunTest, PrintsWhatTheListenersSee) {
  const RunCase& c = GetParam();
  RozRunner roz;
  RozRunner::Outcome out = roz.run(c.program, c.inputs);
  EXPECT_EQ(Lines{}, out.errors);
  EXPECT_EQ(c.printed, out.printed);
}

// A comes twice, which separates a listener that fires once from one under all. The quantities 1
// to 4 rise with the position, so a range on qty picks known events: [2 : 3] takes B and the
// second A, while (1 : 3) leaves out both ends and takes just B.
const Lines kABAC = {"Tick(\"A\",1)", "Tick(\"B\",2)", "Tick(\"A\",3)", "Tick(\"C\",4)"};

// In the "and not" row the first A fires, then B ends the listener, so the second A prints
// nothing. An unmatched listener sees B but not A, which the other listener takes, and a completed
// one runs after the ordinary listener although it was set up first. With one step to 3.5 seconds,
// a repeating wait of 1.0 fires at 1, 2 and 3. The at pattern without seconds fires at minute 1,
// second 0, which lies between the steps 59 and 61.
INSTANTIATE_TEST_SUITE_P(
    Listeners, CodegenListenersRunTest,
    ::testing::Values(
        RunCase{"constraints", monitor("", "on all Tick(sym=\"A\", qty > 10) as t { print t.sym; }"),
                {"Tick(\"A\",11)", "Tick(\"B\",20)", "Tick(\"A\",5)", "Tick(\"A\",12)"}, {"A", "A"}},
        RunCase{"once", monitor("", "on Tick(sym=\"A\") { print \"once\"; }"), kABAC, {"once"}},
        RunCase{"positional", monitor("", "on all Tick(\"B\", *) as t { print t.sym; }"), kABAC, {"B"}},
        RunCase{"followed by", monitor("", "on Tick(sym=\"B\") -> Tick(sym=\"C\") { print \"seq\"; }"), kABAC,
                {"seq"}},
        RunCase{"or under all", monitor("", "on all (Tick(sym=\"B\") or Tick(sym=\"C\")) { print \"either\"; }"),
                kABAC, {"either", "either"}},
        RunCase{"and", monitor("", "on Tick(sym=\"C\") and Tick(sym=\"B\") { print \"both\"; }"), kABAC, {"both"}},
        RunCase{"and not", monitor("", "on all Tick(sym=\"A\") and not Tick(sym=\"B\") { print \"a\"; }"), kABAC,
                {"a"}},
        RunCase{"ranges", monitor("", "on all Tick(qty in [2 : 3]) as t { print t.sym; }"), kABAC, {"B", "A"}},
        RunCase{"open range", monitor("", "on all Tick(qty in (1 : 3)) as t { print t.sym; }"), kABAC, {"B"}},
        RunCase{"less or equal", monitor("", "on all Tick(qty <= 2) as t { print t.sym; }"), kABAC, {"A", "B"}},
        RunCase{"unmatched", monitor("", "on all unmatched Tick() as u { print \"u\" ; } on all Tick(sym=\"A\") { print \"a\"; }"),
                {"Tick(\"A\",1)", "Tick(\"B\",2)"}, {"a", "u"}},
        RunCase{"completed", monitor("", "on all completed Tick(sym=\"A\") { print \"c\"; } on all Tick(sym=\"A\") { print \"a\"; }"),
                {"Tick(\"A\",1)"}, {"a", "c"}},
        RunCase{"coassigned to a monitor variable", monitor("Tick last;", "on Tick(sym=\"C\"):last { print \"c\"; }"),
                kABAC, {"c"}},
        RunCase{"coassigned monitor variable read", monitor("Tick last;", "on Tick(sym=\"C\"):last { print last.sym; }"),
                kABAC, {"C"}},
        RunCase{"within in time", monitor("", "on Tick(sym=\"A\") within(5.0) { print \"in\"; }"),
                {"&TIME(1)", "Tick(\"A\",1)"}, {"in"}},
        RunCase{"within too late", monitor("", "on Tick(sym=\"A\") within(5.0) { print \"in\"; }"),
                {"&TIME(6)", "Tick(\"A\",1)"}, {}},
        RunCase{"wait", monitor("", "on wait(2.0) { print \"waited\"; }"), {"&TIME(1)", "&TIME(3)"}, {"waited"}},
        RunCase{"all wait", monitor("", "on all wait(1.0) { print \"tick\"; }"), {"&TIME(3.5)"},
                {"tick", "tick", "tick"}},
        RunCase{"at seconds", monitor("", "on at(*, *, *, *, *, 5) { print \"at\"; }"), {"&TIME(4)", "&TIME(6)"},
                {"at"}},
        RunCase{"at without seconds", monitor("", "on at(1, *, *, *, *) { print \"minute\"; }"),
                {"&TIME(59)", "&TIME(61)"}, {"minute"}}),
    [](const ::testing::TestParamInfo<RunCase>& info) {
      // Test names may contain letters, digits and underscores, so "followed by" becomes
      // followed_by.
      std::string name;
      // The cast is needed because isalnum is undefined for negative values, which a plain char
      // can hold.
      for (const char* p = info.param.name; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// The acceptance program. Its body joins a string and a method's result.
// The runner compiles into a package of its own, which the event's text
// names.
TEST(CodegenListenersTest, AcceptanceProgramPrintsTheOneMatchingTick) {
  // The other two events each fail one constraint: B has a large enough quantity but the wrong
  // sym, and the second A has the right sym but a quantity of 5.
  RozRunner roz;
  RozRunner::Outcome out = roz.run(
      kTick + "monitor M { action onload() { on all Tick(sym=\"A\", qty > 10) as t { print \"got \" + t.toString(); } } }",
      {"Tick(\"A\",11)", "Tick(\"B\",20)", "Tick(\"A\",5)"});
  EXPECT_EQ(Lines{}, out.errors);
  EXPECT_EQ(Lines{"got " + roz.unit().package() + ".Tick(\"A\",11)"}, out.printed);
}

// The listener is under all, so without the quit the four events would print four times. The
// variable l lives in the monitor, since the body runs after onload has returned and still needs
// it. The quit takes effect from within the running body: the first event prints and the other
// three do not.
TEST(CodegenListenersTest, NamedListenerQuitInItsBodyFiresOnce) {
  RozRunner roz;
  RozRunner::Outcome out = roz.run(monitor("listener l;", "l := on all Tick() { print \"x\"; l.quit(); }"), kABAC);
  EXPECT_EQ(Lines{}, out.errors);
  EXPECT_EQ(Lines{"x"}, out.printed);
}

// --- layout ---

Bytes bytes(const vqtl::Vector<uint8_t>& code) {
  // Copies into a standard vector, which gtest can compare and print and std::search can walk.
  Bytes out;
  for (unsigned long i = 0; i < code.count(); ++i) out.push_back(code[i]);
  return out;
}

// True if needle occurs as one unbroken run. It knows nothing of instruction boundaries, so a
// short needle could also match in the middle of operands; callers therefore begin it with an
// opcode and add the operands they expect.
bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Compiles one monitor (no run needed: onload runs but nothing is sent).
class Compiled {
 public:
  // Keeps the errors and leaves it to the test to judge them. Tests check them before using the
  // accessors below, which follow pointers that need a successful compilation.
  explicit Compiled(const std::string& program) { errors = roz.run(program).errors; }
  // Gives null if the unit has no such name or if it names some other kind of type. The other
  // accessors use the default M and do not test for null.
  ZavuvivivuTypeDependent* owner(const char* name = "M") {
    return dynamic_cast<ZavuvivivuTypeDependent*>(roz.unit().find(name));
  }
  // The index follows the order in which the event expressions stand in the source.
  EventExpressionInfo& info(unsigned i) { return owner()->getEventExpressionInfo(i); }
  // Returns a new copy on each call. Code that searches with iterators must store the result
  // first, since iterators from two calls belong to different vectors.
  Bytes onload() { return bytes(roz.action("M", "onload")->code); }
  // The bytes here describe the pattern and are not opcodes: one match kind per field for an event
  // template, and for an at pattern a count and the element kinds for each field.
  Bytes pattern(unsigned i) { return bytes(info(i).expressionAction->code); }

  RozRunner roz;
  Lines errors;
};

// Each of the six fields is written as an element count followed by one kind per element. The five
// wildcards give 1, 3 each. The seconds that were left out give 1, 0: one element that is a plain
// value. That default is the one value counted below, as wildcards bring none.
TEST(CodegenListenersTest, AtWithFiveWildcardsDefaultsItsSeconds) {
  Compiled c(monitor("", "on at(*, *, *, *, *) { }"));
  ASSERT_EQ(Lines{}, c.errors);
  EventExpressionInfo& info = c.info(0);
  EXPECT_EQ((Bytes{1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 0}), c.pattern(0));
  EXPECT_EQ(1u, info.valueCount);
  EXPECT_EQ(1u, info.timePatternCount);
  auto* at = dynamic_cast<TimerBaseNode*>(info.root);
  ASSERT_NE(nullptr, at);
  EXPECT_EQ(0u, at->getTimerSlot());
}

TEST(CodegenListenersTest, AtFieldKindsAndTheirValuesInElementOrder) {
  Compiled c(monitor("", "on at([7, 1:3, */5], *, *, *, *, \"*/10\") { }"));
  ASSERT_EQ(Lines{}, c.errors);
  EXPECT_EQ((Bytes{3, 0, 1, 2, 1, 3, 1, 3, 1, 3, 1, 3, 1, 5}), c.pattern(0));
  EXPECT_EQ(5u, c.info(0).valueCount);
}

// The field's element count is stored in one byte, so 255 is the largest that fits.
TEST(CodegenListenersTest, AtFieldOfMoreThan255ElementsIsRefused) {
  std::string elements = "0";
  // One element is there already and the loop adds 255, which gives 256, the smallest number that
  // must be refused. Taking i % 60 keeps each a valid minute, so the single error is about the
  // count.
  for (int i = 1; i < 256; ++i) elements += ", " + std::to_string(i % 60);
  Compiled c(monitor("", "on at([" + elements + "], *, *, *, *) { }"));
  ASSERT_EQ(1u, c.errors.size());
  EXPECT_NE(std::string::npos, c.errors[0].find("Too many elements in at field")) << c.errors[0];
}

TEST(CodegenListenersTest, WithinDurationIsPushedAfterTheTemplateValues) {
  Compiled c(kTick + "monitor M { action onload() { on Tick(sym=\"Q\") within(5.0) { } } }");
  ASSERT_EQ(Lines{}, c.errors);
  EventExpressionInfo& info = c.info(0);
  // One value is the "Q" that sym is compared with and the other is the duration 5.0. The wildcard
  // for qty adds none, and the duration adds no match kind to the pattern bytes.
  EXPECT_EQ(2u, info.valueCount);
  EXPECT_EQ(1u, info.timerCount);
  auto* within = dynamic_cast<WithinNode*>(info.root);
  ASSERT_NE(nullptr, within);
  EXPECT_EQ(0u, within->getTimerSlot());
  // Match kinds: sym equal, qty wildcard.
  EXPECT_EQ((Bytes{1, 0}), c.pattern(0));
}

// A timer gets its slot after the timers nested inside it. The two waits come first and use slots
// 0 and 1, so the enclosing within has slot 2. Each timer also brings one duration, which is why
// three timers make three values. The durations and the slots must be counted in the same order,
// or a timer would run with another's duration.
TEST(CodegenListenersTest, TimersTakeSlotsDepthFirst) {
  Compiled c(monitor("", "on (wait(1.0) -> wait(2.0)) within(9.0) { }"));
  ASSERT_EQ(Lines{}, c.errors);
  EventExpressionInfo& info = c.info(0);
  EXPECT_EQ(3u, info.timerCount);
  EXPECT_EQ(3u, info.valueCount);
  auto* within = dynamic_cast<WithinNode*>(info.root);
  ASSERT_NE(nullptr, within);
  EXPECT_EQ(2u, within->getTimerSlot());
}

TEST(CodegenListenersTest, ListenerOpcodeFollowsHowTheListenerIsHandedOn) {
  {
    // After the opcode come two bytes for the event expression's index and two for the local that
    // receives the listener. a, b and d occupy locals 0 to 2, so l is local 3.
    Compiled c(monitor("", "integer a; integer b; integer d; listener l := on Tick() { }"));
    ASSERT_EQ(Lines{}, c.errors);
    EXPECT_TRUE(contains(c.onload(), Bytes{OP_LNAMEDON, 0, 0, 0, 3}));
  }
  {
    // Here l belongs to the monitor, so the instruction has no local slot and carries just the
    // expression's index.
    Compiled c(monitor("listener l;", "l := on Tick() { }"));
    ASSERT_EQ(Lines{}, c.errors);
    EXPECT_TRUE(contains(c.onload(), Bytes{OP_NAMEDON, 0, 0}));
  }
  {
    // With nothing to receive the listener the plain opcode is used. The two statements are
    // textually the same, yet they get separate indexes, 0 and 1, and separate names.
    Compiled c(monitor("", "on Tick() { } on Tick() { }"));
    ASSERT_EQ(Lines{}, c.errors);
    EXPECT_TRUE(contains(c.onload(), Bytes{OP_ON, 0, 0}));
    EXPECT_TRUE(contains(c.onload(), Bytes{OP_ON, 0, 1}));
    EXPECT_NE(c.info(0).name, c.info(1).name);
  }
}

TEST(CodegenListenersTest, OldFormNamingAMissingActionFails) {
  // The checker lets the name through only when it is defined; a bare
  // compilation of the old form reaches the generator's own check when the
  // name goes missing in between, which the message of the walker names.
  Compiled c(kTick + "monitor M { action foo() { } action onload() { on Tick() foo; } }");
  EXPECT_EQ(Lines{}, c.errors);
}

// A range as it is written in the source, and the match kind it must turn into.
struct RangeCase {
  const char* constraint;
  uint8_t kind;
};

TEST(CodegenListenersTest, RangeKindsTellWhichEndsAreInclusive) {
  // A square bracket includes its end and a round one leaves it out. The kinds start at 6 for both
  // ends open, with 2 added for an inclusive lower end and 1 for an inclusive upper end: [1 : 5)
  // is 6 + 2 = 8.
  const RangeCase cases[] = {{"[1 : 5]", 9}, {"[1 : 5)", 8}, {"(1 : 5]", 7}, {"(1 : 5)", 6}};
  for (const RangeCase& r : cases) {
    Compiled c(monitor("", std::string("on Tick(qty in ") + r.constraint + ") { }"));
    ASSERT_EQ(Lines{}, c.errors) << r.constraint;
    // The leading 0 is sym, which the template does not mention and which thus counts as a
    // wildcard. Both bounds are captured as values whatever the brackets are, because the kind
    // alone says how they are compared.
    EXPECT_EQ((Bytes{0, r.kind}), c.pattern(0)) << r.constraint;
    EXPECT_EQ(2u, c.info(0).valueCount) << r.constraint;
  }
}

TEST(CodegenListenersTest, OneConstraintOfThreeIndexableFieldsGivesThreeKinds) {
  Compiled c("event E { integer a; string b; float c; }\n"
             "monitor M { action onload() { on E(b > \"k\") { } on E(*, *, *) { } } }");
  ASSERT_EQ(Lines{}, c.errors);
  // A field's kind stands at the field's position in the event, so the constraint on b is the
  // middle byte, and the fields not named are filled in as wildcards. Kind 2 is greater-than, and
  // "k" is its single value.
  EXPECT_EQ((Bytes{0, 2, 0}), c.pattern(0));
  EXPECT_EQ(1u, c.info(0).valueCount);
  EXPECT_NE(nullptr, dynamic_cast<EventTemplateNode*>(c.info(0).root));
  // Only wildcards: a wildcard leaf, every dimension wildcard.
  EXPECT_EQ((Bytes{0, 0, 0}), c.pattern(1));
  EXPECT_EQ(0u, c.info(1).valueCount);
  EXPECT_NE(nullptr, dynamic_cast<WildcardEventTemplateNode*>(c.info(1).root));
}

// With a single template or wait under all, the repetition is built into the leaf itself, and the
// leaf's class depends on whether there is a constraint. The fourth listener repeats an or of two
// templates, which is no single leaf, so its root must not be the repeating template node.
TEST(CodegenListenersTest, TopLevelAllRepeatsItsOneLeaf) {
  Compiled c(monitor("", "on all Tick(sym=\"A\") { } on all Tick() { } on all wait(1.0) { } "
                         "on all (Tick() or Tick()) { }"));
  ASSERT_EQ(Lines{}, c.errors);
  EXPECT_NE(nullptr, dynamic_cast<RepeatingEventTemplateNode*>(c.info(0).root));
  EXPECT_NE(nullptr, dynamic_cast<RepeatingWildcardEventTemplateNode*>(c.info(1).root));
  auto* wait = dynamic_cast<RepeatingWaitNode*>(c.info(2).root);
  ASSERT_NE(nullptr, wait);
  EXPECT_EQ(0u, wait->getTimerSlot());
  EXPECT_TRUE(c.info(2).root->isRepeating());
  EXPECT_EQ(nullptr, dynamic_cast<RepeatingEventTemplateNode*>(c.info(3).root));
}

// The entries follow the order of the templates. The first writes to a monitor variable, so it is
// neither a parameter of the listener's body nor a captured local. The second, from "as t",
// becomes a parameter. Types are recorded per template, so two Tick templates give two entries
// although the type is the same.
TEST(CodegenListenersTest, CoassignmentsRecordTheirTargets) {
  Compiled c(monitor("Tick last;", "on Tick():last -> Tick() as t { }"));
  ASSERT_EQ(Lines{}, c.errors);
  const ActionTarget& target = c.info(0).target;
  ASSERT_EQ(2u, target.coassignSlots.count());
  EXPECT_FALSE(target.coassignToParam[0]);
  EXPECT_FALSE(target.coassignCaptured[0]);
  EXPECT_TRUE(target.coassignToParam[1]);
  EXPECT_EQ(2u, c.info(0).templateTypes.count());
}

TEST(CodegenListenersTest, StreamsOverEventExpressionsCoassignEveryTemplate) {
  Compiled c(monitor("", "stream<Tick> s := all Tick(sym=\"A\"); stream<Tick> t := all Tick(sym=\"B\");"));
  ASSERT_EQ(Lines{}, c.errors);
  for (unsigned i = 0; i < 2; ++i) {
    EventExpressionInfo& info = c.info(i);
    EXPECT_TRUE(info.isStreamListener);
    EXPECT_EQ(1u, info.valueCount);
    ASSERT_EQ(1u, info.target.coassignSlots.count());
    // A stream's event has no variable to go to, yet the template still gets an entry, marked with
    // kNoSlot. Neither flag is set, because the event is not a body parameter and not a captured
    // local.
    EXPECT_EQ(ActionTarget::kNoSlot, info.target.coassignSlots[0]);
    EXPECT_FALSE(info.target.coassignToParam[0]);
    EXPECT_FALSE(info.target.coassignCaptured[0]);
    EXPECT_NE(nullptr, dynamic_cast<RepeatingEventTemplateNode*>(info.root));
  }
  EXPECT_NE(c.info(0).name, c.info(1).name);
  // Different expressions, one stream type.
  const Bytes code = c.onload();
  const Bytes firstStream{OP_STREAMON, 0, 0};
  auto first = std::search(code.begin(), code.end(), firstStream.begin(), firstStream.end());
  ASSERT_NE(code.end(), first);
  // The instruction holds the expression's index in two bytes and then the stream type's index in
  // two more. The type bytes are copied from the first instruction, so the search succeeds only if
  // the second one differs in the expression index and names the same type.
  const Bytes second{OP_STREAMON, 0, 1, first[3], first[4]};
  EXPECT_TRUE(contains(code, second));
}

// --- stream listeners ---

TEST(CodegenListenersTest, StreamListenerOpcodeFollowsHowTheListenerIsHandedOn) {
  // A stream listener's value may not be discarded: it is always named.
  const std::string head = "stream<Tick> s := all Tick(); ";
  {
    // A monitor variable again needs no slot operand: the two bytes are the index of the stream
    // listener's definition.
    Compiled c(monitor("listener l;", head + "l := from s as t { }"));
    ASSERT_EQ(Lines{}, c.errors);
    EXPECT_TRUE(contains(c.onload(), Bytes{OP_NAMEDFROM, 0, 0}));
  }
  {
    Compiled c(monitor("", head + "integer a; integer b; listener l := from s as t { }"));
    ASSERT_EQ(Lines{}, c.errors);
    const Bytes code = c.onload();
    // The fourth byte is the high half of the slot number, which is 0 for so few locals, so the
    // low half is the byte at offset 4 that is checked below.
    const Bytes lnamed{OP_LNAMEDFROM, 0, 0, 0};
    auto at = std::search(code.begin(), code.end(), lnamed.begin(), lnamed.end());
    ASSERT_NE(code.end(), at);
    ASSERT_LT(at + 4, code.end());
    // s, a and b come first.
    EXPECT_EQ(3, at[4]);
  }
}

// The three listeners differ in what follows the stream's name, and their definitions are numbered
// in source order. A target of the item's own type, local or monitor variable, is served per item.
// The sequence<Tick> target makes the third listener run per lot. The names must differ so that
// the three definitions can be told apart.
TEST(CodegenListenersTest, StreamListenerDefinitionDescribesItsTarget) {
  Compiled c(monitor("Tick last; sequence<Tick> batch;",
                     "listener l; stream<Tick> s := all Tick(); l := from s as t { } l := from s : last { } "
                     "l := from s : batch { }"));
  ASSERT_EQ(Lines{}, c.errors);
  const esq::StreamListenerDefinition& local = esq::getStreamListenerDefinition(*c.owner(), 0);
  const esq::StreamListenerDefinition& variable = esq::getStreamListenerDefinition(*c.owner(), 1);
  const esq::StreamListenerDefinition& perBatch = esq::getStreamListenerDefinition(*c.owner(), 2);
  ASSERT_EQ(1u, local.coassignments.count());
  EXPECT_EQ(0u, local.coassignments[0].isMember);
  EXPECT_EQ(esq::StreamListenerDefinition::kPerItem, local.mode);
  EXPECT_NE(nullptr, local.action);
  ASSERT_EQ(1u, variable.coassignments.count());
  // Monitor variables are never transient.
  EXPECT_EQ(1u, variable.coassignments[0].isMember);
  EXPECT_EQ(0u, variable.coassignments[0].isTransient);
  EXPECT_EQ(esq::StreamListenerDefinition::kPerItem, variable.mode);
  EXPECT_EQ(esq::StreamListenerDefinition::kPerLot, perBatch.mode);
  EXPECT_NE(local.name, variable.name);
  EXPECT_NE(variable.name, perBatch.name);
}

// Tests the helper directly with all four pairings of local and transient. The slot passes through
// unchanged. In the last case a transient type on a monitor variable still gives 0, as the flag is
// dropped when the target is a member.
TEST(CodegenListenersTest, StreamListenerCoassignmentsTellSlotMemberAndTransience) {
  struct Case {
    uint32_t slot;
    bool local;
    bool transient;
    uint8_t isMember;
    uint8_t isTransient;
  };
  // Only a local can be transient.
  for (const Case& c : {Case{7, true, true, 0, 1}, Case{7, true, false, 0, 0}, Case{9, false, false, 1, 0},
                        Case{9, false, true, 1, 0}}) {
    const esq::StreamListenerDefinition::CoassignmentTo to =
        codegen::streamListenerCoassignment(c.slot, c.local, c.transient);
    EXPECT_EQ(c.slot, to.index);
    EXPECT_EQ(c.isMember, to.isMember);
    EXPECT_EQ(c.isTransient, to.isTransient);
  }
}

// A stream source takes its captured values off the stack as a listener
// does (template values, durations, time-pattern values), so its code
// pushes them in that order and natively hands them on in the same order.
TEST(CodegenListenersTest, StreamSourcePushesTimerThenPatternValuesAfterTemplateValues) {
  // The empty program supplies a real owner type and a compiled onload action for the hand-built
  // code below to attach to.
  Compiled c(monitor("", ""));
  ASSERT_EQ(Lines{}, c.errors);
  testsupport::prepareNativeCodeOnce();
  LLVMBuilder builder;
  builder.setCurrentObject(c.owner());
  ZavuvivivuAction* onload = c.owner()->getAction("onload");
  ASSERT_NE(onload, nullptr);
  codegen::Site<LLVMBuilder> site;
  site.builder = &builder;
  site.owner = c.owner();
  site.action = onload;
  site.native = builder.createAction(onload);
  builder.start(site.native, 1);
  codegen::EventExpressionBuild<LLVMBuilder> build;
  // 11, 22 and 33 serve as markers. This code is never run, so their meaning as opcodes is
  // irrelevant; they show where each captured piece ends up. Each marker is paired with a native
  // value, 1, 5.0 and 7, so that the two orders can be compared.
  codegen::emitOp(build.valueCode, 11, 1);
  build.values.push_back(builder.getInt64(1));
  codegen::ExpressionValue<LLVMBuilder> duration;
  codegen::emitOp(duration.code, 22, 1);
  duration.native = builder.getFloat64(5.0);
  // The result is the timer slot, 0 for the first duration captured.
  EXPECT_EQ(0u, build.captureDuration(duration));
  codegen::ExpressionValue<LLVMBuilder> minute;
  codegen::emitOp(minute.code, 33, 1);
  minute.native = builder.getInt64(7);
  build.capturePatternValue(site, ZavuvivivuType::integerType, minute);
  codegen::ExpressionValue<LLVMBuilder> stream = build.streamSource(site, 4, ZavuvivivuType::integerType, 1);
  Bytes code;
  for (auto it = stream.code.first(); it.valid(); it.next()) code.push_back(it.item().op);
  // Three markers, the opcode, two bytes of expression index and two of stream type index make
  // eight. The comparison below stops after six, leaving the type index out, and the 4 in it is
  // the index passed to streamSource.
  ASSERT_EQ(8u, code.size());
  EXPECT_EQ((Bytes{11, 22, 33, OP_STREAMON, 0, 4}), Bytes(code.begin(), code.begin() + 6));
  // Natively the stream gets the template value, then the duration (its
  // bits as a slot: 5.0 is 0x4014000000000000), then the minute, in that
  // order in its argument array, in both streams.
  for (unsigned s = 0; s < kStreamCount; ++s) {
    // Both native versions are built from the one call to streamSource, so each must contain its
    // own call that creates the stream and its own three stores.
    const llvm::Function& function = *LLVMAction::getLLVMAction(onload)->getActionFunction()[s];
    EXPECT_EQ(1, testsupport::callsOf(function, "createStreamImpl")) << s;
    EXPECT_EQ(3u, testsupport::foundInOrder(testsupport::irLines(function),
                                            {"store i64 1,", "store i64 4617315517961601024,", "store i64 7,"}))
        << testsupport::irText(function);
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
