// Nested expression actions: an expression compiled as an action of its
// own is opened in a native function of its own and, finished, returns its
// value, is installed and leaves the builder where it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/codegen/ActionCode.h"
#include "events/ZavuvivivuEventType.h"
#include "testsupport/CodeListing.h"
#include "native/LLVMAction.h"
#include "native/LLVMBuilder.h"
#include "testsupport/NativeBuilderSetup.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using Lines = std::vector<std::string>;
using B = LLVMBuilder;

TEST(ActionCodeTest, ANestedExpressionActionReturnsItsValueAndRestoresTheInsertPoint) {
  NameStore::Locker lock;
  auto* package = new NameSpace("nested", NameStore::root);
  auto* owner = new ZavuvivivuEventType("Owner", package);
  vqtl::Vector<ZavuvivivuType*> noTypes;
  vqtl::Vector<std::string> noNames;
  auto* outer = new ZavuvivivuAction(owner, "outer", nullptr, noTypes, noNames, false, false);
  owner->addAction(outer);
  const vqtl::Vector<ZavuvivivuAction::Param> noExtra;
  // The owner owns its nested actions, as the checker registers them.
  ZavuvivivuActionNested* nested = outer->refinedCopy(ZavuvivivuType::integerType, "clause", noExtra);
  owner->addAction(nested);
  testsupport::prepareNativeCodeOnce();
  {
    B builder;
    builder.setCurrentObject(owner);
    B::Action* outerNative = builder.createAction(outer);
    builder.start(outerNative, 1);
    const LLVMBasicBlock outerBlock = builder.GetInsertBlock();
    codegen::Site<B> site;
    site.builder = &builder;
    site.owner = owner;
    B::InsertPoint saved = codegen::exprPreExpressionSetup(builder, nested, 7, site.action, site.native);
    EXPECT_EQ(nested, site.action);
    codegen::ExpressionValue<B> value;
    codegen::emitOp(value.code, OP_ICONST1, 7);
    value.native = builder.getInt64(1);
    EXPECT_EQ(nested, codegen::exprPostExpressionCreate(site, 7, value, saved));
    EXPECT_EQ((Lines{"ICONST1", "RETURN"}), testsupport::codeListing(nested));
    // Natively the nested action's own function returns the value, in both
    // streams, and emission is back in the outer action's block.
    LLVMAction* nestedNative = LLVMAction::getLLVMAction(nested);
    ASSERT_NE(nestedNative, nullptr);
    for (unsigned stream = 0; stream < kStreamCount; ++stream) {
      const Lines lines = testsupport::irLines(*nestedNative->getActionFunction()[stream]);
      EXPECT_EQ(1u, testsupport::foundInOrder(lines, {"ret i64 1"})) << testsupport::irText(*nestedNative->getActionFunction()[stream]);
      EXPECT_EQ(outerBlock[stream], builder.GetInsertBlock()[stream]) << stream;
    }
  }
  delete package;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
