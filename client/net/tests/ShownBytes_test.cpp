/*
 * Checks byte strings against their readable form; a backslash passes unchanged, so shown text
 * cannot always be turned back into its bytes.
 */
#include "net/ShownBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace com::veloq {
namespace {

TEST(ShownBytesTest, ControlBytesAndThosePastAsciiAreShownAsHex) {
  struct Row {
    std::string bytes;
    std::string shown;
  };
  // The explicit length 9 keeps what follows the leading NUL.
  const Row rows[] = {
      {"", ""},
      {"GET /info", "GET /info"},
      {std::string("\0\x01\xfe\xffGREET", 9), "\\x00\\x01\\xfe\\xffGREET"},
      {"\x1f \x7e\x7f\x80", "\\x1f ~\\x7f\\x80"},
      {"a\r\n\tb", "a\\x0d\\x0a\\x09b"},
      {"\xc3\xa9", "\\xc3\\xa9"},
      {"back\\slash", "back\\slash"},
  };
  for (const Row& row : rows) EXPECT_EQ(shownBytes(row.bytes), row.shown) << row.shown;
}

}  // namespace
}  // namespace com::veloq
