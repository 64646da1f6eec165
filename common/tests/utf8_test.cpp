/*
 * Exercises the text helpers: code page choice, conversion between UTF-8, the native code page and
 * UTF-16, byte-level scanning, white space, comparison, files, consoles and the environment.
 * Checks that depend on the locale go through expectInFreshProcess, where a child sets the
 * variables, runs the check and exits with a verdict the parent asserts on. Such a check reports
 * by returning text, since an expectation recorded in the child would not reach the parent's
 * results. Other tests run in the test process itself, so what they expect must hold under
 * whatever locale that process has.
 */
#include "vqcommon/vq_utf8.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../../client/threads/tests/RandomPause.h"
#include "vqcommon/vq_memory.h"

namespace {

// Takes ownership: the text is copied before the buffer is freed, and the pointer is dead
// afterwards. A null result turns into "<null>", because building a std::string from null is
// undefined.
std::string take(char* allocated) {
  std::string text = allocated != nullptr ? allocated : "<null>";
  vq_free(allocated);
  return text;
}

// nullptr means the variable is unset and "" means it is set but empty; the precedence cases
// depend on that difference.
struct LocaleVars {
  const char* lcAll;
  const char* lcCtype;
  const char* lang;
};

// Sets the locale variables, runs check and ends the process with its verdict.
[[noreturn]] void runWithLocale(const LocaleVars& vars, const std::function<std::string()>& check) {
  const std::pair<const char*, const char*> settings[] = {
      {"LC_ALL", vars.lcAll}, {"LC_CTYPE", vars.lcCtype}, {"LANG", vars.lang}};
  // Unsetting matters as much as setting: the child inherits the parent's environment, and a
  // leftover LC_ALL would override the LANG a case wants to test.
  for (const auto& [name, value] : settings) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // The library must not be used earlier in this process, or the code page would be decided before
  // the variables are in place.
  std::string failure = check();
  fprintf(stderr, "%s", failure.c_str());
  // stderr is unbuffered, so the message is out even though _exit flushes nothing. Only an empty
  // failure text counts as success.
  _exit(failure.empty() ? 0 : 1);
}

// The code page is decided once per process, so each locale is tried in a
// fresh process (the threadsafe death-test style re-executes the binary).
// check returns "" when all is well, otherwise what went wrong. The process
// ends without exit handlers, so a sanitizer's report is looked for in what
// it wrote rather than in its exit status.
void expectInFreshProcess(const LocaleVars& vars, const std::function<std::string()>& check) {
  // googletest restores its flags after each test, so the style is set on each call rather than
  // once.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runWithLocale(vars, check), testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("Sanitizer")));
}

// Equal texts give "", so results can be joined with +: the sum is empty only if every comparison
// held, and otherwise lists each mismatch on its own line.
std::string expectText(const char* what, const std::string& actual, const std::string& expected) {
  if (actual == expected) return "";
  return std::string(what) + ": got \"" + actual + "\", expected \"" + expected + "\"\n";
}

// The code page text stays the library's property, so unlike the conversion results it does not go
// through take.
std::string codepageText() {
  const char* codepage = vq_getCodepage();
  return codepage != nullptr ? codepage : "<null>";
}

// The first variable that is set decides, in the order LC_ALL, LC_CTYPE, LANG. The code page is
// what follows the dot, up to an "@": "de_DE.ISO-8859-15@euro" gives "ISO-8859-15", while "C" has
// no dot and gives null.
TEST(Utf8Codepage, DecidedFromLocaleVariables) {
  struct Case {
    LocaleVars vars;
    const char* expected;
  } cases[] = {
      {{nullptr, nullptr, "en_US.UTF-8"}, "UTF-8"},
      {{"C", nullptr, "en_US.UTF-8"}, "<null>"},
      {{nullptr, "de_DE.ISO-8859-1", "en_US.UTF-8"}, "ISO-8859-1"},
      {{"", "de_DE.ISO-8859-1", nullptr}, "<null>"},  // set, even empty, wins
      {{nullptr, nullptr, "de_DE.ISO-8859-15@euro"}, "ISO-8859-15"},
      {{nullptr, nullptr, nullptr}, "<null>"},
  };
  for (const Case& c : cases) {
    // The re-executed child walks this loop again until it reaches its own case, so the cases must
    // come in the same order in both processes.
    expectInFreshProcess(c.vars, [&] { return expectText("code page", codepageText(), c.expected); });
  }
}

TEST(Utf8Codepage, DecidedOnceAndKept) {
  expectInFreshProcess({nullptr, nullptr, "en_US.UTF-8"}, [] {
    std::string first = codepageText();
    // Were the variable read on each call, the second answer would be ISO-8859-1 instead of UTF-8.
    setenv("LANG", "de_DE.ISO-8859-1", 1);
    return expectText("code page after a change", codepageText(), first);
  });
  // An entry put in place by putenv is the caller's own text, which it may
  // rewrite or free later; the code page decided from it stays.
  expectInFreshProcess({nullptr, nullptr, nullptr}, [] {
    // putenv puts this very array into the environment instead of a copy, so it must outlive the
    // function; hence static.
    static char entry[] = "LANG=de_DE.ISO-8859-1";
    putenv(entry);
    std::string first = codepageText();
    std::string converted = take(vq_UTF8ToCstr("caf\xC3\xA9"));
    // Both texts are 21 characters plus the terminator, so the copy fills entry exactly; a shorter
    // literal would be read past its end. A code page kept as a pointer into entry would now read
    // NO-SUCH-CS.
    memcpy(entry, "LANG=xx_XX.NO-SUCH-CS", sizeof entry);
    return expectText("code page", first, "ISO-8859-1") +
           expectText("code page after the entry changed", codepageText(), first) +
           expectText("conversion after the entry changed", take(vq_UTF8ToCstr("caf\xC3\xA9")), converted);
  });
}

// \xC3\x89 (É) in UTF-8 is the single byte \xC9 in ISO-8859-1, so each direction changes the
// length as well as the bytes.
TEST(Utf8Conversion, NativeCodePageAndBack) {
  expectInFreshProcess({"de_DE.ISO-8859-1", nullptr, nullptr}, [] {
    return expectText("to native", take(vq_UTF8ToCstr("\xC3\x89mile")), "\xC9mile") +
           expectText("from native", take(vq_CstrToUTF8("\xC9mile")), "\xC3\x89mile") +
           expectText("command line", take(vq_cmdlineToUTF8("caf\xE9")), "caf\xC3\xA9");
  });
  // The modifier after the code set does not spoil the conversion.
  expectInFreshProcess({nullptr, nullptr, "de_DE.ISO-8859-15@euro"}, [] {
    // ISO-8859-15 has the euro sign at \xA4. If "@euro" were taken as part of the code page name,
    // the conversion would fail and hand back the three input bytes.
    return expectText("euro sign", take(vq_UTF8ToCstr("\xE2\x82\xAC")), "\xA4");
  });
}

TEST(Utf8Conversion, FailureGivesUnchangedCopy) {
  // An unknown code page: nothing converts, nothing is lost.
  expectInFreshProcess({"xx_XX.NO-SUCH-CHARSET", nullptr, nullptr}, [] {
    // The second result is still the lone byte \xE9, so a caller of vq_CstrToUTF8 cannot count on
    // getting valid UTF-8 back.
    return expectText("to native", take(vq_UTF8ToCstr("caf\xC3\xA9")), "caf\xC3\xA9") +
           expectText("from native", take(vq_CstrToUTF8("caf\xE9")), "caf\xE9");
  });
  // UTF-16 output is longer than the input plus two bytes: it does not fit.
  expectInFreshProcess({"xx_XX.UTF-16", nullptr, nullptr}, [] {
    // Three input bytes leave room for five, but "abc" needs at least six in UTF-16, so the
    // unchanged copy comes back.
    return expectText("does not fit", take(vq_UTF8ToCstr("abc")), "abc");
  });
}

// Every conversion of one text, as one thread sees them.
std::string conversions(const std::string& utf8, const std::string& native) {
  // Runs both directions and the comparison on one pair and joins the results with "|", so a
  // single string comparison covers them. The UTF-16 buffer is freed only after it has been
  // converted back.
  uint16_t* wide = vq_getUTF16(utf8.c_str());
  std::string back = take(vq_getUTF8(wide));
  vq_free(wide);
  return take(vq_UTF8ToCstr(utf8.c_str())) + "|" + take(vq_CstrToUTF8(native.c_str())) + "|" +
         take(vq_cmdlineToUTF8(native.c_str())) + "|" + back + "|" +
         std::to_string(vq_UTF8CaseCmp(utf8.c_str(), "\xC3\x89MILE \xE2\x82\xAC"));
}

// Threads released together meet the code page at its first use and then
// convert at once, a text with an unconvertible character among them. Each
// must get what one thread alone gets afterwards.
std::string convertOnManyThreads(const std::vector<std::pair<std::string, std::string>>& texts) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::atomic<int> ready{0};
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      com::veloq::testing::RandomPause pause(static_cast<unsigned>(t) + 1);
      // Start gate: each thread counts itself in and spins until all eight have arrived, so none
      // reaches the library while others are still being created. A library call before this point
      // would settle the code page and remove the contended first use.
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        // Neighbouring threads work on different texts in the same round: with four texts, thread
        // 0 starts on the first, thread 1 on the second, and thread 4 on the first again.
        const auto& [utf8, native] = texts[(static_cast<size_t>(t) + round) % texts.size()];
        // No lock is needed: the outer vector was sized before the threads started, and each
        // thread appends only to its own inner vector.
        seen[t].push_back(conversions(utf8, native));
        pause(20);
      }
    });
  }
  // Joining comes before any read of seen, which makes the threads' writes visible here.
  for (std::thread& thread : threads) thread.join();
  std::string failures;
  for (int t = 0; t < kThreads; ++t) {
    for (int round = 0; round < kRounds; ++round) {
      // This index must stay the same formula as in the thread body, or results would be compared
      // with those of another text.
      const auto& [utf8, native] = texts[(static_cast<size_t>(t) + round) % texts.size()];
      failures += expectText("thread's conversions", seen[t][round], conversions(utf8, native));
    }
  }
  return failures;
}

