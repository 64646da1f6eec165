// The stack, arithmetic, comparison, constant, load, store and macro
// instructions of the standard interpreter, run on real interpreter states
// through the test assembler.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterState.h"
#include "platform/Decimal64.h"
#include "runtime/MethodRuntimeError.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/TestMonitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuOptional.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::InterpreterHarness;
using Values = std::vector<ZavuvivivuValue>;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr uint32_t kFrame = 16;

ZavuvivivuValue I(int64_t v) { return ZavuvivivuValue::fromInt(v); }
ZavuvivivuValue F(double v) { return ZavuvivivuValue::fromFloat(v); }
// A decimal travels in a slot as its 64 raw bits, so the parsed bits go into u; the arithmetic
// test turns a result back with decimal64::fromBits on the same member.
ZavuvivivuValue D(const char* text) {
  ZavuvivivuValue v;
  v.u = decimal64::parse(text).bits();
  return v;
}
ZavuvivivuValue O(ZavuvivivuObjectBase* o) { return ZavuvivivuValue::fromObject(o); }

// Runs source as an action whose parameters are args (extra integer locals
// as asked) and answers what it returns.
ZavuvivivuValue run(InterpreterHarness& h, const std::string& source, const Values& args, unsigned extraLocals = 0) {
  // The arguments take the locals from 0 up and the extra locals follow them: with one argument
  // and extraLocals 1, local 0 is the argument and local 1 is free for the code to store into. The
  // LLOAD and LSTORE numbers in the sources rely on this.
  return h.run(h.action(source, static_cast<unsigned>(args.size()), extraLocals, kFrame), args);
}

// An empty sequence<integer> without owner; the test frees it (del).
ZavuvivivuSequence* newSequence() {
  return ZavuvivivuSequence::factory(ZavuvivivuType::seqIntegerType, ZavuvivivuObjectBase::nullArgs, 0, false);
}

// a OP b: the instruction OP on the arguments a and b.
ZavuvivivuValue binary(InterpreterHarness& h, const char* op, ZavuvivivuValue a, ZavuvivivuValue b) {
  // a is pushed first, so b lies on top of the stack when op runs; for ISUB, IDIV and the ordered
  // comparisons that makes a the left operand.
  return run(h, std::string("LLOAD 0; LLOAD 1; ") + op + "; RETURN", {a, b});
}

// A run that must raise an error that becomes an ROZ exception: its
// message and type, the position when it is an interpreter error, the state
// as the error left it and the action.
struct Raised {
  std::string message;
  std::string type;
  // Points into action->code and is set only for an InterpreterRuntimeException. For the other two
  // kinds of error it stays null, so offset() has a meaning only after an interpreter error.
  uint8_t* position = nullptr;
  std::unique_ptr<InterpreterState> state;
  ZavuvivivuAction* action = nullptr;
  // The position's offset in the action's code.
  long offset() const { return position - action->code.items(); }
};

// Starts the state itself and resumes it directly, since run() answers only the returned value and
// the tests need the state after the throw. Each catch copies the message and type out of the
// exception before it is gone; an exception of another type is not caught here and goes on to
// gtest.
Raised runToError(InterpreterHarness& h, const std::string& source, const Values& args, unsigned extraLocals = 0) {
  Raised r;
  r.action = h.action(source, static_cast<unsigned>(args.size()), extraLocals, kFrame);
  r.state = h.start(r.action, args);
  try {
    Interpreter::resumeInterpretation(r.state.get());
    ADD_FAILURE() << source << ": no runtime error";
  } catch (const InterpreterRuntimeException& e) {
    r.message = e.what();
    r.type = e.getType();
    r.position = e.getPosition();
  } catch (const MethodRuntimeError& e) {
    r.message = e.what();
    r.type = e.getType();
  } catch (const ZavuvivivuException& e) {
    r.message = e.what();
    r.type = e.getType();
  }
  return r;
}

// Strings made for a test and released at its end.
class Strings {
 public:
  // Every call adds an entry to made_, even for a text asked for before, and the destructor
  // releases each entry once. The tests declare their Strings after the harness, so the strings
  // are released before the harness is destroyed.
  ZavuvivivuString* operator()(const char* text) {
    made_.push_back(ZavuvivivuString::create(text, ZavuvivivuObjectBase::nullArgs, false));
    return made_.back();
  }
  ~Strings() {
    for (ZavuvivivuString* s : made_) ZavuvivivuString::release(s);
  }

 private:
  std::vector<ZavuvivivuString*> made_;
};

