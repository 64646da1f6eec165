#include "message/ComponentIDTuple.h"

#include <gtest/gtest.h>

namespace com::veloq::message {
namespace {

struct IdCase {
  const char* text;
  uint64_t physical;
  uint64_t logical;
};

class ComponentIDTupleText : public ::testing::TestWithParam<IdCase> {};

TEST_P(ComponentIDTupleText, Reads) {
  ComponentIDTuple id{std::string(GetParam().text)};
  EXPECT_EQ(id.physicalId, GetParam().physical) << GetParam().text;
  EXPECT_EQ(id.logicalId, GetParam().logical) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, ComponentIDTupleText,
                         ::testing::Values(IdCase{"5:7", 5, 7}, IdCase{"5", 5, 5}, IdCase{"5/9", 5, 9},
                                           IdCase{"5:7:8", 5, 7}, IdCase{"0x10:0b11", 16, 3}, IdCase{"", 0, 0},
                                           IdCase{":4", 0, 4}, IdCase{"x:y", 0, 0},
                                           IdCase{"-1:2", 18446744073709551615ull, 2}));

TEST(ComponentIDTuple, OrderedByPhysicalThenLogical) {
  EXPECT_LT(ComponentIDTuple(1, 9), ComponentIDTuple(2, 0));
  EXPECT_LT(ComponentIDTuple(2, 0), ComponentIDTuple(2, 1));
  EXPECT_EQ(ComponentIDTuple(std::string("3:4")), ComponentIDTuple(3, 4));
}

}  // namespace
}  // namespace com::veloq::message
