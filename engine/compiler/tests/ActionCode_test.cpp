// Nested expression actions: an expression compiled as an action of its
// own is opened in a native function of its own and, finished, returns its
// value, is installed and leaves the builder where it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/codegen/ActionCode.h"
#include "events/ZavuvivivuEventType.h"
#include "testsupport/CodeListing.h"
#include "testsupport/RecordingBuilder.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using Lines = std::vector<std::string>;
using B = testsupport::RecordingBuilder;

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
  {
    B builder;
    B::Action* outerNative = builder.createAction(outer);
    builder.start(outerNative, 1);
    B::clearRecord();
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
    const Lines record = B::record();
    ASSERT_FALSE(record.empty());
    EXPECT_EQ("outer.entry: restoreIP", record.back());
    EXPECT_NE(std::string::npos, record[record.size() - 2].find("actionReturn(")) << record[record.size() - 2];
    EXPECT_EQ(builder.GetInsertBlock().id, saved.block);
  }
  delete package;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
