/*
 * Runs a table of names through Mangler::mangle; with escaping on, index 1 or 2 selects a stream
 * prefix, 0 adds none, and special characters become their two-digit hexadecimal code between
 * underscores.
 */
#include "native/Mangler.h"

#include <gtest/gtest.h>

#include <string>

namespace com::veloq {
namespace {

struct MangleCase {
  const char* text;
  unsigned index;
  bool escape;
  const char* expected;
};

class ManglerTest : public ::testing::TestWithParam<MangleCase> {};

// Underscores have to be escaped first: "x:y" becomes "x_3A_y", and a later underscore pass would
// turn that into "x_5F_3A_5F_y". Dots pass through unchanged.
TEST_P(ManglerTest, EscapesInPassOrderBehindTheStreamPrefix) {
  const MangleCase& c = GetParam();
  EXPECT_EQ(Mangler::mangle(c.text, c.index, c.escape), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ManglerTest,
    ::testing::Values(
        // Without escaping nothing changes, not even the prefix is added.
        MangleCase{"Shop.onOrder.::engine", 1, false, "Shop.onOrder.::engine"},
        MangleCase{"Shop.onOrder.::engine", 1, true, ".epl.normal.Shop.onOrder._3A__3A_engine"},
        MangleCase{"Shop.onOrder.::engine", 2, true, ".epl.profiling.Shop.onOrder._3A__3A_engine"},
        MangleCase{"a_b", 0, true, "a_5F_b"},
        // The underscores that later passes insert are not escaped again.
        MangleCase{"x:y", 0, true, "x_3A_y"},
        MangleCase{"_:", 0, true, "_5F__3A_"},
        MangleCase{"f(a, b)<c>[d]", 0, true, "f_28_a_2C__20_b_29__3C_c_3E__5B_d_5D_"},
        MangleCase{"", 1, true, ".epl.normal."},
        MangleCase{"plain.name", 0, true, "plain.name"}));

}  // namespace
}  // namespace com::veloq
