// The byte-code layouts of the compound statements: the distances each
// layout computes, and every distance one byte inside and one byte outside
// its 16-bit limit with the limit's message.
#include "compiler/codegen/CompoundCode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "types/CompilerException.h"
#include "events/ZavuvivivuEventType.h"
#include "types/OpcodeLookup.h"
#include "testsupport/CodeListing.h"
#include "compiler/codegen/NonLLVMBuilder.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace cg = codegen;
using testsupport::codeListingText;

// n bytes of NOP, an instruction no merging pattern touches.
cg::Code nops(int n) {
  cg::Code code;
  for (int i = 0; i < n; ++i) cg::emitOp(code, OP_NOP, 7);
  return code;
}

cg::Code ops(std::initializer_list<uint8_t> bytes) {
  cg::Code code;
  for (uint8_t b : bytes) cg::emitOp(code, b, 7);
  return code;
}

// The message of the CompilerException build raises, "" when none.
std::string failure(const std::function<void()>& build) {
  try {
    build();
  } catch (const CompilerException& e) {
    return e.what();
  }
  return "";
}

TEST(CompoundCodeTest, IfWithoutElseSkipsTheThenPart) {
  cg::Code out = ops({OP_BCONSTTRUE});
  cg::Code thenPart = ops({OP_DIE});
  cg::Code elsePart;
  cg::appendBranches(out, thenPart, elsePart, 7, "Too much code in if clause");
  EXPECT_EQ("BCONSTTRUE; IFNOT 00 01; DIE", codeListingText(out));
}

TEST(CompoundCodeTest, ThenPartEndsInAJumpOverTheElsePart) {
  cg::Code out = ops({OP_BCONSTTRUE});
  cg::Code thenPart = ops({OP_DIE});
  cg::Code elsePart = ops({OP_ICONST0, OP_POP});
  cg::appendBranches(out, thenPart, elsePart, 7, "Too much code in if clause");
  EXPECT_EQ("BCONSTTRUE; IFNOT 00 04; DIE; GOTO 00 02; ICONST0; POP", codeListingText(out));
}

TEST(CompoundCodeTest, IfpresentNameIsGuardedByTheRunningResult) {
  cg::Code out = ops({OP_BCONSTTRUE});
  cg::Code value = ops({OP_ICONST0});
  cg::appendIfpresentName(out, value, 2, 7);
  EXPECT_EQ("BCONSTTRUE; DUP; IFNOT 00 08; POP; ICONST0; DUP; UNPACKVALUE; LSTORE 00 02; CHECKEMPTY", codeListingText(out));
}

TEST(CompoundCodeTest, EmptyWhileJumpsToItsConditionAndBack) {
  cg::Code condition = ops({OP_BCONSTTRUE});
  cg::Code body;
  EXPECT_EQ("GOTO 00 00; BCONSTTRUE; IF FF FC", codeListingText(cg::whileLoop(condition, body, 7)));
}

TEST(CompoundCodeTest, WhileBreakLeavesAndContinueTestsAgain) {
  cg::Code condition = ops({OP_BCONSTTRUE});
  cg::Code body;
  cg::emitOp(body, OP_GOTO, 7);
  cg::appendInt16(-3, body, 7, "");
  cg::emitOp(body, OP_GOTO, 7);
  cg::appendInt16(-2, body, 7, "");
  // The break (first) lands after the IF, 10 bytes from the body's start;
  // the continue on the condition, right after itself.
  EXPECT_EQ("GOTO 00 06; GOTO 00 07; GOTO 00 00; BCONSTTRUE; IF FF F6", codeListingText(cg::whileLoop(condition, body, 7)));
}

TEST(CompoundCodeTest, ForLoopKeepsTheSequenceAndCountsFromMinusOne) {
  cg::Code sequence = ops({OP_NOP});
  cg::Code prefix;
  cg::Code store;
  cg::emitOpU16(store, OP_LSTORE, 0, 7, "");
  cg::Code body = ops({OP_NOP});
  // The element stretch's LLOAD, LLOAD, SLOAD is one macro instruction;
  // its GOTO lands on the body, 19 bytes back.
  EXPECT_EQ(
      "NOP; LSTORE 00 02; ICONSTM1; LSTORE 00 01; GOTO 00 01; NOP; FORINC 00 01 00 02 00 0B; "
      "L2SLOAD 00 02 00 01; LSTORE 00 00; GOTO FF ED",
      codeListingText(cg::forLoop(sequence, prefix, store, body, 1, 2, 7)));
}

