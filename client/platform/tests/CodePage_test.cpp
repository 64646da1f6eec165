#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../threads/tests/RandomPause.h"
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

// The code page is decided on the first conversion; threads that convert at
// once, the first of them racing for that decision, all get the same results.
TEST(CodePage, ConversionsFromManyThreadsAtOnce) {
  const char* const texts[] = {"plain ascii", "caf\xC3\xA9", "price \xE2\x82\xAC 5", "caf\xE9", ""};
  constexpr int kThreads = 4;
  std::vector<std::string> results[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      com::veloq::testing::RandomPause pause(static_cast<unsigned>(t) + 1);
      for (int round = 0; round < 50; ++round) {
        for (const char* text : texts) {
          Text utf8(VQ_ConvertToUTF8(text));
          Text native(VQ_ConvertFromUTF8(text));
          results[t].push_back(std::string(utf8.get()) + "|" + native.get());
        }
        if (pause.below(5) == 0) pause(20);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // One thread alone, after the decision.
  std::vector<std::string> expected;
  for (int round = 0; round < 50; ++round) {
    for (const char* text : texts) {
      Text utf8(VQ_ConvertToUTF8(text));
      Text native(VQ_ConvertFromUTF8(text));
      expected.push_back(std::string(utf8.get()) + "|" + native.get());
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], expected) << t;
}

}  // namespace
