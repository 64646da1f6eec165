// ExpressionResult: the results the checker builds from types, named
// objects and members, their names and their printed form.
#include "compiler/ExpressionResult.h"

#include <gtest/gtest.h>

#include <sstream>

#include "compiler/Compiler.h"
#include "testsupport/FakeNamedObjects.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;

// Each call uses a fresh stream, so no format flag carries over and booleans print as 0 and 1.
std::string printed(const ExpressionResult& result) {
  std::ostringstream out;
  out << result;
  return out.str();
}

// Tests compare the returned pointers directly, which works only while getType hands back the same
// object for an equal signature. The caller in this file holds a NameStore::Locker around the
// call.
ZavuvivivuDynamicCallableType* actionType(ZavuvivivuType* returnType, std::vector<ZavuvivivuType*> params) {
  ZavuvivivuDynamicCallableType::Sig sig;
  sig.returnType = returnType;
  sig.paramTypes = std::move(params);
  return ZavuvivivuDynamicCallableType::getType(sig, nullptr);
}

class ExpressionResultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::Locker lock;
    package_ = new NameSpace("exprResult", NameStore::root);
    holder_ = new FakeType("Holder", package_);
  }
  // Only package_ is deleted here. holder_ was created with it as parent and gets no delete of its
  // own.
  void TearDown() override {
    NameStore::Locker lock;
    delete package_;
  }

  NameSpace* package_ = nullptr;
  FakeType* holder_ = nullptr;
};

TEST_F(ExpressionResultTest, TheEmptyResultHasTheErrorTypeAndNoName) {
  ExpressionResult empty;
  // The default result carries a non-null error type but a null object. name() therefore gives
  // "null type" while the printed form, which follows type, says "unknown type".
  EXPECT_EQ(Compiler::errorType, static_cast<NamedObject*>(empty.type));
  EXPECT_EQ(nullptr, empty.object);
  EXPECT_EQ("null type", empty.name());
  EXPECT_FALSE(empty.isLocal());
  EXPECT_FALSE(empty.isConstant());
  EXPECT_EQ("ExpressionResult(type = unknown type, isConstant = 0, isInstance = 0, hasChildInstance = 0)",
            printed(empty));
  std::ostringstream alpha;
  // The operator honours flags the caller has set on the stream, so the same fields print as words
  // here.
  alpha << std::boolalpha << ExpressionResult(ZavuvivivuType::integerType, true);
  EXPECT_EQ("ExpressionResult(type = integer, isConstant = false, isInstance = true, hasChildInstance = false)",
            alpha.str());
}

TEST_F(ExpressionResultTest, ResultsOfTypesAndNamedObjects) {
  ExpressionResult value(ZavuvivivuType::stringType, true);
  EXPECT_EQ(ZavuvivivuType::stringType, value.type);
  EXPECT_EQ(ZavuvivivuType::stringType, value.object);
  EXPECT_TRUE(value.isInstance);
  EXPECT_EQ("string", value.name());

  // The cast selects the constructor for named objects. It still finds that holder_ is a type and
  // fills in type, but the result stands for the type itself, not for a value of it.
  ExpressionResult named(static_cast<NamedObject*>(holder_));
  EXPECT_EQ(holder_, named.type);
  EXPECT_FALSE(named.isInstance);
  EXPECT_EQ("exprResult.Holder", named.name());

  // A namespace is no type, so type stays null instead of becoming the error type. Printing has to
  // cope with that null.
  ExpressionResult space(package_);
  EXPECT_EQ(nullptr, space.type);
  EXPECT_EQ("exprResult", space.name());
  EXPECT_EQ("ExpressionResult(type = null, isConstant = 0, isInstance = 0, hasChildInstance = 0)", printed(space));

  ExpressionResult nothing(static_cast<NamedObject*>(nullptr));
  EXPECT_EQ(nullptr, nothing.type);
  EXPECT_EQ("null type", nothing.name());
}

TEST_F(ExpressionResultTest, AMemberResultIsAValueNamedByTheMember) {
  ZavuvivivuMember field("count", ZavuvivivuType::integerType);
  ExpressionResult result(holder_, &field, true);
  EXPECT_EQ(ZavuvivivuType::integerType, result.type);
  EXPECT_EQ(ZavuvivivuType::integerType, result.object);
  EXPECT_EQ(&field, result.member);
  EXPECT_EQ(holder_, result.dependent);
  EXPECT_TRUE(result.isInstance);
  EXPECT_TRUE(result.hasChildInstance);
  EXPECT_EQ("count", result.name());
  EXPECT_FALSE(result.isConstant());
  // The flags change after the result was built and the result still reports them. They are read
  // through the member pointer, so the member must outlive the result.
  field.isLocal = true;
  field.isConstant = true;
  EXPECT_TRUE(result.isLocal());
  EXPECT_TRUE(result.isConstant());
}

TEST_F(ExpressionResultTest, AnActionReachedThroughAnInstanceHasTheInstanceBound) {
  NameStore::Locker lock;
  // The two signatures differ only in the leading holder_ parameter. Binding an instance drops it:
  // (Holder, integer) becomes (integer), with the same return type.
  ZavuvivivuDynamicCallableType* full = actionType(ZavuvivivuType::stringType, {holder_, ZavuvivivuType::integerType});
  ZavuvivivuDynamicCallableType* bound = actionType(ZavuvivivuType::stringType, {ZavuvivivuType::integerType});
  ZavuvivivuMember action("describe", full);
  // This flag makes the member a declared action. The callback member below has the same type
  // without the flag and keeps its full signature.
  action.isConstant = true;
  EXPECT_EQ(bound, ExpressionResult(holder_, &action, true).type);
  // Only type is rewritten by the binding; object keeps the member's unbound type.
  EXPECT_EQ(full, ExpressionResult(holder_, &action, true).object);
  // Without an instance, or for a static action, the member's own type.
  EXPECT_EQ(full, ExpressionResult(holder_, &action, false).type);
  action.isStatic = true;
  EXPECT_EQ(full, ExpressionResult(holder_, &action, true).type);
  // An action-typed field holds a value: nothing is bound.
  ZavuvivivuMember callback("callback", full);
  EXPECT_EQ(full, ExpressionResult(holder_, &callback, true).type);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