TEST(StandardInterpreterOpsTest, IntegerInstructions) {
  InterpreterHarness h;
  struct Case {
    const char* op;
    int64_t a, b, result;
  };
  // Division cuts towards zero, 7 / -2 being -3, and the modulus takes the sign of the dividend,
  // so -7 gives -1. Shift counts use their low six bits: 65 shifts by 1 (3 becomes 6), 64 by 0,
  // and -1 by 63, which moves 1 into the sign bit. ISR copies the sign down, so kMin shifted by 63
  // is -1.
  const Case cases[] = {
      {"IADD", 2, 3, 5},
      {"IADD", std::numeric_limits<int64_t>::max(), 1, kMin},
      {"ISUB", kMin, 1, std::numeric_limits<int64_t>::max()},
      {"IMUL", kMin, -1, kMin},
      {"IDIV", 7, -2, -3},
      {"IDIV", -7, 2, -3},
      {"IDIV", 7, 2, 3},
      {"IDIV", int64_t{1} << 40, 3, (int64_t{1} << 40) / 3},
      {"IDIV", kMin, -1, kMin},  // wraps as IMUL does, no trap
      {"IMOD", 7, -2, 1},
      {"IMOD", -7, 2, -1},
      {"IMOD", kMin, -1, 0},
      {"IAND", 12, 10, 8},
      {"IOR", 12, 10, 14},
      {"IXOR", 12, 10, 6},
      {"ISL", 3, 65, 6},
      {"ISL", 3, 64, 3},
      {"ISL", 1, -1, kMin},
      {"ISR", -8, 65, -4},
      {"ISR", kMin, 63, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, binary(h, c.op, I(c.a), I(c.b)).i) << c.a << " " << c.op << " " << c.b;
  }
  EXPECT_EQ(-5, run(h, "LLOAD 0; INEG; RETURN", {I(5)}).i);
  EXPECT_EQ(kMin, run(h, "LLOAD 0; INEG; RETURN", {I(kMin)}).i);
  // INOT flips every bit, so 0 becomes -1; a logical not would give 1.
  EXPECT_EQ(-1, run(h, "LLOAD 0; INOT; RETURN", {I(0)}).i);
}

TEST(StandardInterpreterOpsTest, DivisionByZeroRaisesAtTheInstructionWithTheStackUnchanged) {
  InterpreterHarness h;
  const struct {
    const char* op;
    const char* message;
  } cases[] = {{"IDIV", "Integer divide by zero"}, {"IMOD", "Integer modulus by zero"}};
  for (const auto& c : cases) {
    Raised r = runToError(h, std::string("LLOAD 0; LLOAD 1; ") + c.op + "; RETURN", {I(7), I(0)});
    EXPECT_EQ(c.message, r.message);
    EXPECT_EQ("ArithmeticException", r.type);
    // Each LLOAD takes three bytes, the opcode and a 16-bit local number, so the failing opcode
    // stands at 2 * 3 = 6. The position names this opcode and not the instruction after it.
    EXPECT_EQ(6, r.offset()) << "the opcode of " << c.op;
    // stackTop points at the last pushed slot, not past it: the divisor 0 is at index 0 and the
    // dividend 7 below it at -1. Had the instruction popped before its check, the 0 would no
    // longer be on top.
    EXPECT_EQ(0, r.state->stackTop[0].i);
    EXPECT_EQ(7, r.state->stackTop[-1].i);
  }
}