// Each pair holds UTF-8 input and native input. The two sides need not say the same thing, since
// they are converted separately. The emoji has no place in ISO-8859-15, and the last pair puts its
// only non-ASCII character behind 3000 plain bytes.
const std::vector<std::pair<std::string, std::string>> kRaceTexts = {
    {"\xC3\xA9mile \xE2\x82\xAC", "\xE9mile \xA4"},
    {"plain", "plain"},
    {"smile \xF0\x9F\x98\x80", "caf\xE9"},
    {std::string(3000, 'x') + "\xC3\xA9", std::string(3000, 'y') + "\xE9"},
};

TEST(Utf8Conversion, ConversionsOnManyThreadsAtFirstUse) {
  expectInFreshProcess({nullptr, nullptr, "de_DE.ISO-8859-15@euro"}, [] {
    // The threads go first because the euro check would itself decide the code page. Coming
    // afterwards, it also shows that conversion still works once unconvertible text has been
    // through it.
    std::string failures = convertOnManyThreads(kRaceTexts);
    return failures + expectText("euro sign", take(vq_UTF8ToCstr("\xE2\x82\xAC")), "\xA4");
  });
  // With no code page and with UTF-8, only agreement between threads and a single caller is
  // checked, not particular values.
  expectInFreshProcess({"C", nullptr, nullptr}, [] { return convertOnManyThreads(kRaceTexts); });
  expectInFreshProcess({nullptr, nullptr, "en_US.UTF-8"}, [] { return convertOnManyThreads(kRaceTexts); });
}

