// The shared emission helpers of the code generator on types with
// pre-filled tables: constant loads with and without the constant table
// (16- and 32-bit indices, another type's constants), calls of routines
// of other kinds, stores through an empty storer, and anonymous names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/CompilerException.h"
#include "compiler/ExpressionResult.h"
#include "compiler/codegen/LLVMStorer.h"
#include "compiler/codegen/NonLLVMBuilder.h"
#include "compiler/codegen/RoutineCalls.h"
#include "events/ZavuvivivuEventType.h"
#include "testsupport/CodeListing.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using Lines = std::vector<std::string>;
using B = NonLLVMBuilder;

// Gives each test two event types in a package of its own. The tests add constants to owner_ and
// load them either from owner_ itself or from other_, which has to reach them as a peer type.
class RoutineCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Held to the end of the method, since creating the package and its types changes the shared
    // name store.
    NameStore::Locker lock;
    package_ = new NameSpace("rcalls", NameStore::root);
    owner_ = new ZavuvivivuEventType("Owner", package_);
    other_ = new ZavuvivivuEventType("Other", package_);
    site_.builder = &builder_;
    site_.owner = owner_;
  }
  void TearDown() override {
    NameStore::Locker lock;
    // owner_ and other_ were created in this package and are not deleted separately.
    delete package_;
  }

  // The listing of loading constant member (of owner_) from current.
  Lines load(ZavuvivivuTypeDependent* current, ZavuvivivuMember* member) {
    codegen::ExpressionValue<B> out;
    // The site's owner and the current argument have to name the same type. The change stays in
    // site_ after the call, so each load sets it again.
    site_.owner = current;
    codegen::loadConstant(site_, current, owner_, ExpressionResult(owner_, member, false), out, 3);
    return testsupport::codeListing(out.code);
  }

  NameSpace* package_ = nullptr;
  ZavuvivivuEventType* owner_ = nullptr;
  ZavuvivivuEventType* other_ = nullptr;
  // Declared before site_, which points to it, so the builder is destroyed after the site.
  B builder_;
  codegen::Site<B> site_;
};

struct ConstantCase {
  const char* what;
  ZavuvivivuValue value;
  ZavuvivivuType* type;
  Lines code;  // "CLOAD" stands for CLOAD with the member's index
};

TEST_F(RoutineCallsTest, TrueFalseZeroOneMinusOneAndPlusZeroLoadWithoutTheTable) {
  const double nan = __builtin_nan("");
  // 0.0 and -0.0 compare equal, so a plain == test would load -0.0 with ICONST0 and lose its sign.
  // The row for -0.0 therefore expects the table, as does the one for NaN.
  const ConstantCase cases[] = {
      {"true", ZavuvivivuValue::fromBool(true), ZavuvivivuType::boolType, {"BCONSTTRUE"}},
      {"false", ZavuvivivuValue::fromBool(false), ZavuvivivuType::boolType, {"ICONST0"}},
      {"0", ZavuvivivuValue::fromInt(0), ZavuvivivuType::integerType, {"ICONST0"}},
      {"1", ZavuvivivuValue::fromInt(1), ZavuvivivuType::integerType, {"ICONST1"}},
      {"-1", ZavuvivivuValue::fromInt(-1), ZavuvivivuType::integerType, {"ICONSTM1"}},
      {"0.0", ZavuvivivuValue::fromFloat(0.0), ZavuvivivuType::floatType, {"ICONST0"}},
      {"2", ZavuvivivuValue::fromInt(2), ZavuvivivuType::integerType, {"CLOAD"}},
      {"-0.0", ZavuvivivuValue::fromFloat(-0.0), ZavuvivivuType::floatType, {"CLOAD"}},
      {"NaN", ZavuvivivuValue::fromFloat(nan), ZavuvivivuType::floatType, {"CLOAD"}},
  };
  for (const ConstantCase& c : cases) {
    // Even values loaded without the table are added first, because loadConstant is handed a
    // member and not a bare value.
    ZavuvivivuMember* member = owner_->addConstant(c.value, c.type, c.what);
    Lines expected = c.code;
    if (expected[0] == "CLOAD") {
      char operand[16];
      // The index is known once the constant has been added, and it is written high byte first:
      // index 5 gives "CLOAD 00 05".
      std::snprintf(operand, sizeof operand, " %02X %02X", (member->index >> 8) & 0xFF, member->index & 0xFF);
      expected[0] += operand;
    }
    EXPECT_EQ(expected, load(owner_, member)) << c.what;
  }
}

