/*
 * Checks how toString quotes C strings and how parse reads them back, first each alone and then as
 * a round trip. Two small helpers carry the calls: quoted collects what toString appends, and the
 * local parse records the outcome, text, length and final position of the library call. The tests
 * compare these records with tables of inputs, so a failed parse is also judged by the position
 * and length it leaves behind.
 */
#include "vqtl/StringUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engineclient/StringBuffer.h"

namespace {

// A heap copy of exactly the text and its NUL, so that the sanitizer build
// catches any read past the end.
std::unique_ptr<char[]> exactCopy(const std::string& text) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

std::string quoted(const char* text) {
  com::veloq::StringBuffer out;
  vqtl::StringUtil::toString(text, out);
  return std::string(out.data, out.size);
}

struct ParseResult {
  bool ok;
  std::string text;
  unsigned long length;
  long pOffset;  // -1 for a null p
};

ParseResult parse(const std::string& input) {
  std::unique_ptr<char[]> buffer = exactCopy(input);
  const char* p = buffer.get();
  // A start value that no case produces as a real length, so the tests can tell an untouched
  // length from one set to 0.
  unsigned long length = 12345;
  char* result = vqtl::StringUtil::parse(p, length);
  // The text is copied before the result is freed, and the offset is taken while the buffer still
  // exists.
  ParseResult r{result != nullptr, result != nullptr ? std::string(result) : std::string(), length,
                p == nullptr ? -1 : p - buffer.get()};
  free(result);
  return r;
}

TEST(StringUtil, ToStringEscapesTheFive) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\tb", R"("a\tb")"},
      {"line\n", R"("line\n")"},
      {"\r\n", R"("\r\n")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"'single' \x01 \xC3\xA9", "\"'single' \x01 \xC3\xA9\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quoted(c.text), c.expected) << c.text;
}

TEST(StringUtil, ToStringAppendsWithoutTerminator) {
  com::veloq::StringBuffer out;
  out << "x=";
  vqtl::StringUtil::toString("a\"b", out);
  out << ';';
  EXPECT_EQ(std::string(out.data, out.size), "x=\"a\\\"b\";");

  // Long texts go through one reservation and survive the buffer's growth.
  std::string longText(1000, '\\');
  com::veloq::StringBuffer big;
  vqtl::StringUtil::toString(longText.c_str(), big);
  // Each of the 1000 backslashes becomes two characters, and the two quotes bring the size to
  // 2002.
  EXPECT_EQ(big.size, 2002u);
}

TEST(StringUtil, ParseDecodesEveryEscape) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {R"("")", ""},
      {R"("abc")", "abc"},
      {R"("\"")", "\""},
      {R"("\\")", "\\"},
      {R"("\n")", "\n"},
      {R"("\r")", "\r"},
      {R"("\t")", "\t"},
      {R"("a\tb\nc\rd\"e\\f")", "a\tb\nc\rd\"e\\f"},
      {R"("\\\"")", "\\\""},
  };
  for (const Case& c : cases) {
    ParseResult r = parse(c.input);
    ASSERT_TRUE(r.ok) << c.input;
    EXPECT_EQ(r.text, c.expected) << c.input;
    EXPECT_EQ(r.length, strlen(c.expected)) << c.input;
    // On success p rests on the closing quote, not past it: for abc in quotes, five characters,
    // the offset is 4.
    EXPECT_EQ(r.pOffset, static_cast<long>(strlen(c.input)) - 1) << c.input;
  }
}

TEST(StringUtil, ParseStopsAtTheClosingQuote) {
  ParseResult r = parse(R"("a\"b" "rest")");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.text, "a\"b");
  EXPECT_EQ(r.pOffset, 5);
}

// Two kinds of failure differ in what they leave. Without a proper opening and closing quote, p
// becomes null and length stays untouched. With a bad escape, p still reaches the closing quote
// and length is 0: in the last case the bad q is at offset 4, yet p ends at 7.
TEST(StringUtil, MalformedInput) {
  struct Case {
    const char* input;
    long pOffset;  // -1: p becomes null
    unsigned long length;
  } cases[] = {
      {"", -1, 12345},              // no opening quote at all
      {"abc\"", -1, 12345},         // p not at a quote
      {"\"", -1, 12345},            // unterminated
      {"\"abc", -1, 12345},         //
      {"\"abc\\", -1, 12345},       // backslash before the end
      {"\"a\\\"", -1, 12345},       // the only quote is escaped
      {"\"\\x\"", 3, 0},            // escape outside the five
      {"\"ok\\0\" tail", 5, 0},     //
      {"\"\\n\\q\\t\"", 7, 0},      // bad escape after a good one
  };
  for (const Case& c : cases) {
    ParseResult r = parse(c.input);
    EXPECT_FALSE(r.ok) << c.input;
    EXPECT_EQ(r.pOffset, c.pOffset) << c.input;
    EXPECT_EQ(r.length, c.length) << c.input;
  }
}

TEST(StringUtil, ParseReadsBackWhatToStringWrote) {
  std::string allBytes;
  // NUL is left out because it would end the text that toString reads.
  for (int c = 1; c < 256; ++c) allBytes += static_cast<char>(c);
  for (const std::string& text :
       {std::string(), std::string("tab\there \"quoted\" back\\slash"), std::string("\\\\\"\"\n\r\t"), allBytes}) {
    std::string written = quoted(text.c_str());
    ParseResult r = parse(written);
    ASSERT_TRUE(r.ok) << written;
    EXPECT_EQ(r.text, text);
    EXPECT_EQ(r.length, text.size());
    EXPECT_EQ(r.pOffset, static_cast<long>(written.size()) - 1);
  }
}

}  // namespace
