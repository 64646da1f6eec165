#include "Charsets.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

TEST(Charsets, NormaliseMapsOnlyUtf8AndLowerCasesTheRest) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {{"utf8", "utf-8"},    {"UtF8", "utf-8"}, {"UTF-8", "utf-8"}, {"ISO-8859-1", "iso-8859-1"},
               {"latin1", "latin1"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(normaliseCharset(c.name), c.expected) << c.name;
}

TEST(Charsets, Latin1AndUtf8ConvertBothWays) {
  const std::string utf8 = "caf\xC3\xA9";
  EXPECT_EQ(std::string(convertToISO88591(utf8).get()), "caf\xE9");
  EXPECT_EQ(std::string(convertFromISO88591("caf\xE9").get()), utf8);
  EXPECT_EQ(std::string(convertFromISO88591("").get()), "");
}

// Skipping the conversion is right exactly when converting would change
// nothing: a high byte becomes two, a NUL ends the converted text.
TEST(Charsets, OnlyTextsTheConversionKeepsAsTheyAreAreUnchanged) {
  struct Case {
    std::string text;
    bool unchanged;
  } cases[] = {{"", true},
               {"application/json", true},
               {std::string("\x01\x1f ~\x7f", 5), true},
               {"caf\xE9", false},
               {"\x80", false},
               {"\xFF", false},
               {std::string("a\0b", 3), false},
               {std::string("\0", 1), false}};
  for (const Case& c : cases) {
    EXPECT_EQ(unchangedFromISO88591(c.text), c.unchanged) << c.text;
    EXPECT_EQ(std::string(convertFromISO88591(c.text).get()) == c.text, c.unchanged) << c.text;
  }
}

TEST(Charsets, CharactersOutsideLatin1BecomeSubstitutesWithoutAnError) {
  // U+20AC (euro sign) has no ISO-8859-1 form.
  std::string converted = convertToISO88591(
                              "a\xE2\x82\xAC"
                              "b")
                              .get();
  ASSERT_EQ(converted.size(), 3u);
  EXPECT_EQ(converted[0], 'a');
  EXPECT_NE(converted[1], 'a');
  EXPECT_EQ(converted[2], 'b');
}

TEST(Charsets, UnknownCharsetsAndTooSmallBuffersAreRefused) {
  struct Case {
    std::string from;
    size_t capacity;
    std::string expected;
  } cases[] = {{"no-such-charset", 64, "Could not convert argument from no-such-charset to UTF-8"},
               {"iso8859-1", 4, "Could not convert argument from iso8859-1 to UTF-8"},
               // Exactly the output's size: no room left for the terminator.
               {"iso8859-1", 5, "Could not convert argument from iso8859-1 to UTF-8"}};
  for (const Case& c : cases) {
    try {
      convertBetweenCharsets("abcde", c.from, "UTF-8", c.capacity);
      ADD_FAILURE() << c.from << " " << c.capacity;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.expected);
    }
  }
  EXPECT_EQ(std::string(convertBetweenCharsets("abcde", "iso8859-1", "UTF-8", 6).get()), "abcde");
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins
