// What every rule of the code generator shares: one byte code from every
// build of the walker, constructs without code refused by name, the
// nesting limit, anonymous names, and the containers code is built in.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "types/BytecodeOpInfo.h"
#include "types/CompilerException.h"
#include "compiler/codegen/BytecodeEmit.h"
#include "compiler/codegen/CodegenSupport.h"
#include "native/NativeCodeGeneratorEntries.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/RozRunner.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqtl/List.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::CompiledRuntime;
using testsupport::RozRunner;
using Lines = std::vector<std::string>;

const char kProgram[] =
    "event E {\n  string s;\n  action get() returns string { return s; }\n  action set(string v) { s := v; }\n}\n"
    "monitor M {\n  string g := \"global\";\n  constant integer TWO := 2;\n"
    "  action onload() {\n    integer two := TWO;\n    log \"loaded\" at DEBUG;\n    log name();\n"
    "    print name();\n    {\n      print g;\n    }\n  }\n"
    "  action name() returns string {\n    return \"m\";\n  }\n  action ondie() {\n    die;\n  }\n}";

// Every action's code, by type and action name.
std::map<std::string, std::vector<uint8_t>> allCode(RozRunner& roz) {
  // Keys look like E.get or M.onload. A type that the unit does not have adds nothing, which a
  // caller can notice by the number of entries.
  std::map<std::string, std::vector<uint8_t>> out;
  for (const char* type : {"E", "M"}) {
    auto* owner = dynamic_cast<ZavuvivivuTypeDependent*>(roz.unit().find(type));
    for (unsigned i = 0; owner != nullptr && i < owner->numActions(); ++i) {
      ZavuvivivuAction* action = owner->getActionInOrder(i);
      out[std::string(type) + "." + action->getName()] = roz.code(type, action->getName());
    }
  }
  return out;
}

TEST(CodegenWalkerTest, EveryBuildOfTheWalkerGivesTheSameByteCode) {
  RozRunner plain;
  ASSERT_EQ(Lines{}, plain.run(kProgram).errors);
  const auto expected = allCode(plain);
  // kProgram declares five actions; the other six entries are ones the compiler adds. The count
  // also keeps two empty maps from passing as equal.
  ASSERT_EQ(11u, expected.size());
  // The reference code is collected before this object is created, and native runs while it lives.
  // Created any earlier, it would cover both runs and the comparison would show nothing.
  CompiledRuntime compiled;
  RozRunner native;
  ASSERT_EQ(Lines{}, native.run(kProgram).errors);
  EXPECT_EQ(expected, allCode(native));
}

TEST(CodegenWalkerTest, EveryWalkEndsWithNoScopeRecordLive) {
  CompiledRuntime compiled;
  // An at field of 256 elements is refused while its listener is compiled.
  std::string tooMany = "[0";
  // The 0 already in the string and 255 more make 256 elements. The remainder keeps the values
  // between 0 and 59, so 60 is written as 0 again.
  for (int i = 1; i < 256; ++i) tooMany += ", " + std::to_string(i % 60);
  tooMany += "]";
  const std::string sources[] = {
      kProgram,
      // Raised from inside a nested event's action and from a block of a
      // monitor action.
      "monitor M {\n  event Inner {\n    action f() {\n      on at(" + tooMany + ", *, *, *, *) {}\n    }\n  }\n"
      "  action onload() {}\n}",
      "monitor M {\n  action onload() {\n    {\n      on at(" + tooMany + ", *, *, *, *) {}\n    }\n  }\n}",
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    RozRunner roz;
    const size_t errors = roz.run(source).errors.size();
    // Only kProgram, the first source, is expected to compile without error. The test is by
    // address, so the loop has to bind source by reference; a copy would never match.
    EXPECT_EQ(&source == &sources[0] ? 0u : 1u, errors);
    EXPECT_EQ(0u, codegen::nativeLiveScopeRecordsAfterLastWalk());
  }
}

// The parser refuses more than 1000 levels of blocks or operators; the
// walker follows the deepest tree it accepts on the compile thread's stack.
TEST(CodegenWalkerTest, TheDeepestNestingTheParserAcceptsIsWalked) {
  // Slightly below 1000, since enclosing constructs such as the action's own block count as levels
  // too. The number is also odd: 995 minus signs turn 1 into -1, while an even number would print
  // 1, as if none had been applied.
  const int depth = 995;
  std::string open;
  std::string close;
  for (int i = 0; i < depth; ++i) {
    open += "{";
    close += "}";
  }
  RozRunner blocks;
  const RozRunner::Outcome nested =
      blocks.run("monitor M {\n  action onload() {\n    " + open + " print \"deep\"; " + close + "\n  }\n}");
  EXPECT_EQ(Lines{}, nested.errors);
  EXPECT_EQ(Lines{"deep"}, nested.printed);
  std::string minus;
  for (int i = 0; i < depth; ++i) minus += "- ";
  RozRunner operators;
  const RozRunner::Outcome negated = operators.run("monitor M {\n  action onload() {\n    integer j := 1; integer i := " +
                                                   minus + "j; print i.toString();\n  }\n}");
  EXPECT_EQ(Lines{}, negated.errors);
  EXPECT_EQ(Lines{"-1"}, negated.printed);
}

