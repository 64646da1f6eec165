#include "vqcommon/vq_buffer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <wchar.h>

#include "vqcommon/vq_memory.h"

namespace {

std::string take(char* allocated) {
  std::string text = allocated != nullptr ? allocated : "<null>";
  vq_free(allocated);
  return text;
}

std::string contents(const CStringBuffer& buf) { return std::string(buf.text, buf.length); }

std::string contents(const ByteBuffer& buf) {
  return std::string(reinterpret_cast<const char*>(buf.bytes), buf.length);
}

class StringBuffer : public testing::Test {
 protected:
  void SetUp() override { vq_strbufInit(&buf_, 0); }
  void TearDown() override { vq_strbufDestroy(&buf_, true); }
  // The text is always terminated right after its length.
  void expectText(const std::string& expected) {
    EXPECT_EQ(contents(buf_), expected);
    EXPECT_EQ(vq_strbufGetString(&buf_)[vq_strbufGetSize(&buf_)], '\0');
  }
  CStringBuffer buf_;
};

TEST_F(StringBuffer, GrowsWhenTheTerminatorWouldNotFit) {
  EXPECT_EQ(buf_.capacity, 20u);
  EXPECT_EQ(vq_strbufGetString(&buf_), buf_.text);
  vq_strbufAppendString(&buf_, std::string(19, 'a').c_str());
  EXPECT_EQ(buf_.capacity, 20u);
  vq_strbufAppendChar(&buf_, 'b');
  EXPECT_EQ(buf_.capacity, 40u);  // needed 20 >= 20
  expectText(std::string(19, 'a') + "b");

  // From 5000 bytes on the storage grows by half of what is needed.
  vq_strbufAppendString(&buf_, std::string(5980, 'c').c_str());
  EXPECT_EQ(buf_.capacity, 9000u);
  EXPECT_EQ(vq_strbufGetSize(&buf_), 6000u);
}

TEST_F(StringBuffer, AppendStringsAndCharacters) {
  vq_strbufAppendString(&buf_, "ab");
  vq_strbufAppendString(&buf_, nullptr);
  vq_strbufAppendStringN(&buf_, "cdef", 2);
  vq_strbufAppendStringN(&buf_, "gh", 10);  // the text ends before n: nothing read past it
  vq_strbufAppendStringN(&buf_, nullptr, 2);
  vq_strbufAppendChar(&buf_, '!');
  expectText("abnullcdghnull!");
}

TEST_F(StringBuffer, AppendFormat) {
  vq_strbufAppendString(&buf_, "x");
  vq_strbufAppendFormat(&buf_, "%s", "");
  expectText("x");
  const char* emptyFormat = "";
  vq_strbufAppendFormat(&buf_, emptyFormat);
  expectText("x");
  const char* noFormat = nullptr;
  vq_strbufAppendFormat(&buf_, noFormat);
  vq_strbufAppendFormat(&buf_, "-%d-%s-%05.1f", 42, "y", 2.25);
  expectText("xnull-42-y-002.2");
  std::string large(30000, 'z');
  vq_strbufAppendFormat(&buf_, "[%s]", large.c_str());
  EXPECT_EQ(vq_strbufGetSize(&buf_), 16u + 30002u);
}

void appendVA(CStringBuffer* buf, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vq_strbufAppendVA(buf, format, args);
  va_end(args);
}

TEST_F(StringBuffer, AppendVAKeepsLongOutputWhole) {
  appendVA(&buf_, "%d:%s", 7, "seven");
  const char* noFormat = nullptr;
  appendVA(&buf_, noFormat);
  appendVA(&buf_, "");
  expectText("7:sevennull");

  std::string large(25000, 'q');
  appendVA(&buf_, "%s|", large.c_str());
  expectText("7:sevennull" + large + "|");
}

TEST_F(StringBuffer, FormattingFailureAppendsNothingThroughVA) {
  // A wide character with no form in the C locale: the C library cannot format it.
  vq_strbufAppendString(&buf_, "kept");
  appendVA(&buf_, "%ls", L"\u20ac");
  expectText("kept");
}

TEST(StringBufferDeathTest, FormattingFailureEndsTheProcess) {
  CStringBuffer buf;
  vq_strbufInit(&buf, 0);
  EXPECT_DEATH(vq_strbufAppendFormat(&buf, "%ls", L"\u20ac"),
               "Fatal error: Call failed with code 1: vq_strbufAppendFormat: vsnprintf");
  vq_strbufDestroy(&buf, true);
}

TEST_F(StringBuffer, AppendFromItself) {
  vq_strbufAppendString(&buf_, "abcdefghij");
  vq_strbufAppendBuf(&buf_, &buf_);  // grows while copying from the old storage
  expectText("abcdefghijabcdefghij");
  vq_strbufAppendString(&buf_, buf_.text + 15);
  vq_strbufAppendStringEscape(&buf_, buf_.text + 18);
  EXPECT_EQ(buf_.capacity, 40u);
  vq_strbufAppendFormat(&buf_, "%s", buf_.text + 24);  // needed 40: grows
  expectText("abcdefghijabcdefghij" "fghij" "ijfghij" "jijfghij");

  CStringBuffer other;
  vq_strbufInit(&other, 4);
  vq_strbufAppendString(&other, "xyz");
  vq_strbufAppendBuf(&buf_, &other);
  vq_strbufDestroy(&other, true);
  EXPECT_EQ(contents(buf_).substr(40), "xyz");
}

TEST_F(StringBuffer, Escapes) {
  struct Case {
    const char* text;
    const char* plain;
    const char* semicolons;
  } cases[] = {
      {"a;b\\c", "a;b\\\\c", "a\\\\;b\\\\\\\\c"},
      {"line\nfeed\r", "line\\nfeed\\r", "line\\nfeed\\r"},
      {"say \"hi\"", "say \\\"hi\\\"", "say \\\"hi\\\""},
      {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"", "", ""},
      {nullptr, "null", "null"},
  };
  for (const Case& c : cases) {
    vq_strbufTruncate(&buf_, 0);
    vq_strbufAppendStringEscape(&buf_, c.text);
    expectText(c.plain);
    vq_strbufTruncate(&buf_, 0);
    vq_strbufAppendStringEscapeSemiColon(&buf_, c.text);
    expectText(c.semicolons);
  }
}

TEST_F(StringBuffer, EscapeReservesForTheWorstCase) {
  vq_strbufAppendStringEscape(&buf_, "abcdefghij");  // needed 0 + 2 * 10 = 20
  EXPECT_EQ(buf_.capacity, 40u);
  vq_strbufAppendStringEscapeSemiColon(&buf_, "abcdefghij");  // needed 10 + 4 * 10 = 50
  EXPECT_EQ(buf_.capacity, 100u);
  expectText("abcdefghijabcdefghij");
}

TEST_F(StringBuffer, TruncateGivesBackIdleStorage) {
  vq_strbufAppendString(&buf_, "abcdef");
  vq_strbufTruncate(&buf_, 10);
  expectText("abcdef");
  vq_strbufTruncate(&buf_, 3);
  expectText("abc");
  EXPECT_EQ(buf_.capacity, 20u);

  CStringBuffer big;
  vq_strbufInit(&big, 100000);
  vq_strbufAppendString(&big, std::string(50000, 'x').c_str());
  vq_strbufTruncate(&big, 10);
  EXPECT_EQ(big.capacity, 20u);
  EXPECT_EQ(contents(big), std::string(10, 'x'));
  vq_strbufDestroy(&big, true);

  // 10001 + 20000 is not below 30000: the storage stays.
  vq_strbufInit(&big, 30000);
  vq_strbufAppendString(&big, std::string(20000, 'y').c_str());
  vq_strbufTruncate(&big, 10001);
  EXPECT_EQ(big.capacity, 30000u);
  vq_strbufDestroy(&big, true);
}

TEST(StringBufferOwnership, DestroyCanHandTheTextOver) {
  CStringBuffer buf;
  char* storage = vq_strbufInit(&buf, 5);
  EXPECT_EQ(buf.capacity, 5u);
  EXPECT_STREQ(storage, "");
  vq_strbufAppendString(&buf, "kept text");
  char* text = vq_strbufGetString(&buf);
  vq_strbufDestroy(&buf, false);
  EXPECT_EQ(buf.text, nullptr);
  EXPECT_EQ(take(text), "kept text");
}

class StringBufferFile : public StringBuffer {
 protected:
  void SetUp() override {
    StringBuffer::SetUp();
    path_ = testing::TempDir() + "vq_buffer_test_" + std::to_string(getpid());
  }
  void TearDown() override {
    unlink(path_.c_str());
    StringBuffer::TearDown();
  }
  std::string path_;
};

TEST_F(StringBufferFile, AppendsWholeFileWithZeroBytes) {
  std::string data;
  for (int i = 0; i < 250; ++i) data += static_cast<char>(i % 7 == 0 ? 0 : 'a' + i % 26);
  FILE* file = fopen(path_.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fwrite(data.data(), 1, data.size(), file);
  fclose(file);

  vq_strbufAppendString(&buf_, ">");
  EXPECT_EQ(vq_strbufAppendFile(&buf_, path_.c_str()), nullptr);
  expectText(">" + data);
}

TEST_F(StringBufferFile, OpenAndReadFailures) {
  EXPECT_EQ(take(vq_strbufAppendFile(&buf_, path_.c_str())),
            "Can't open file due to error: No such file or directory");
  // A directory opens but cannot be read.
  EXPECT_EQ(take(vq_strbufAppendFile(&buf_, testing::TempDir().c_str())), "Problem while reading from file");
  expectText("");
}

class ByteBufferTest : public testing::Test {
 protected:
  void SetUp() override { vq_bytebufInit(&buf_, 0); }
  void TearDown() override { vq_bytebufDestroy(&buf_, true); }
  ByteBuffer buf_;
};

TEST_F(ByteBufferTest, AppendsWithoutTerminator) {
  EXPECT_EQ(buf_.capacity, 20u);
  vq_bytebufAppendString(&buf_, "abc");
  vq_bytebufAppendString(&buf_, nullptr);
  vq_bytebufAppendBytes(&buf_, "\0x", 2);
  vq_bytebufAppendByte(&buf_, 0xFF);
  EXPECT_EQ(contents(buf_), std::string("abcnull\0x\xFF", 10));
  EXPECT_EQ(vq_bytebufGetSize(&buf_), 10u);
  EXPECT_EQ(vq_bytebufGetBytes(&buf_), buf_.bytes);

  // Grows only when needed exceeds the capacity.
  vq_bytebufAppendBytes(&buf_, "0123456789", 10);
  EXPECT_EQ(buf_.capacity, 20u);
  vq_bytebufAppendByte(&buf_, '!');
  EXPECT_EQ(buf_.capacity, 42u);
}

TEST_F(ByteBufferTest, InsertAtStart) {
  vq_bytebufAppendString(&buf_, "world");
  vq_bytebufInsertBytesAtStart(&buf_, "hello ", 6);
  EXPECT_EQ(contents(buf_), "hello world");
  vq_bytebufInsertBytesAtStart(&buf_, buf_.bytes + 6, 5);  // from the contents, without growth
  EXPECT_EQ(contents(buf_), "worldhello world");
  vq_bytebufInsertBytesAtStart(&buf_, buf_.bytes, 16);  // from the contents, with growth
  EXPECT_EQ(contents(buf_), "worldhello worldworldhello world");
  vq_bytebufInsertBytesAtStart(&buf_, "", 0);
  EXPECT_EQ(vq_bytebufGetSize(&buf_), 32u);
}

TEST(ByteBufferTruncate, ShrinksWithoutMinimum) {
  ByteBuffer buf;
  vq_bytebufInit(&buf, 100000);
  vq_bytebufAppendString(&buf, std::string(60000, 'b').c_str());
  vq_bytebufTruncate(&buf, 70000);
  EXPECT_EQ(vq_bytebufGetSize(&buf), 60000u);
  vq_bytebufTruncate(&buf, 10);
  EXPECT_EQ(buf.capacity, 20u);
  EXPECT_EQ(contents(buf), std::string(10, 'b'));
  vq_bytebufDestroy(&buf, true);

  vq_bytebufInit(&buf, 100000);
  vq_bytebufAppendString(&buf, "abc");
  vq_bytebufTruncate(&buf, 0);
  EXPECT_EQ(buf.capacity, 0u);
  vq_bytebufAppendString(&buf, "again");  // still usable
  EXPECT_EQ(contents(buf), "again");
  vq_bytebufDestroy(&buf, true);
}

TEST(TextHelpers, XmlEscape) {
  struct Case {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"<a href='x'>&", "&lt;a href=&apos;x&apos;&gt;&amp;"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"\x01|\x1b|\x1f", "%01|%1b|%1f"},
      {"\t\n\r", "\t\n\r"},
      {"caf\xC3\xA9 \x7F", "caf\xC3\xA9 \x7F"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(take(vq_xmlEscapeString(c.text)), c.escaped);
  EXPECT_EQ(vq_xmlEscapeString(nullptr), nullptr);
}

TEST(TextHelpers, Rtrim) {
  struct Case {
    const char* text;
    const char* trimmed;
  } cases[] = {{"abc \t\r\n\v\f", "abc"}, {"a b", "a b"}, {"   ", ""}, {"", ""}, {"x\xA0", "x\xA0"}};
  for (const Case& c : cases) {
    std::string text = c.text;
    vq_rtrim(text.data());
    EXPECT_STREQ(text.c_str(), c.trimmed);
  }
  // Texts without trailing space are not written to: constants are safe.
  vq_rtrim(nullptr);
  vq_rtrim(const_cast<char*>(""));
  vq_rtrim(const_cast<char*>("no trailing space"));
}

TEST(TextHelpers, ParseToBool) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"true", 1}, {"TRUE", 1}, {"t", 1},  {"Yes", 1},   {"y", 1},     {"1", 1},      {"on", 0},
               {"false", 0}, {"0", 0},   {"", 0},   {nullptr, 0}, {"yes ", 0},  {"truth", 0}};
  for (const Case& c : cases) EXPECT_EQ(vq_parseToBool(c.text), c.value) << (c.text ? c.text : "null");
}