TEST(Utf8Conversion, NullInputGivesNull) {
  EXPECT_EQ(vq_CstrToUTF8(nullptr), nullptr);
  EXPECT_EQ(vq_UTF8ToCstr(nullptr), nullptr);
  EXPECT_EQ(vq_getUTF8(nullptr), nullptr);
  EXPECT_EQ(vq_getUTF16(nullptr), nullptr);
}

TEST(Utf8Conversion, Utf16RoundTrip) {
  const char* text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  uint16_t* wide = vq_getUTF16(text);
  ASSERT_NE(wide, nullptr);
  // The +1 takes in the terminating zero unit, which the count leaves out.
  std::vector<uint16_t> units(wide, wide + vq_codeUnitsUTF16(wide) + 1);
  // Units are counted, not characters: four characters give five units. U+1F600 less 0x10000 is
  // 0xF600; its upper ten bits, 0x3D, make 0xD83D and its lower ten, 0x200, make 0xDE00.
  EXPECT_EQ(units, (std::vector<uint16_t>{0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0}));
  EXPECT_EQ(take(vq_getUTF8(wide)), text);
  vq_free(wide);

  // Empty text yields an allocated array holding just the terminator, which must be freed like any
  // other; null is left for null input and failures.
  uint16_t* empty = vq_getUTF16("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], 0);
  EXPECT_EQ(vq_codeUnitsUTF16(empty), 0u);
  EXPECT_EQ(take(vq_getUTF8(empty)), "");
  vq_free(empty);
}

// Unlike the native conversions, these give null on failure instead of a copy. The inputs are an
// overlong zero, a character cut short, and a high surrogate followed by an ordinary letter.
TEST(Utf8Conversion, Utf16ConversionErrorsGiveNull) {
  EXPECT_EQ(vq_getUTF16("\xC0\x80"), nullptr);
  EXPECT_EQ(vq_getUTF16("ab\xE2\x82"), nullptr);
  const uint16_t loneSurrogate[] = {0x61, 0xD800, 0x62, 0};
  EXPECT_EQ(vq_getUTF8(loneSurrogate), nullptr);
}

// Pairs of cases sit on either side of the limits: F4 8F BF BF decodes to 0x10FFFF and passes, F4
// 90 80 80 decodes to 0x110000 and fails. Because encoded surrogates pass, a true result does not
// mean strictly well-formed UTF-8.
TEST(Utf8Bytes, Validation) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"\xED\xA0\x80", true},  // an encoded surrogate passes
      {"\xE0\xA0\x80", true},
      {"\xF0\x90\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
      {"\xC0\x80", false},         // overlong
      {"\xC1\xBF", false},
      {"\xE0\x80\x80", false},  // overlong
      {"\xF0\x8F\xBF\xBF", false},
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},
      {"\xC3", false},  // lead byte, then the terminator
      {"a\xE2\x82", false},
      {"\xF0\x9F\x98", false},
      {"\xE2\x28\xA1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(vq_isUTF8(c.text), c.valid) << testing::PrintToString(c.text);
}