// Comparisons and boolean operations: a's slot holds a pattern in its upper
// bytes, which the result keeps; booleans are read from the low byte only.
TEST(StandardInterpreterOpsTest, BooleanResultsWriteTheLowByteOnly) {
  InterpreterHarness h;
  // The low byte is 0 so that B can put the boolean there, and the other seven bytes are non-zero
  // so that a result written over the whole slot would show.
  const int64_t pattern = 0x1122334455667700;
  auto B = [&](bool v) { return I(pattern | (v ? 1 : 0)); };
  struct Case {
    const char* op;
    ZavuvivivuValue a, b;
    bool result;
  };
  const double nan = std::nan("");
  // A NaN operand makes equality and order false and inequality true, for floats and decimals
  // alike. ILTE with -1 is false because the comparison is signed. -0.0 equals 0.0, and decimals
  // compare by value, so 1 equals 1.000.
  const Case cases[] = {
      {"IEQ", I(pattern), I(pattern), true},
      {"INEQ", I(pattern), I(pattern), false},
      {"ILT", I(pattern), I(pattern + 1), true},
      {"ILTE", I(pattern), I(-1), false},
      {"IGT", I(pattern), I(kMin), true},
      {"IGTE", I(pattern), I(pattern), true},
      {"FEQ", F(nan), F(nan), false},
      {"FNEQ", F(nan), F(nan), true},
      {"FLT", F(nan), F(1), false},
      {"FLTE", F(1), F(nan), false},
      {"FGT", F(nan), F(1), false},
      {"FGTE", F(1), F(nan), false},
      {"FEQ", F(-0.0), F(0.0), true},
      {"FLT", F(-1.5), F(0.0), true},
      {"DEQ", D("1"), D("1.000"), true},
      {"DNEQ", D("NaN"), D("NaN"), true},
      {"DEQ", D("NaN"), D("NaN"), false},
      {"DLT_", D("NaN"), D("1"), false},
      {"DLT_", D("-2"), D("1"), true},
      {"DLTE", D("1"), D("1"), true},
      {"DGT", D("2"), D("1"), true},
      {"DGTE", D("1"), D("NaN"), false},
      {"BAND", B(true), B(false), false},
      {"BAND", B(true), B(true), true},
      {"BAND", B(false), B(true), false},
      {"BOR", B(true), B(false), true},
      {"BOR", B(false), B(false), false},
      {"BOR", B(false), B(true), true},
      {"BXOR", B(true), B(false), true},
      {"BXOR", B(true), B(true), false},
      {"BEQ", B(true), B(true), true},
      {"BEQ", B(false), B(false), true},
      {"BEQ", B(true), B(false), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    ZavuvivivuValue r = binary(h, c.op, c.a, c.b);
    EXPECT_EQ(c.result ? 1 : 0, r.u & 0xFF);
    // The result replaces a, the deeper of the two operands, so the other bytes of the slot are
    // those of a. Reading a boolean as a whole integer would pick them up, hence the masks with
    // 0xFF in the checks of this file.
    EXPECT_EQ(c.a.u & ~uint64_t{0xFF}, r.u & ~uint64_t{0xFF}) << "upper bytes kept";
  }
  EXPECT_EQ(pattern, run(h, "LLOAD 0; BNOT; RETURN", {B(true)}).i);
  EXPECT_EQ(1u, run(h, "BCONSTTRUE; RETURN", {}).u & 0xFF);
}

TEST(StandardInterpreterOpsTest, FloatAndDecimalArithmetic) {
  InterpreterHarness h;
  EXPECT_EQ(0.5, binary(h, "FDIV", F(1), F(2)).f);
  EXPECT_EQ(4.5, run(h, "LLOAD 0; LLOAD 1; FMUL; LLOAD 1; FADD; LLOAD 1; FSUB; RETURN", {F(1.5), F(3)}).f);
  EXPECT_TRUE(std::isinf(binary(h, "FDIV", F(1), F(0)).f));
  // -0.0 == 0.0 holds, so only the sign bit tells whether FNEG negated; computing 0 - x would give
  // +0.0.
  EXPECT_TRUE(std::signbit(run(h, "LLOAD 0; FNEG; RETURN", {F(0.0)}).f));

  auto decimal = [](ZavuvivivuValue v) { return decimal64::fromBits(v.u); };
  EXPECT_EQ(decimal64::parse("0.3"), decimal(binary(h, "DADD", D("0.1"), D("0.2"))));
  EXPECT_EQ(decimal64::parse("-1.5"), decimal(binary(h, "DSUB", D("1"), D("2.5"))));
  EXPECT_EQ(decimal64::parse("6"), decimal(binary(h, "DMUL", D("1.5"), D("4"))));
  EXPECT_EQ(decimal64::parse("0.6666666666666667"), decimal(binary(h, "DDIV", D("2"), D("3"))));
  EXPECT_EQ(decimal64::parse("-2.5"), decimal(run(h, "LLOAD 0; DNEG; RETURN", {D("2.5")})));
  decimal64 inf = decimal(binary(h, "DDIV", D("1"), D("0")));
  EXPECT_TRUE(inf.isInf()) << "no error for a decimal divide by zero";
  EXPECT_EQ(decimal64::DECIMAL64_INFINITY, inf);
}

TEST(StandardInterpreterOpsTest, SlotInstructionsAndImmediates) {
  InterpreterHarness h;
  // 5 and 3 are pushed, SWAP puts 5 on top, and ISUB takes the top from the slot below: 3 - 5 =
  // -2. Without the swap the result would be 2.
  EXPECT_EQ(3 - 5, run(h, "LLOAD 0; LLOAD 1; SWAP; ISUB; RETURN", {I(5), I(3)}).i);
  EXPECT_EQ(49, run(h, "LLOAD 0; DUP; IMUL; RETURN", {I(7)}).i);
  EXPECT_EQ(7, run(h, "LLOAD 0; ICONST1; POP; RETURN", {I(7)}).i);
  EXPECT_EQ(0, run(h, "ICONSTM1; ICONST1; IADD; ICONST0; IADD; NOP; RETURN", {}).i);
  EXPECT_EQ(-1, run(h, "ICONSTM1; RETURN", {}).i);
  EXPECT_EQ(12, run(h, "LLOAD 0; LSTORE 1; LLOAD 1; RETURN", {I(12)}, 1).i);
  h.context->setTime(1234.5);
  EXPECT_EQ(1234.5, run(h, "CURRENTTIME; RETURN", {}).f);
}

TEST(StandardInterpreterOpsTest, ConstantsAndDefaultValuesOfTheOwnerAndItsPeerTypes) {
  InterpreterHarness h;
  // This action is never run; it is built to get at the owner that the harness gives its actions.
  // The actions run below must have the same owner, as their constant and peer numbers index its
  // tables.
  ZavuvivivuTypeDependent* owner = h.action("RETURNVOID", 0, 0, kFrame)->getOwner();
  ZavuvivivuType* peerType = h.monitor->globalsType;
  unsigned own, peerConstant, floatPeer, eventPeer;
  {
    NameStore::Locker lock;
    // A new constant goes at the end of the table, so the count before adding is its index.
    own = owner->numConstants();
    owner->addConstant(I(4242), ZavuvivivuType::integerType, "own");
    peerConstant = peerType->numConstants();
    peerType->addConstant(I(-99), ZavuvivivuType::integerType, "peer");
    floatPeer = owner->addPeerType(ZavuvivivuType::floatType);
    eventPeer = owner->addPeerType(peerType);
  }
  EXPECT_EQ(4242, run(h, "CLOAD " + std::to_string(own) + "; RETURN", {}).i);
  EXPECT_EQ(4242, run(h, "CLOAD32 " + std::to_string(own) + "; RETURN", {}).i);
  EXPECT_EQ(-99,
            run(h, "CPEERLOAD " + std::to_string(eventPeer) + " " + std::to_string(peerConstant) + "; RETURN", {}).i);
  // Pushing 7 and popping it leaves a non-zero value in the slot that DEFCONS fills next, so a
  // default that was not written would show as 7.
  EXPECT_EQ(0.0, run(h, "LLOAD 0; POP; DEFCONS " + std::to_string(floatPeer) + "; RETURN", {F(7)}).f);
}

TEST(StandardInterpreterOpsTest, AnyEqualityAndOrder) {
  InterpreterHarness h;
  Strings s;
  ZavuvivivuString* a = s("a");
  struct Case {
    ZavuvivivuValue a, b;
    bool equal;
    int order;  // sign
  };
  // Null equals null and comes before a string. The third row makes a second string from the same
  // text and expects equality, so the outcome must rest on the text.
  const Case cases[] = {
      {O(nullptr), O(nullptr), true, 0},
      {O(nullptr), O(a), false, -1},
      {O(a), O(s("a")), true, 0},
      {O(s("b")), O(a), false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.equal ? 1u : 0u, binary(h, "B_REQ", c.a, c.b).u & 0xFF);
    int64_t order = binary(h, "B_RCMP", c.a, c.b).i;
    // Only the sign of B_RCMP is fixed, so it is reduced to -1, 0 or 1. It is read as 64 bits: a
    // negative 32-bit result put in the slot without sign extension would read as a large positive
    // number.
    EXPECT_EQ(c.order, (order > 0) - (order < 0)) << "a whole integer, sign-extended";
  }
}

TEST(StandardInterpreterOpsTest, StringsCompareByteWiseAndConcatenate) {
  InterpreterHarness h;
  Strings s;
  struct Case {
    const char* a;
    const char* b;
    int order;  // of a to b
  };
  // Bytes decide, not letters: Z (0x5A) sorts before a (0x61), and a string that is a prefix of
  // the other is the smaller. The byte 0xC3 must count as unsigned 195 and so come after z (122);
  // as a signed char it would come first.
  const Case cases[] = {
      {"abc", "abd", -1}, {"abc", "abc", 0}, {"ab", "abc", -1},    {"Zebra", "apple", -1},
      {"", "a", -1},      {"b", "", 1},      {"\xc3\xa9", "z", 1},
  };
  // Each holds function says what its instruction must answer for a given order, so one table of
  // seven pairs checks all six instructions, 42 runs in total.
  const struct {
    const char* op;
    bool (*holds)(int);
  } relations[] = {
      {"SEQ", [](int o) { return o == 0; }}, {"SNEQ", [](int o) { return o != 0; }},
      {"SLT", [](int o) { return o < 0; }},  {"SLTE", [](int o) { return o <= 0; }},
      {"SGT", [](int o) { return o > 0; }},  {"SGTE", [](int o) { return o >= 0; }},
  };
  for (const Case& c : cases) {
    for (const auto& rel : relations) {
      ZavuvivivuValue r = binary(h, rel.op, O(s(c.a)), O(s(c.b)));
      EXPECT_EQ(rel.holds(c.order), (r.u & 0xFF) == 1) << '"' << c.a << "\" " << rel.op << " \"" << c.b << '"';
    }
  }
  ZavuvivivuString* same = s("same");
  EXPECT_EQ(1u, run(h, "LLOAD 0; DUP; SEQ; RETURN", {O(same)}).u & 0xFF);

  ZavuvivivuValue joined = binary(h, "SCAT", O(s("ab")), O(s("cd")));
  EXPECT_STREQ("abcd", static_cast<ZavuvivivuString*>(joined.o)->getText());
}

// A harness whose monitor has five integer globals 10, 11, 12, 13, 14.
class GlobalsTest : public ::testing::Test {
 protected:
  GlobalsTest()
      : h({{"g0", ZavuvivivuType::integerType},
           {"g1", ZavuvivivuType::integerType},
           {"g2", ZavuvivivuType::integerType},
           {"g3", ZavuvivivuType::integerType},
           {"g4", ZavuvivivuType::integerType}},
          {I(10), I(11), I(12), I(13), I(14)}) {}

  ZavuvivivuValue* globals() { return h.instance->getTopLevelObject()->slots(); }
  std::vector<int64_t> globalValues() {
    std::vector<int64_t> out;
    for (unsigned i = 0; i < 5; ++i) out.push_back(globals()[i].i);
    return out;
  }
  void setGlobals(const std::vector<int64_t>& values) {
    for (unsigned i = 0; i < values.size(); ++i) globals()[i] = I(values[i]);
  }

  InterpreterHarness h;
};

// Every macro instruction against the plain code it replaces: the same
// globals, locals and result from the same start.
TEST_F(GlobalsTest, MacroInstructionsEqualTheirPlainCode) {
  struct Case {
    const char* plain;
    const char* macro;
    const char* keep;  // stores what the code pushed into locals
  };
  // Locals 0 and 1 are arguments (3 and -4); locals 2 to 4 start null and
  // the result is local 2 - local 3 + 3 * local 4, so every store into a
  // local and every pushed value shows.
  const char* const tail =
      "; LLOAD 2; LLOAD 3; ISUB; LLOAD 4; ICONST1; ICONST1; IADD; ICONST1; ISL; "
      "ICONSTM1; IADD; IMUL; IADD; RETURN";
  // keep stores what a row pushes, last push first. For L2LOAD that puts -4 in local 4 and 3 in
  // local 3, and the tail gives 0 - 3 + 3 * -4 = -15; pushed the other way round it would be 13.
  // The LSTORE0 row first stores 3 into local 2, since a local that is already 0 would not show
  // the zeroing. The operands of GMEMCPY are source, target and count, those of GZEROR first slot
  // and count.
  const Case cases[] = {
      {"GLOAD 1; GSTORE 3", "GCP 1 3", ""},
      {"GLOAD 0; GSTORE 2; GLOAD 1; GSTORE 3", "GMEMCPY 0 2 2", ""},
      {"GLOAD 0; GSTORE 3; GLOAD 1; GSTORE 4", "GMEMCPY 0 3 2", ""},
      {"LLOAD 0; LLOAD 1", "L2LOAD 0 1", "; LSTORE 4; LSTORE 3"},
      {"ICONST0; GSTORE 2", "GSTORE0 2", ""},
      {"ICONST0; GSTORE 1; ICONST0; GSTORE 2; ICONST0; GSTORE 3", "GZEROR 1 3", ""},
      {"LLOAD 0; LSTORE 2; ICONST0; LSTORE 2", "LLOAD 0; LSTORE 2; LSTORE0 2", ""},
      {"LLOAD 0; LSTORE 2; LLOAD 0; LSTORE 3; ICONST0; LSTORE 2; ICONST0; LSTORE 3",
       "LLOAD 0; LSTORE 2; LLOAD 0; LSTORE 3; LZEROR 2 2", ""},
      {"LLOAD 1; ICONST1; IADD", "LLOADINC 1", "; LSTORE 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.macro);
    setGlobals({10, 11, 12, 13, 14});
    ZavuvivivuValue plain = run(h, std::string(c.plain) + c.keep + tail, {I(3), I(-4)}, 3);
    // Copied before the globals are reset for the run of the macro, which would otherwise
    // overwrite what the plain code left.
    std::vector<int64_t> plainGlobals = globalValues();
    setGlobals({10, 11, 12, 13, 14});
    ZavuvivivuValue macro = run(h, std::string(c.macro) + c.keep + tail, {I(3), I(-4)}, 3);
    EXPECT_EQ(plain.i, macro.i);
    EXPECT_EQ(plainGlobals, globalValues());
  }
  // The pushes of L2LOAD and LLOADINC, in order.
  EXPECT_EQ(3 - (-4), run(h, "L2LOAD 0 1; ISUB; RETURN", {I(3), I(-4)}).i);
  EXPECT_EQ(kMin, run(h, "LLOADINC 0; RETURN", {I(std::numeric_limits<int64_t>::max())}).i);
  // GMEMCPY with n = 2 leaves the third slot.
  setGlobals({10, 11, 12, 13, 14});
  run(h, "GMEMCPY 0 2 2; RETURNVOID", {});
  EXPECT_EQ(std::vector<int64_t>({10, 11, 10, 11, 14}), globalValues());
  setGlobals({10, 11, 12, 13, 14});
  run(h, "GZEROR 1 3; RETURNVOID", {});
  EXPECT_EQ(std::vector<int64_t>({10, 0, 0, 0, 14}), globalValues());
}

// In a persistent instance every store into the globals marks the globals
// event as changing.
TEST_F(GlobalsTest, GlobalStoresOfAPersistentInstanceMarkTheGlobals) {
  testsupport::SnapshotStore store;
  h.monitor->monitor->setPersistent(true);
  {
    // A second instance is made because the harness built its own before the flag was set.
    MThread instance(h.monitor->globals({I(1), I(2), I(3), I(4), I(5)}), h.monitor->monitor, h.context.get());
    ASSERT_TRUE(instance.isPersistent());
    auto* stored = dynamic_cast<PersistentEvent*>(instance.getTopLevelObject());
    ASSERT_NE(nullptr, stored);
    const char* const stores[] = {"ICONST1; GSTORE 0", "GCP 0 1", "GSTORE0 2", "GMEMCPY 0 3 2", "GZEROR 1 2"};
    for (const char* code : stores) {
      SCOPED_TRACE(code);
      // Cleared before each run, or the mark left by one store would hide that the next one sets
      // none.
      stored->clearDirty();
      std::unique_ptr<InterpreterState> state(
          new InterpreterState(&instance, h.action(std::string(code) + "; RETURNVOID", 0, 0, kFrame), nullptr));
      EXPECT_TRUE(Interpreter::resumeInterpretation(state.get()));
      EXPECT_TRUE(stored->isDirty());
    }
  }
  h.monitor->monitor->setPersistent(false);
}

// An event of the monitor's globals type, for field instructions; deleted
// with the test.
class FieldsTest : public GlobalsTest {
 protected:
  // The values 20 to 24 differ from the globals' 10 to 14, so reading a global in place of a field
  // shows. The destructor runs before that of the base, so the event is deleted while the harness
  // still exists.
  FieldsTest() : event(h.monitor->globals({I(20), I(21), I(22), I(23), I(24)})) {}
  ~FieldsTest() override { event->del(nullptr); }
  ZavuvivivuEvent* event;
};

TEST_F(FieldsTest, FieldLoadsAndStoresAndTheirMacros) {
  EXPECT_EQ(22, run(h, "LLOAD 0; OLOAD 2; RETURN", {O(event)}).i);
  EXPECT_EQ(23, run(h, "LOLOAD 0 3; RETURN", {O(event)}).i);
  run(h, "LLOAD 0; LLOAD 1; OSTORE 4; RETURNVOID", {O(event), I(99)});
  EXPECT_EQ(99, event->slot(4).i);

  // GOLOAD over a global that holds the event.
  globals()[1] = O(event);
  EXPECT_EQ(21, run(h, "GOLOAD 1 1; RETURN", {}).i);
  EXPECT_EQ(21, run(h, "GLOAD 1; OLOAD 1; RETURN", {}).i);
  // The fixture deletes the event itself, so the global must not keep pointing to it.
  globals()[1] = I(0);

  // Elements of a sequence of events.
  ZavuvivivuSequence* seq = newSequence();
  // Slots carry no type, so this integer sequence can hold the integer 5 as element 0 and the
  // event pointer as element 1. Each instruction takes the element in the form it needs.
  seq->append(I(5), nullptr);
  seq->append(O(event), nullptr);
  EXPECT_EQ(20, run(h, "L2SOLOAD 0 1 0; RETURN", {O(seq), I(1)}).i);
  EXPECT_EQ(5, run(h, "L2SLOAD 0 1; RETURN", {O(seq), I(0)}).i);
  // The element at 0 (5) goes into field 3 of the event pushed before.
  run(h, "LLOAD 2; L2SOLOADSTORE 0 1 3; RETURNVOID", {O(seq), I(0), O(event)});
  EXPECT_EQ(5, event->slot(3).i);
  seq->del(nullptr);
}

TEST_F(FieldsTest, NullObjectsRaiseAtTheInstructionWithTheStackUnchanged) {
  ZavuvivivuSequence* seq = newSequence();
  seq->append(I(0), nullptr);  // a null object element
  struct Case {
    const char* source;
    long position;   // of the failing instruction
    unsigned depth;  // slots above the first frame's top slot when it fails
  };
  // LLOAD takes three bytes and ICONST0, ICONST1 and NOP one each, which gives the positions 3, 4
  // and 1; the macros that start the code fail at 0. depth counts what was pushed before the
  // failing instruction, 2 for OSTORE with its object and value.
  const Case cases[] = {
      {"LLOAD 1; OLOAD 0; RETURN", 3, 1},
      {"LLOAD 1; ICONST1; OSTORE 0; RETURNVOID", 4, 2},
      {"LOLOAD 1 0; RETURN", 0, 0},
      {"GOLOAD 0 0; RETURN", 0, 0},
      {"L2SOLOAD 0 2 0; RETURN", 0, 0},
      {"LLOAD 1; L2SOLOADSTORE 0 2 0; RETURNVOID", 3, 1},
      {"LLOAD 1; ICONST0; SLOAD; RETURN", 4, 2},
      {"LLOAD 1; ICONST0; DLOAD; RETURN", 4, 2},
      {"NOP; STACKLOAD 1 0 2; RETURNVOID", 1, 0},
  };
  // GOLOAD 0 0 reads its object from global 0, which the fixture set to 10, so it is made null
  // here.
  globals()[0] = I(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Local 0: the sequence with its null element; local 1: null; local 2: 0.
    Raised r = runToError(h, c.source, {O(seq), I(0), I(0)});
    EXPECT_EQ("Null object reference", r.message);
    EXPECT_EQ("NullPointerException", r.type);
    EXPECT_EQ(c.position, r.offset());
    // With three locals and nothing pushed, stackTop stands at slotsBegin() + 5, and each pushed
    // slot adds one, so the OSTORE row must end at + 7. A lower top would mean that operands were
    // popped before the null check.
    EXPECT_EQ(r.state->slotsBegin() + 3 + 2 + c.depth, r.state->stackTop);
  }
  seq->del(nullptr);
}

// The persistent form tells the persistence layer about every store into
// an object's field: the object is marked dirty.
TEST(StandardInterpreterOpsTest, FieldStoresOfAPersistentInstanceMarkTheObject) {
  // The event's type outlives the instance that owns the event.
  testsupport::TestMonitor fields("interp.F", {{"f", ZavuvivivuType::integerType}});
  InterpreterHarness h(true);
  ASSERT_TRUE(h.instance->isPersistent());
  ZavuvivivuEvent* event = ZavuvivivuEvent::factory(fields.globalsType, MThread::getCorrObjConsArgs(h.instance.get()));
  auto* stored = dynamic_cast<PersistentEvent*>(event);
  ASSERT_NE(nullptr, stored);
  ZavuvivivuSequence* seq = newSequence();
  seq->append(I(8), nullptr);
  const char* const stores[] = {"LLOAD 0; ICONST1; OSTORE 0; RETURNVOID", "LLOAD 0; L2SOLOADSTORE 1 2 0; RETURNVOID"};
  for (const char* code : stores) {
    SCOPED_TRACE(code);
    stored->clearDirty();
    run(h, code, {O(event), O(seq), I(0)});
    EXPECT_TRUE(stored->isDirty());
  }
  seq->del(nullptr);
}

TEST(StandardInterpreterOpsTest, SequenceInstructions) {
  InterpreterHarness h;
  ZavuvivivuSequence* seq = newSequence();
  run(h, "LLOAD 0; ICONST1; SAPPEND; LLOAD 0; ICONSTM1; SAPPEND; RETURNVOID", {O(seq)});
  ASSERT_EQ(2u, seq->size());
  run(h, "LLOAD 0; ICONST0; LLOAD 1; SSTORE; RETURNVOID", {O(seq), I(40)});
  EXPECT_EQ(40, (*seq)[0].i);
  EXPECT_EQ(-1, run(h, "LLOAD 0; ICONST1; SLOAD; RETURN", {O(seq)}).i);

  for (int64_t index : {-1, 0, 1, 2}) {
    // SVALIDINDEX wants the index below and the sequence on top, the reverse of SLOAD. With two
    // elements 0 and 1 are valid, while -1 and 2 answer false and raise nothing.
    ZavuvivivuValue valid = run(h, "LLOAD 1; LLOAD 0; SVALIDINDEX; RETURN", {O(seq), I(index)});
    EXPECT_EQ(index >= 0 && index < 2 ? 1u : 0u, valid.u & 0xFF) << index;
  }
  Raised bad = runToError(h, "LLOAD 0; LLOAD 1; SLOAD; RETURN", {O(seq), I(2)});
  EXPECT_EQ("Out of bounds index passed to sequence [] operator", bad.message);
  EXPECT_EQ("IndexOutOfBoundsException", bad.type);
  EXPECT_EQ(bad.state->slotsBegin() + 2 + 2 + 2, bad.state->stackTop) << "not popped";

  EXPECT_EQ(7, run(h, "ICONST1; LLOAD 0; CHECKSEQSIZE 2; POP; LLOAD 1; RETURN", {O(seq), I(7)}).i);
  Raised size = runToError(h, "NOP; LLOAD 0; CHECKSEQSIZE 3; RETURNVOID", {O(seq)});
  EXPECT_EQ("Size of sequence 2 is not of expected size 3", size.message);
  EXPECT_EQ("IllegalArgumentException", size.type);
  EXPECT_EQ(4, size.offset());
  EXPECT_EQ(size.state->slotsBegin() + 1 + 2 + 1, size.state->stackTop) << "not popped";
  seq->del(nullptr);
}

TEST(StandardInterpreterOpsTest, ForIncAdvancesBeforeComparing) {
  InterpreterHarness h;
  ZavuvivivuSequence* empty = newSequence();
  ZavuvivivuSequence* three = newSequence();
  for (int64_t v : {4, 5, 6}) three->append(I(v), nullptr);
  // Sums the elements: local 1 counter from -1, local 2 the sum.
  const char* loop =
      "ICONSTM1; LSTORE 1; "
      "top: FORINC 1 0 done; LLOAD 2; L2SLOAD 0 1; IADD; LSTORE 2; GOTO top; "
      "done: LLOAD 2; LLOAD 1; ICONST1; ISL; IADD; RETURN";  // sum + 2 * counter
  // The counter starts at -1 because FORINC adds 1 before it compares; started at 0, the loop
  // would skip the first element.
  EXPECT_EQ(0 + 2 * 0, run(h, loop, {O(empty)}, 2).i) << "an empty sequence leaves at once with the counter at 0";
  // The elements 4, 5 and 6 sum to 15, and the loop leaves when the counter reaches the size 3: 15
  // + 2 * 3 = 21. Adding twice the counter lets one returned number show both.
  EXPECT_EQ(15 + 2 * 3, run(h, loop, {O(three)}, 2).i);
  empty->del(nullptr);
  three->del(nullptr);
}

TEST(StandardInterpreterOpsTest, DictionaryInstructions) {
  InterpreterHarness h;
  ZavuvivivuDictionaryType* type;
  {
    NameStore::Locker lock;
    type =
        ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::integerType, ZavuvivivuType::integerType, nullptr);
  }
  ZavuvivivuDictionary* dict = ZavuvivivuDictionary::make(type, ZavuvivivuObjectBase::nullArgs);
  // The operands are dictionary, key and value, with the value on top. Both forms insert a new key
  // alike: DSTORE puts 77 under 1, DSTORECHECKDUPKEY puts it under 0.
  run(h, "LLOAD 0; ICONST1; LLOAD 1; DSTORE; LLOAD 0; ICONST0; LLOAD 1; DSTORECHECKDUPKEY; RETURNVOID",
      {O(dict), I(77)});
  EXPECT_EQ(77, run(h, "LLOAD 0; ICONST1; DLOAD; RETURN", {O(dict)}).i);
  // DSTORE replaces the value of a key that is already there, here 77 by -1, where
  // DSTORECHECKDUPKEY raises an error below.
  run(h, "LLOAD 0; ICONST1; ICONSTM1; DSTORE; RETURNVOID", {O(dict)});
  EXPECT_EQ(-1, run(h, "LLOAD 0; ICONST1; DLOAD; RETURN", {O(dict)}).i);

  Raised missing = runToError(h, "LLOAD 0; LLOAD 1; DLOAD; RETURN", {O(dict), I(5)});
  EXPECT_EQ("Invalid key 5 passed to dictionary [] operator", missing.message);
  EXPECT_EQ("IllegalArgumentException", missing.type);

  Raised dup = runToError(h, "LLOAD 0; ICONST0; ICONST1; DSTORECHECKDUPKEY; RETURNVOID", {O(dict)});
  EXPECT_EQ("Duplicate key in dictionary : ", dup.message);
  EXPECT_EQ("IllegalArgumentException", dup.type);
  EXPECT_EQ(dup.state->slotsBegin() + 1 + 2 + 3, dup.state->stackTop) << "not popped";
  EXPECT_EQ(77, run(h, "LLOAD 0; ICONST0; DLOAD; RETURN", {O(dict)}).i) << "not replaced";
  dict->del(nullptr);
}

TEST(StandardInterpreterOpsTest, OptionalAndAnyValuesOnNull) {
  InterpreterHarness h;
  // Null: false without calling anything, and stays null.
  EXPECT_EQ(0u, run(h, "LLOAD 0; CHECKEMPTY; RETURN", {I(0)}).u & 0xFF);
  // The whole slot must be 0 here, not just the low byte, since the result is a value and not a
  // boolean.
  EXPECT_EQ(0u, run(h, "LLOAD 0; UNPACKVALUE; RETURN", {I(0)}).u);
  // Other objects are set and unpack to themselves.
  Strings s;
  ZavuvivivuString* text = s("x");
  EXPECT_EQ(1u, run(h, "LLOAD 0; CHECKEMPTY; RETURN", {O(text)}).u & 0xFF);
  EXPECT_EQ(text, run(h, "LLOAD 0; UNPACKVALUE; RETURN", {O(text)}).o);
}

// A full optional of a primitive type unpacks to the value it holds (it
// has no object for lookup() to give).
TEST(StandardInterpreterOpsTest, FullOptionalsUnpackToTheirValue) {
  InterpreterHarness h;
  ZavuvivivuValue seven = I(7);
  ZavuvivivuOptional* number =
      ZavuvivivuOptional::factory(&seven, ZavuvivivuOptionalType::getOptionalType(ZavuvivivuType::integerType, nullptr),
                                  nullptr);
  EXPECT_EQ(1u, run(h, "LLOAD 0; CHECKEMPTY; RETURN", {O(number)}).u & 0xFF);
  EXPECT_EQ(7, run(h, "LLOAD 0; UNPACKVALUE; RETURN", {O(number)}).i);
  number->del(nullptr);
}

TEST(StandardInterpreterOpsTest, StackBuffersCopySlotsAsTheyAre) {
  InterpreterHarness h;
  // The -1 entries are guards: the store may change slots 1 and 2 only, so 0 and 3 must still be
  // -1 afterwards.
  ZavuvivivuValue buffer[4] = {I(-1), I(-1), I(-1), I(-1)};
  ZavuvivivuValue local;
  local.p = buffer;
  // Stores the top two (5, 6) at buffer slots 1 and 2, leaving the stack.
  EXPECT_EQ(11, run(h, "LLOAD 1; LLOAD 2; STACKSTORE 0 1 2; IADD; RETURN", {local, I(5), I(6)}).i);
  EXPECT_EQ(-1, buffer[0].i);
  EXPECT_EQ(5, buffer[1].i);
  EXPECT_EQ(6, buffer[2].i);
  EXPECT_EQ(-1, buffer[3].i);
  // The slots come back in the order they were stored, 5 below and 6 on top, which gives -1.
  EXPECT_EQ(5 - 6, run(h, "STACKLOAD 0 1 2; ISUB; RETURN", {local}).i);
  // A load of more slots than the state has free raises before it copies.
  const unsigned room = InterpreterState::kSlotCount - (1 + 2);
  // The top of the empty stack is at slot 3, so the copy would end at slot 3 + room = kSlotCount,
  // one past the last. The check has to come before the copy, as the buffer itself has only four
  // slots to read. The code needs no RETURN because it never gets past the load.
  Raised full = runToError(h, "STACKLOAD 0 0 " + std::to_string(room), {local});
  EXPECT_EQ("Stack overflow", full.message);
  EXPECT_EQ("StackOverflowException", full.type);
  EXPECT_EQ(full.state->slotsBegin() + 1 + 2, full.state->stackTop);
  // A null buffer: nothing stored, and a load of no slots reads nothing.
  EXPECT_EQ(3, run(h, "LLOAD 1; STACKSTORE 0 0 1; STACKLOAD 0 0 0; RETURN", {I(0), I(3)}).i);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