TEST(TextHelpers, EmptyAndCaseCompare) {
  EXPECT_TRUE(vq_isEmptyString(nullptr));
  EXPECT_TRUE(vq_isEmptyString(""));
  EXPECT_FALSE(vq_isEmptyString(" "));
  EXPECT_EQ(vq_strcasecmp("HeLLo", "hello"), 0);
  EXPECT_LT(vq_strcasecmp("abc", "ABD"), 0);
  EXPECT_GT(vq_strcasecmp("b", "A"), 0);
}

struct IntCase {
  const char* text;
  int64_t value;
  int error;
  size_t endOffset;  // meaningful when error is 0
};

TEST(TextHelpers, SignedIntegers) {
  const IntCase cases[] = {
      {" \t-42abc", -42, 0, 5},
      {"12 ", 12, 0, 2},
      {"007", 7, 0, 3},
      {"9223372036854775807", INT64_MAX, 0, 19},
      {"9223372036854775808", 0, ERANGE, 0},
      {"-9223372036854775808", INT64_MIN, 0, 20},
      {"-9223372036854775809", 0, ERANGE, 0},
      {"99999999999999999999999", 0, ERANGE, 0},
      {"0x", 0, EINVAL, 0},
      {"0xg", 0, EINVAL, 0},
      {"0X1f", 31, 0, 4},
      {"0xFFFFFFFFFFFFFFFF", -1, 0, 18},
      {"0x10000000000000000", 0, ERANGE, 0},
      {"-0x10", 0, 0, 2},  // hexadecimal is not read after '-'
      {"+5", 0, EINVAL, 0},
      {"-", 0, EINVAL, 0},
      {"", 0, EINVAL, 0},
      {"\n5", 0, EINVAL, 0},
  };
  for (const IntCase& c : cases) {
    const char* sentinel = "unchanged";
    const char* end = sentinel;
    int error = -1;
    EXPECT_EQ(vq_char8ToInt64(c.text, &end, &error), c.value) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(end, c.error == 0 ? c.text + c.endOffset : sentinel) << c.text;
  }
}

