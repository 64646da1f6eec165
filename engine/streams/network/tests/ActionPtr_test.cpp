/*
 * Pins down the empty handle: it tests false and asking its type gives null.
 */
#include "streams/network/ActionPtr.h"

#include <gtest/gtest.h>

namespace com::veloq::zavuvivivu::esq {
namespace {

TEST(ActionPtrHandle, AnEmptyHandleIsFalseAndHasNoType) {
  ActionPtr none;
  EXPECT_FALSE(none);
  EXPECT_EQ(nullptr, none.type()) << "no value to ask";
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
