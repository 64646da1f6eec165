#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "vqcommon/vq_utf8.h"

namespace {

// The native code page is decided once per process, on first use: choose
// Latin-1 before any test runs.
const bool kLatin1Requested = setenv("LC_ALL", "C.ISO-8859-1", 1) == 0;

struct Free {
  void operator()(char* text) const { free(text); }
};
using Text = std::unique_ptr<char, Free>;

bool nativeIsLatin1() {
  const char* codepage = vq_getCodepage();
  return kLatin1Requested && codepage != nullptr && strcmp(codepage, "ISO-8859-1") == 0;
}

TEST(CodePage, ConvertsBetweenLatin1AndUTF8) {
  if (!nativeIsLatin1()) GTEST_SKIP() << "native code page is not ISO-8859-1";
  Text utf8(VQ_ConvertToUTF8("caf\xE9"));
  EXPECT_STREQ(utf8.get(), "caf\xC3\xA9");
  Text native(VQ_ConvertFromUTF8("caf\xC3\xA9"));
  EXPECT_STREQ(native.get(), "caf\xE9");
}

TEST(CodePage, TextTheCodePageCannotHoldComesBackUnchanged) {
  if (!nativeIsLatin1()) GTEST_SKIP() << "native code page is not ISO-8859-1";
  const char* euro = "price \xE2\x82\xAC 5";
  Text native(VQ_ConvertFromUTF8(euro));
  EXPECT_STREQ(native.get(), euro);
}

TEST(CodePage, AsciiAndEmptyTextPassThrough) {
  for (const char* text : {"", "plain ascii 123"}) {
    Text utf8(VQ_ConvertToUTF8(text));
    Text native(VQ_ConvertFromUTF8(text));
    EXPECT_STREQ(utf8.get(), text);
    EXPECT_STREQ(native.get(), text);
  }
}

}  // namespace