TEST_F(RoutineCallsTest, IndexSeventyThousandLoadsByCload32AndFailsFromAnotherType) {
  ZavuvivivuMember* member = nullptr;
  // Starting at 100 avoids -1, 0 and 1, which load without an index. Distinct values keep the
  // index rising even if equal constants were to share an entry.
  for (int64_t v = 100; member == nullptr || member->index < 70000; ++v) {
    member = owner_->addConstant(ZavuvivivuValue::fromInt(v), ZavuvivivuType::integerType, nullptr);
  }
  ASSERT_EQ(70000, member->index);
  // 70000 is 1 * 65536 + 4464, and 4464 is hexadecimal 1170, hence the bytes 00 01 11 70.
  EXPECT_EQ(Lines{"CLOAD32 00 01 11 70"}, load(owner_, member));
  try {
    // A peer load has two bytes for the constant's index, so 65535 is the limit. 70000 must be
    // refused, because cutting it to 16 bits would load constant 4464 instead.
    load(other_, member);
    FAIL() << "a peer constant index above 65535 compiled";
  } catch (const CompilerException& e) {
    EXPECT_STREQ("Too many constants in peer type", e.what());
    EXPECT_STREQ("OtherInternalException", e.getType());
  }
}

TEST_F(RoutineCallsTest, AnotherTypesConstantLoadsThroughItsPeerIndex) {
  ZavuvivivuMember* member = owner_->addConstant(ZavuvivivuValue::fromInt(7), ZavuvivivuType::integerType, "c");
  // Registers the peer beforehand to learn its index. The load registers or looks up the same type
  // and has to arrive at this same number.
  const unsigned peer = other_->addPeerType(owner_);
  char expected[40];
  // The peer's index comes before the constant's, both high byte first: peer 1 and constant 2 give
  // "CPEERLOAD 00 01 00 02".
  std::snprintf(expected, sizeof expected, "CPEERLOAD %02X %02X %02X %02X", (peer >> 8) & 0xFF, peer & 0xFF,
                (member->index >> 8) & 0xFF, member->index & 0xFF);
  EXPECT_EQ(Lines{expected}, load(other_, member));
}

TEST_F(RoutineCallsTest, ARoutineThatIsNeitherActionNorMethodCallsNothing) {
  codegen::ExpressionValue<B> out = codegen::genRoutineCall<B>(site_, owner_, nullptr, {}, 4);
  EXPECT_TRUE(out.code.empty());
}

// A storer that was never given a target throws, so the mistake surfaces during compilation and
// not as a store missing from the code.
TEST_F(RoutineCallsTest, StoringThroughAnEmptyStorerIsAnInternalError) {
  codegen::LLVMStorer<B> storer;
  try {
    storer.store(site_, ZavuvivivuType::integerType, NonLLVMValue{});
    FAIL() << "stored through kind 0";
  } catch (const CompilerException& e) {
    EXPECT_STREQ("Internal error: Unknown storer type", e.what());
    EXPECT_STREQ("OtherInternalException", e.getType());
  }
}

// The null first argument means there is no action to take a name from, so the result consists of
// the counters alone, in the order given, with a colon before each.
TEST(CodegenAnonymousNameTest, OutsideAnActionEveryLevelsCounterInOrder) {
  EXPECT_EQ(":5", codegen::anonymousName(nullptr, {5}));
  EXPECT_EQ(":4:1", codegen::anonymousName(nullptr, {4, 1}));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
