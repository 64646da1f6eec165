#include "engineclient/TextConversion.h"

#include <gtest/gtest.h>

#include <cstring>

namespace com::veloq {
namespace {

// The tests run with whatever code page the environment names; ASCII and a
// round trip through both directions hold for every one of them.
TEST(TextConversion, AsciiComesBackUnchangedInNewBlocks) {
  const char* text = "engine 'default' on port 15903";
  char* utf8 = convertToUTF8(text);
  ASSERT_NE(utf8, nullptr);
  EXPECT_STREQ(utf8, text);
  EXPECT_NE(utf8, text);
  char* native = convertFromUTF8(utf8);
  EXPECT_STREQ(native, text);
  char8free(native);
  char8free(utf8);
  char8free(nullptr);
}

TEST(TextConversion, UnconvertibleTextIsCopied) {
  // A lone continuation byte is no UTF-8: the conversion gives a copy back.
  const char bad[] = "a\x80z";
  char* native = convertFromUTF8(bad);
  ASSERT_NE(native, nullptr);
  EXPECT_STREQ(native, bad);
  char8free(native);
}

}  // namespace
}  // namespace com::veloq
