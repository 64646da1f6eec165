// The recovery's strings: a null text, and strings for objects without an
// owner, which are never shared.
#include "execution/RecoveredObjects.h"

#include <gtest/gtest.h>

#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

TEST(RecoveredObjectsTest, ANullTextGivesNull) {
  RecoveredObjects recovered;
  EXPECT_EQ(recovered.recoverString(nullptr, ZavuvivivuObjectBase::nullArgs), nullptr);
}

TEST(RecoveredObjectsTest, TextsWithoutAnOwnerAreStringsOfTheirOwn) {
  RecoveredObjects recovered;
  ZavuvivivuString* a = recovered.recoverString("abc", ZavuvivivuObjectBase::nullArgs);
  ZavuvivivuString* b = recovered.recoverString("abc", ZavuvivivuObjectBase::nullArgs);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(a->getText(), "abc");
  EXPECT_STREQ(b->getText(), "abc");
  a->del(nullptr);
  b->del(nullptr);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
