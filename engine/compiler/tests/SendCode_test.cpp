// The sending statements' choices that source text cannot reach (the
// checker refuses such targets first): a target of another type is refused
// before anything is appended, and the transient flag is the operand.
#include "compiler/codegen/SendCode.h"

#include <gtest/gtest.h>

#include <string>

#include "types/CompilerException.h"
#include "compiler/codegen/NonLLVMBuilder.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/CodeListing.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace cg = codegen;
using Value = cg::ExpressionValue<NonLLVMBuilder>;

class SendCodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::initialiseTypesOnce(); }

  void SetUp() override {
    site.builder = &builder;
    cg::emitOp(event.code, OP_ICONST0, 3);
    cg::emitOp(target.code, OP_ICONST1, 3);
  }

  std::string refusal(bool toContextsOnly, ZavuvivivuType* type) {
    try {
      cg::sendStatement(site, 3, toContextsOnly, false, event, target, type);
    } catch (const CompilerException& e) {
      EXPECT_EQ("ICONST0", testsupport::codeListingText(event.code)) << "nothing taken before the refusal";
      return e.what();
    }
    return "";
  }

  NonLLVMBuilder builder;
  cg::Site<NonLLVMBuilder> site;
  Value event;
  Value target;
};

TEST_F(SendCodeTest, SendToAnotherTypeIsRefused) {
  EXPECT_EQ("Internal error: wrong type in send", refusal(false, ZavuvivivuType::integerType));
}

TEST_F(SendCodeTest, EnqueueToIsOnlyForContexts) {
  EXPECT_EQ("Internal error: wrong type in enqueue", refusal(true, ZavuvivivuType::stringType));
  EXPECT_EQ("Internal error: wrong type in enqueue", refusal(true, ZavuvivivuType::channelType));
}

TEST_F(SendCodeTest, TransientFlagIsTheOperand) {
  EXPECT_EQ("ICONST0; ICONST1; SENDTOCHANNEL 00 01",
            testsupport::codeListingText(cg::sendStatement(site, 3, false, true, event, target, ZavuvivivuType::channelType)));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