TEST(TextHelpers, UnsignedIntegers) {
  struct Case {
    const char* text;
    uint64_t value;
    int error;
    size_t endOffset;
  } cases[] = {
      {"+0x1f", 31, 0, 5},
      {" 18446744073709551615", UINT64_MAX, 0, 21},
      {"18446744073709551616", 0, ERANGE, 0},
      {"0xFFFFFFFFFFFFFFFF", UINT64_MAX, 0, 18},
      {"0x10000000000000000", 0, ERANGE, 0},
      {"+", 0, EINVAL, 0},
      {"-1", 0, EINVAL, 0},
      {"42kB", 42, 0, 2},
  };
  for (const Case& c : cases) {
    const char* sentinel = "unchanged";
    const char* end = sentinel;
    int error = -1;
    EXPECT_EQ(vq_char8ToUInt64(c.text, &end, &error), c.value) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(end, c.error == 0 ? c.text + c.endOffset : sentinel) << c.text;
  }
}

TEST(TextHelpers, IntegerOutParametersAreOptional) {
  EXPECT_EQ(vq_char8ToInt64("-7", nullptr, nullptr), -7);
  EXPECT_EQ(vq_char8ToUInt64("7", nullptr, nullptr), 7u);
  int error = 0;
  EXPECT_EQ(vq_char8ToInt64(nullptr, nullptr, &error), 0);
  EXPECT_EQ(error, EINVAL);
  EXPECT_EQ(vq_char8ToUInt64(nullptr, nullptr, &error), 0u);
  EXPECT_EQ(error, EINVAL);
}

TEST(TextHelpers, FixedWidthHex) {
  struct Case {
    unsigned value;
    const char* hex;
  } cases[] = {{48879, "0000beef"}, {0, "00000000"}, {0xFFFFFFFFu, "ffffffff"}, {0x12AB34CDu, "12ab34cd"}};
  for (const Case& c : cases) {
    char buf[10];
    memset(buf, 'z', sizeof buf);
    EXPECT_EQ(vq_uint32ToFixedHexChar8(buf, c.value), buf);
    EXPECT_STREQ(buf, c.hex);
  }
}

}  // namespace