TEST(CompoundCodeTest, CasesTestTheirTypeAndUnboxPrimitives) {
  cg::Code eventBody = ops({OP_NOP});
  EXPECT_EQ("DUP; ISTYPE 00 04; IFNOT 00 07; LSTORE 00 03; NOP", codeListingText(cg::switchCase(eventBody, 4, false, 3, 7)));
  cg::Code integerBody = ops({OP_NOP});
  EXPECT_EQ("DUP; ISTYPE 00 04; IFNOT 00 0A; OLOAD 00 00; LSTORE 00 03; NOP",
            codeListingText(cg::switchCase(integerBody, 4, true, 3, 7)));
}

TEST(CompoundCodeTest, SwitchChainsItsCasesAndEndsInDefaultOrUnmatched) {
  cg::Code value = ops({OP_ICONST0});
  cg::SwitchLayout layout;
  layout.start(value, 3);
  cg::Code first = ops({OP_NOP});
  cg::Code second = ops({OP_NOP, OP_NOP});
  layout.addCase(first, 4);
  layout.addCase(second, 5);
  EXPECT_EQ("ICONST0; NOP; GOTO 00 02; NOP; NOP; GOTO 00 01; UNMATCHEDSWITCHANY", codeListingText(layout.finish(nullptr)));

  cg::Code value2 = ops({OP_ICONST0});
  cg::SwitchLayout withDefault;
  withDefault.start(value2, 3);
  cg::Code only = ops({OP_NOP});
  withDefault.addCase(only, 4);
  cg::Code defaultCode = ops({OP_POP});
  EXPECT_EQ("ICONST0; NOP; GOTO 00 01; POP", codeListingText(withDefault.finish(&defaultCode)));
}

TEST(CompoundCodeTest, TryLeadsToItsHandler) {
  cg::Code empty;
  cg::Code noHandler;
  EXPECT_EQ("TRY 00 01 00 02 00 03; CATCH", codeListingText(cg::tryCatch(empty, noHandler, 2, 3, 7)));
  cg::Code body = ops({OP_NOP});
  cg::Code handler = ops({OP_NOP, OP_NOP});
  EXPECT_EQ("TRY 00 05 00 02 00 03; NOP; CATCH; GOTO 00 02; NOP; NOP", codeListingText(cg::tryCatch(body, handler, 2, 3, 7)));
}

// One limit: the layout built with a stretch of size bytes.
struct Limit {
  const char* name;
  const char* message;
  int largest;  // the largest stretch that fits
  std::function<void(int)> build;
};

class CompoundLimitTest : public ::testing::TestWithParam<Limit> {};

TEST_P(CompoundLimitTest, OneByteInsideFitsAndOneByteOutsideFails) {
  const Limit& limit = GetParam();
  EXPECT_EQ("", failure([&] { limit.build(limit.largest); }));
  EXPECT_EQ(limit.message, failure([&] { limit.build(limit.largest + 1); }));
}

void ifWith(int thenBytes, int elseBytes) {
  cg::Code out;
  cg::Code thenPart = nops(thenBytes);
  cg::Code elsePart = nops(elseBytes);
  cg::appendBranches(out, thenPart, elsePart, 7, "Too much code in if clause");
}

void forWith(int bodyBytes) {
  cg::Code sequence;
  cg::Code prefix;
  cg::Code store;
  cg::emitOpU16(store, OP_LSTORE, 0, 7, "");
  cg::Code body = nops(bodyBytes);
  cg::forLoop(sequence, prefix, store, body, 1, 2, 7);
}

void switchWith(int firstBytes, int secondBytes, int defaultBytes, bool primitive) {
  cg::Code value;
  cg::SwitchLayout layout;
  layout.start(value, 1);
  cg::Code firstBody = nops(firstBytes);
  cg::Code first = cg::switchCase(firstBody, 0, primitive, 0, 1);
  layout.addCase(first, 1);
  cg::Code second = nops(secondBytes);
  layout.addCase(second, 2);
  cg::Code defaultCode = nops(defaultBytes);
  layout.finish(&defaultCode);
}

void tryWith(int protectedBytes, int handlerBytes, int catchType, int catchLocal) {
  cg::Code body = nops(protectedBytes);
  cg::Code handler = nops(handlerBytes);
  cg::tryCatch(body, handler, catchType, catchLocal, 7);
}