// Only the first byte is looked at: "\xF4" gives 4 although the terminator follows at once, so the
// length does not prove that the bytes are there. Zero comes back for the terminator and for bytes
// that cannot lead, and a loop stepping by this length must stop on it.
TEST(Utf8Bytes, CharacterLengthByLeadByte) {
  struct Case {
    const char* text;
    int length;
  } cases[] = {{"a", 1},   {"\x7F", 1}, {"\xC3\xA9", 2}, {"\xC0", 2}, {"\xE2\x82\xAC", 3}, {"\xF0\x9F\x98\x80", 4},
               {"\xF4", 4}, {"", 0},     {"\x80", 0},     {"\xBF", 0}, {"\xF5", 0},         {"\xFF", 0}};
  for (const Case& c : cases) EXPECT_EQ(vq_UTF8CharLength(c.text), c.length) << testing::PrintToString(c.text);
}

TEST(Utf8Bytes, LengthCountsCharacters) {
  EXPECT_EQ(vq_UTF8Length("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(vq_UTF8Length(""), 0u);
  // The literal is split because a hex escape would swallow the b. One bad byte makes the whole
  // result 0, so 0 means either empty or malformed.
  EXPECT_EQ(vq_UTF8Length("a\x80" "b"), 0u);
  // A character cut short by the terminator is never stepped over.
  EXPECT_EQ(vq_UTF8Length("ab\xE2\x82"), 0u);
}

// A character counts when its first byte lies in the range. The four start at offsets 0, 1, 3 and
// 6, so an end at 3 gives two and an end at 4 gives three. On a bad byte the count so far is kept,
// where vq_UTF8Length gives 0.
TEST(Utf8Bytes, CountCharsInRange) {
  const char* text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(vq_UTF8CountChars(text, text + strlen(text)), 4u);
  EXPECT_EQ(vq_UTF8CountChars(text, text + 3), 2u);
  EXPECT_EQ(vq_UTF8CountChars(text, text + 4), 3u);  // € starts inside the range
  EXPECT_EQ(vq_UTF8CountChars(text, text), 0u);
  const char* broken = "ab\x80" "cd";
  EXPECT_EQ(vq_UTF8CountChars(broken, broken + 5), 2u);
}

// A count beyond the text stops at the terminator, and a negative count runs to the end. Two
// characters take one and two bytes, hence offset 3; all four take ten.
TEST(Utf8Bytes, SkipChars) {
  const char* text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const char* end = text + strlen(text);
  struct Case {
    const char* text;
    int32_t n;
    size_t offset;
  } cases[] = {
      {text, 0, 0},     {text, 2, 3},      {text, 4, 10},          {text, 10, 10}, {text, -1, 10},
      {"a\x80" "b", 5, 1},  // stops on the byte that cannot lead
      {"a\xE2\x82", 5, 1},  // and on a character cut short
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vq_UTF8SkipChars(c.text, c.n), c.text + c.offset) << testing::PrintToString(c.text) << " " << c.n;
  }
  EXPECT_EQ(*vq_UTF8SkipChars(text, -1), '\0');
  // Negating or decrementing this count would overflow, so it has to be recognised simply as
  // negative.
  EXPECT_EQ(vq_UTF8SkipChars(text, INT32_MIN), end);
}

// The search walks back over continuation bytes: from offset 3, the last byte of €, it reaches 1.
// It stops at the start of the text even if that byte is itself a continuation byte, so the result
// need not be a valid lead.
TEST(Utf8Bytes, FindStartNeverLeavesTheText) {
  const char* text = "a\xE2\x82\xAC";
  EXPECT_EQ(vq_findUTF8Start(text, text + 3), text + 1);
  EXPECT_EQ(vq_findUTF8Start(text, text + 1), text + 1);
  EXPECT_EQ(vq_findUTF8Start(text, text), text);
  const char* stray = "\x80\x80\x80" "a";
  EXPECT_EQ(vq_findUTF8Start(stray, stray + 2), stray);
}

TEST(Utf8Bytes, CopyOneCharacter) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"\xE2\x82\xAC" "x", "\xE2\x82\xAC"},
               {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
               {"ab", "a"},
               {"\x80", ""},
               {"\xE2\x82", ""},
               {"\xE2" "ab", ""},
               {"", ""}};
  for (const Case& c : cases) {
    // Four bytes for the longest character plus the terminator. The fill with 'z' shows that the
    // terminator is written even when nothing is copied; a broken character gives "" rather than a
    // part of it.
    char out[5];
    memset(out, 'z', sizeof out);
    vq_copyUTF8Char(out, c.in);
    EXPECT_STREQ(out, c.out) << testing::PrintToString(c.in);
  }
}