TEST(CodegenWalkerTest, OneLevelPastTheNestingLimitIsRefused) {
  // Each guard with a counter adds one level while it lives. The guard last brings the count
  // exactly to the limit, which is still accepted; past would be one more and throws.
  uint32_t depth = codegen::kMaxCodegenNesting - 1;
  {
    codegen::NestingGuard last(&depth, nullptr, "expressions");
    EXPECT_EQ(codegen::kMaxCodegenNesting, depth);
    try {
      codegen::NestingGuard past(&depth, nullptr, "expressions");
      ADD_FAILURE() << "no exception";
    } catch (const CompilerException& e) {
      EXPECT_EQ(std::string("Nesting too deep for the code generator: more than 1000 levels of expressions"), e.what());
      EXPECT_EQ(std::string("OtherInternalException"), e.getType());
    }
    // A constructor that throws gets no destructor call, so past has to leave the count as it
    // found it; otherwise every refusal would use up one level.
    EXPECT_EQ(codegen::kMaxCodegenNesting, depth);
  }
  EXPECT_EQ(codegen::kMaxCodegenNesting - 1, depth);
  // Outside a declaration nothing is counted.
  codegen::NestingGuard uncounted(nullptr, nullptr, "statements");
}

TEST(CodegenWalkerTest, AnonymousNamesCountPerLevelInsideAndOutsideActionBodies) {
  RozRunner roz;
  ASSERT_EQ(Lines{}, roz.run("monitor M {\n  action onload() {}\n  action f() {}\n}").errors);
  ZavuvivivuAction* f = roz.action("M", "f");
  ASSERT_NE(nullptr, f);
  const std::string signature = f->getCallableType()->getFullName();
  // Inside a body the outermost level is the declaration's: left out.
  EXPECT_EQ(":f:" + signature + ":1", codegen::anonymousName(f, {4, 1}));
  EXPECT_EQ(":f:" + signature + ":2:3", codegen::anonymousName(f, {4, 2, 3}));
  // Without an action there is no prefix and no level is dropped: {1, 7} gives :1:7, where f would
  // give its prefix and then :7.
  EXPECT_EQ(":5", codegen::anonymousName(nullptr, {5}));
  EXPECT_EQ(":1:7", codegen::anonymousName(nullptr, {1, 7}));
}

TEST(CodegenWalkerTest, VectorsOfCodeListsGrowAndShrinkByTheirCapacityPolicy) {
  using Code = vqtl::List<BytecodeOpInfo>;
  struct Case {
    unsigned long capacity;
    unsigned long elements;
    unsigned long afterShrink;
  };
  // One element in 64 shrinks to 2 and 40 in 128 to 64, the next power of two. A capacity of 32
  // stays although one element would fit in less, and an empty vector goes back to 32, not to 0.
  const Case cases[] = {{64, 1, 2}, {32, 1, 32}, {64, 0, 32}, {128, 40, 64}, {64, 40, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.capacity) + "/" + std::to_string(c.elements));
    vqtl::Vector<Code> lists;
    lists.grow(c.capacity);
    ASSERT_EQ(c.capacity, lists.capacity());
    for (unsigned long i = 0; i < c.elements; ++i) {
      Code code;
      // The first opcode is the index of the list, so after the shrink it shows that each list
      // kept its place.
      codegen::emitOp(code, static_cast<uint8_t>(i), static_cast<int>(i));
      codegen::emitOp(code, 1, static_cast<int>(i));
      lists.add(code);
    }
    lists.shrink();
    EXPECT_EQ(c.afterShrink, lists.capacity());
    // The lists moved over whole.
    for (unsigned long i = 0; i < c.elements; ++i) {
      ASSERT_EQ(2u, lists[i].count());
      EXPECT_EQ(static_cast<uint8_t>(i), lists[i].first().item().op);
    }
  }
  vqtl::Vector<Code> empty;
  empty.grow(1);
  EXPECT_EQ(32u, empty.capacity());
  // 33 is rounded up to 64, not met exactly.
  empty.grow(33);
  EXPECT_EQ(64u, empty.capacity());
}

TEST(CodegenWalkerTest, CodeListsJoinWithoutCopyingAndMoveOnAssignment) {
  using Code = vqtl::List<BytecodeOpInfo>;
  Code a;
  Code b;
  codegen::emitOp(a, 1, 1);
  codegen::emitOp(b, 2, 2);
  codegen::emitOp(b, 3, 2);
  // Taken before the append, so that comparing addresses can show whether the nodes of b were
  // relinked or copied.
  const BytecodeOpInfo* second = &b.first().item();
  Code none;
  a.append(none);
  EXPECT_EQ(1u, a.count());
  a.append(b);
  EXPECT_EQ(3u, a.count());
  EXPECT_TRUE(b.empty());
  auto it = a.first();
  it.next();
  // The node itself moved.
  EXPECT_EQ(second, &it.item());
  Code into;
  into.append(a);
  EXPECT_EQ(3u, into.count());
  // The lambda only steps an iterator to the second node inside the macro's argument. The address
  // is still that of b's first node, after two joins.
  EXPECT_EQ(second, &[&] {
    auto n = into.first();
    n.next();
    return n;
  }().item());
  Code target;
  target = std::move(into);
  EXPECT_EQ(3u, target.count());
  EXPECT_TRUE(into.empty());
  // Moving a list onto itself must keep the three nodes; an assignment that emptied the target
  // before taking from the source would lose them.
  target = std::move(target);
  EXPECT_EQ(3u, target.count());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
