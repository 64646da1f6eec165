// The holder of a definition's factories: empty until a callable is
// installed, calls it, clones it on copy, and an empty one raises the
// function library's own error.
#include "streams/definitions/FactoryImpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace com::veloq::zavuvivivu::esq {
namespace {

using Counter = Factory<int(int)>;

TEST(FactoryTest, AnEmptyFactoryRaisesTheEmptyCallError) {
  Counter empty;
  EXPECT_FALSE(empty);
  try {
    empty(1);
    FAIL() << "no exception";
  } catch (const boost::bad_function_call& e) {
    EXPECT_STREQ("call to empty boost::function", e.what());
  }
}

TEST(FactoryTest, CopiesCloneTheCallableAndMovesTakeIt) {
  // The callable's state shows which copy ran.
  auto made = Counter::of([calls = 0](int step) mutable { return calls += step; });
  ASSERT_TRUE(made);
  EXPECT_EQ(1, made(1));
  Counter copy = made;
  EXPECT_EQ(11, copy(10)) << "the copy starts from the state at the copy";
  EXPECT_EQ(2, made(1)) << "and runs apart from its source";

  Counter moved = std::move(copy);
  EXPECT_FALSE(copy);  // NOLINT(bugprone-use-after-move): a moved holder is empty
  EXPECT_EQ(12, moved(1));

  copy = moved;
  moved.clear();
  EXPECT_FALSE(moved);
  EXPECT_EQ(13, copy(1));
  copy = Counter();
  EXPECT_FALSE(copy) << "assigning an empty holder drops the callable";
}

TEST(FactoryTest, TheCallableIsReleasedWithItsLastHolder) {
  auto owned = std::make_shared<int>(7);
  {
    auto made = Factory<int()>::of([owned] { return *owned; });
    Factory<int()> copy = made;
    EXPECT_EQ(3, owned.use_count());
    EXPECT_EQ(7, copy());
  }
  EXPECT_EQ(1, owned.use_count());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