TEST(Utf8Bytes, AsciiLettersAndByteOrderMark) {
  EXPECT_TRUE(vq_isAscii("Hello, world\x7F"));
  EXPECT_FALSE(vq_isAscii("caf\xC3\xA9"));
  EXPECT_TRUE(vq_UTF8isAsciiLetter('a'));
  EXPECT_TRUE(vq_UTF8isAsciiLetter('Z'));
  EXPECT_FALSE(vq_UTF8isAsciiLetter('1'));
  // This byte is negative where char is signed and must still be rejected.
  EXPECT_FALSE(vq_UTF8isAsciiLetter('\xC3'));

  const char* marked = "\xEF\xBB\xBFkey=value";
  EXPECT_TRUE(vq_hasUTF8BOM(marked));
  EXPECT_STREQ(vq_skipUTF8BOM(marked), "key=value");
  // The text ends where the third mark byte would be, so the comparison has to stop at the
  // terminator.
  EXPECT_FALSE(vq_hasUTF8BOM("\xEF\xBB"));
  const char* plain = "key";
  EXPECT_EQ(vq_skipUTF8BOM(plain), plain);
  EXPECT_STREQ(vq_getUTF8BOM(), "\xEF\xBB\xBF");
}

// The set is wider than C's isspace: it includes the no-break space and U+180E, which current
// Unicode no longer classes as white space. U+2000 and U+200A are the ends of one run, with U+200B
// just outside it.
TEST(Utf8Spaces, SkipLeadingWhiteSpace) {
  struct Case {
    const char* text;
    const char* rest;
  } cases[] = {
      {"\t\xC2\xA0\xE3\x80\x80x", "x"},
      {" \xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // U+200B is no white space
      {"\x0B\x0C\r\n\x1C\x1F y", "y"},
      {"\xE1\x9A\x80\xE1\xA0\x8E\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9Fz", "z"},
      {"\xE2\x80\x8C", "\xE2\x80\x8C"},
      {"\xC2\xA1", "\xC2\xA1"},
      {"   ", ""},
      {"", ""},
      {" \xE3\x80", "\xE3\x80"},  // cut short: not white space, nothing read past the end
  };
  for (const Case& c : cases) EXPECT_STREQ(vq_skipSpacesUTF8(c.text), c.rest) << testing::PrintToString(c.text);
}

// The result points to where the trailing white space starts, or to the terminator if there is
// none; the text itself is const and stays as it is. In the last case the leading U+3000 takes
// bytes 0 to 2 and the a byte 3, giving 4.
TEST(Utf8Spaces, TrailingWhiteSpaceBegins) {
  struct Case {
    const char* text;
    size_t offset;
  } cases[] = {
      {"abc \xE2\x80\x83", 3},
      {"abc", 3},
      {"", 0},
      {" \t\xE3\x80\x80", 0},
      {"a\xC2\xA0", 1},
      {"x\xE2\x80\x8B", 4},
      {"\xA0", 1},  // a lone continuation byte is no space
      {"\xE3\x80\x80" "a\xE2\x80\xAF\n", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(vq_rTrimUTF8(c.text), c.text + c.offset) << testing::PrintToString(c.text);
}

// Reduces a comparison result to -1, 0 or 1, so the tests fix only its sign and not its size.
int sign(int value) { return (value > 0) - (value < 0); }

// By code point é (0xE9) would follow f (0x66); decomposed, its e (0x65) comes first. In the byte
// fallback \xFF must count as 255, since as a signed char it would sort before "a".
TEST(Utf8Compare, CaseInsensitive) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"STRASSE", "strasse", 0},
      {"\xC3\x89mile", "\xC3\xA9mile", 0},   // Émile, émile
      {"E\xCC\x81mile", "\xC3\xA9mile", 0},  // E + combining acute: canonically equal
      {"\xC3\x84RGER", "\xC3\xA4rger", 0},
      {"abc", "ABD", -1},
      {"b", "A", 1},
      {"\xC3\xA9", "f", -1},  // compared decomposed: e and its accent come before f
      {"\xFF", "\xFF", 0},  // not UTF-8: bytes compared
      {"\xFF", "a", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(vq_UTF8CaseCmp(c.a, c.b)), c.sign)
        << testing::PrintToString(c.a) << " vs " << testing::PrintToString(c.b);
  }
}