const Limit kLimits[] = {
    // IFNOT skips the then part and its 3-byte GOTO over a 1-byte else.
    {"ThenPart", "Too much code in if clause", 32764, [](int n) { ifWith(n, 1); }},
    {"ThenPartWithoutElse", "Too much code in if clause", 32767, [](int n) { ifWith(n, 0); }},
    {"ElsePart", "Too much code in else clause", 32767, [](int n) { ifWith(1, n); }},
    {"IfpresentValue", "Too much code in ifpresent expression", 32760,
     [](int n) {
       cg::Code out;
       cg::Code value = nops(n);
       cg::appendIfpresentName(out, value, 0, 7);
     }},
    {"IfpresentLocal", "Too many local variables", 65535,
     [](int n) {
       cg::Code out;
       cg::Code value;
       cg::appendIfpresentName(out, value, static_cast<unsigned>(n), 7);
     }},
    // The IF back to the body spans the body, the condition and itself.
    {"WhileBody", "Body of while clause too large", 32765,
     [](int n) {
       cg::Code condition;
       cg::Code body = nops(n);
       cg::whileLoop(condition, body, 7);
     }},
    {"WhileCondition", "Body of while clause too large", 32765,
     [](int n) {
       cg::Code condition = nops(n);
       cg::Code body;
       cg::whileLoop(condition, body, 7);
     }},
    // The backward GOTO spans the body, FORINC (7) and the element (11).
    {"ForBody", "Body of for loop too large", 32750, [](int n) { forWith(n); }},
    {"ForCounter", "Too many local variables", 65535,
     [](int n) {
       cg::Code sequence, prefix, store, body;
       cg::forLoop(sequence, prefix, store, body, static_cast<unsigned>(n), 0, 7);
     }},
    // IFNOT skips LSTORE, [OLOAD,] the body and the GOTO after the case.
    {"EventCaseBody", "Case Not Satisfied", 32761, [](int n) { switchWith(n, 0, 0, false); }},
    {"IntegerCaseBody", "Case Not Satisfied", 32758, [](int n) { switchWith(n, 0, 0, true); }},
    {"NextCase", "Jump To Next GoTo", 32767, [](int n) { switchWith(0, n, 0, false); }},
    {"DefaultBody", "Jump Out of the switch statement", 32767, [](int n) { switchWith(0, 0, n, false); }},
    {"CaseType", "Case Type defined", 65535,
     [](int n) {
       cg::Code body;
       cg::switchCase(body, static_cast<unsigned>(n), false, 0, 7);
     }},
    // TRY spans the protected code, CATCH and the GOTO over the handler.
    {"ProtectedCode", "Too much code in try clause", 32763, [](int n) { tryWith(n, 1, 0, 0); }},
    {"Handler", "Too much code in catch clause", 32767, [](int n) { tryWith(0, n, 0, 0); }},
    {"CatchType", "Too many catch types", 65535, [](int n) { tryWith(0, 0, n, 0); }},
    {"CatchTarget", "Too many catch targets", 65535, [](int n) { tryWith(0, 0, 0, n); }},
};

INSTANTIATE_TEST_SUITE_P(Distances, CompoundLimitTest, ::testing::ValuesIn(kLimits),
                         [](const ::testing::TestParamInfo<Limit>& info) { return std::string(info.param.name); });

// A wrapper type without a constructor cannot wrap the value: the store is
// refused rather than keeping the bare value where a wrapped one belongs.
TEST(CompoundCodeTest, WrappingIntoATypeWithoutConstructorIsAnInternalError) {
  // The store is refused before anything is emitted: the byte-code
  // generator's builder serves.
  using B = NonLLVMBuilder;
  NameStore::Locker lock;
  auto* package = new NameSpace("unwrappable", NameStore::root);
  auto* wrapper = new ZavuvivivuEventType("Plain", package);
  {
    B builder;
    cg::Site<B> site;
    site.builder = &builder;
    site.owner = wrapper;
    cg::ExpressionValue<B> value;
    cg::emitOp(value.code, OP_ICONST1, 7);
    value.native = builder.getInt64(1);
    EXPECT_EQ("Internal error: unwrappable.Plain has no \"::init::\"",
              failure([&] { cg::wrapValue(site, wrapper, value, 7); }));
    EXPECT_EQ("ICONST1", codeListingText(value.code)) << "nothing is appended";
  }
  delete package;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