class Utf8Files : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time out of each other's directory.
    dir_ = testing::TempDir() + "vq_utf8_test_" + std::to_string(getpid());
    mkdir(dir_.c_str(), 0700);
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }
  std::string dir_;
};

TEST_F(Utf8Files, OpenInMissingDirectoryFails) {
  // Starting from a value other than -1 shows that the failed call writes the descriptor. The
  // error comes back as an allocated text that the caller frees; null means success.
  int fd = 7;
  std::string path = dir_ + "/missing/file";
  EXPECT_EQ(take(vq_openFileUTF8(&fd, path.c_str(), O_RDONLY)), "No such file or directory");
  EXPECT_EQ(fd, -1);

  // Cleared first, so that ENOENT can only come from the call below.
  errno = 0;
  EXPECT_EQ(vq_openStreamUTF8(path.c_str(), "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  struct stat info;
  EXPECT_EQ(vq_statUTF8(path.c_str(), &info), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(Utf8Files, CreateWithModeThenReadBack) {
  std::string path = dir_ + "/created.txt";
  int fd = -1;
  ASSERT_EQ(vq_openFileUTF8(&fd, path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600), nullptr);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "hello", 5), 5);
  close(fd);

  struct stat info;
  ASSERT_EQ(vq_statUTF8(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 5);
  // The mask removes the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  FILE* stream = vq_openStreamUTF8(path.c_str(), "r");
  ASSERT_NE(stream, nullptr);
  char content[16] = {};
  // Reading one byte less than the array holds keeps the zero from its initialiser as terminator
  // for the comparison below.
  EXPECT_EQ(fread(content, 1, sizeof content - 1, stream), 5u);
  fclose(stream);
  EXPECT_STREQ(content, "hello");
}

TEST_F(Utf8Files, NamesReachTheSystemInTheNativeCodePage) {
  std::string dir = dir_;
  expectInFreshProcess({"de_DE.ISO-8859-1", nullptr, nullptr}, [dir] {
    std::string utf8Path = dir + "/d\xC3\xA4tei";
    int fd = -1;
    char* error = vq_openFileUTF8(&fd, utf8Path.c_str(), O_CREAT | O_WRONLY, 0644);
    if (error != nullptr) return "open: " + take(error);
    close(fd);
    struct stat info;
    // Plain stat with the Latin-1 byte \xE4 shows the name the system really received; the
    // vq_statUTF8 call after it shows that the UTF-8 spelling leads to the same file.
    if (stat((dir + "/d\xE4tei").c_str(), &info) != 0) return std::string("no file under the Latin-1 name\n");
    return vq_statUTF8(utf8Path.c_str(), &info) == 0 ? std::string() : std::string("vq_statUTF8 failed\n");
  });
}

TEST(Utf8Console, WriteConvertsToNativeCodePage) {
  expectInFreshProcess({"de_DE.ISO-8859-1", nullptr, nullptr}, [] {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return std::string("pipe failed\n");
    // Writing before reading on one thread works because these few bytes fit in the pipe's buffer.
    // The result counts native bytes: six bytes of UTF-8 become five.
    ssize_t written = vq_writeToConsoleUTF8(pipeFds[1], "h\xC3\xA9llo");
    char content[16] = {};
    ssize_t got = read(pipeFds[0], content, sizeof content - 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (written != 5 || got != 5) return std::string("one write of five bytes expected\n");
    return expectText("written", content, "h\xE9llo");
  });
}

TEST(Utf8Console, TerminalsAreConsoles) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_FALSE(vq_isConsole(pipeFds[0]));
  close(pipeFds[0]);
  close(pipeFds[1]);
  EXPECT_FALSE(vq_isConsole(-1));
  EXPECT_FALSE(vq_isConsoleFile(nullptr));

  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0) GTEST_SKIP() << "no pseudo-terminal available";
  EXPECT_TRUE(vq_isConsole(terminal));
  FILE* stream = fdopen(terminal, "r+");
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(vq_isConsoleFile(stream));
  // The stream took over the descriptor at fdopen, so this closes terminal too; a separate close
  // would hit a descriptor already released.
  fclose(stream);
}

TEST(Utf8Environment, CopiesEveryEntryInOrder) {
  setenv("VQ_UTF8_TEST_VARIABLE", "wert", 1);
  char** entries = vq_getEnvironUTF8();
  size_t count = 0;
  bool found = false;
  for (; environ[count] != nullptr; ++count) {
    ASSERT_NE(entries[count], nullptr);
    // Other entries may change in conversion, depending on the locale the tests run under, so only
    // ASCII ones are compared byte for byte.
    if (vq_isAscii(environ[count])) {
      EXPECT_STREQ(entries[count], environ[count]);
    }
    found = found || strcmp(entries[count], "VQ_UTF8_TEST_VARIABLE=wert") == 0;
  }
  // count is now the number of environment entries, so this checks that the copy ends with a null
  // at the same place.
  EXPECT_EQ(entries[count], nullptr);
  EXPECT_TRUE(found);
  vq_freeEnvironUTF8(entries);
  unsetenv("VQ_UTF8_TEST_VARIABLE");
}

}  // namespace
