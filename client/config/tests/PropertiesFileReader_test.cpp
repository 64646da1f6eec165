/*
 * Checks how the bytes of a properties file become entries of line, key and value, and which
 * encoding messages and errors come with them. A test hands bytes to the fixture, which writes
 * them to a scratch file, lets the reader parse that file while it is constructed, and copies the
 * entries out for comparison. Messages land in the fixture's recording log, which the encoding
 * tests search afterwards. The last test feeds damaged text and accepts either entries or the
 * escape error.
 */
#include "config/PropertiesFileReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "ConfigTestFiles.h"
#include "DamagedTexts.h"
#include "logging/tests/RecordingLoggingService.h"

namespace com::veloq {
namespace {

using logging::RecordingLoggingService;
using testing::HasSubstr;

// An owned copy of what the reader found, so results can be compared after the reader is gone.
struct Entry {
  uint64_t line;
  std::string key;
  std::string value;
  bool operator==(const Entry&) const = default;
};

// Found by GoogleTest when it prints a mismatch; the brackets make blanks at either end and empty
// values visible.
void PrintTo(const Entry& e, std::ostream* os) { *os << e.line << ":[" << e.key << "]=[" << e.value << "]"; }

class PropertiesFileReaderTest : public testing::Test {
 protected:
  // Reuses one file name, so a later call replaces the earlier text. Errors thrown while parsing
  // pass through to the calling test.
  std::vector<Entry> read(const std::string& bytes) {
    ConfigLogger logger(&log);
    PropertiesFileReader reader(files.write("p.properties", bytes), logger);
    std::vector<Entry> result;
    for (const auto& e : reader.entries) result.push_back({e->line, e->key, e->value});
    return result;
  }

  ConfigTestFiles files;
  RecordingLoggingService log{logging::LoggingService::DEBUG};
};

struct SeparatorCase {
  const char* text;
  const char* key;
  const char* value;
};

class PropertiesSeparatorTest : public PropertiesFileReaderTest, public testing::WithParamInterface<SeparatorCase> {};

TEST_P(PropertiesSeparatorTest, GivesKeyAndValue) {
  const SeparatorCase& c = GetParam();
  EXPECT_THAT(read(c.text), testing::ElementsAre(Entry{1, c.key, c.value}));
}

INSTANTIATE_TEST_SUITE_P(Lines, PropertiesSeparatorTest,
                         testing::Values(SeparatorCase{"a=b", "a", "b"}, SeparatorCase{"a:b", "a", "b"},
                                         SeparatorCase{"a b", "a", "b"}, SeparatorCase{"a = b", "a", "b"},
                                         SeparatorCase{"a\t:\tb", "a", "b"}, SeparatorCase{"a==b", "a", "=b"},
                                         SeparatorCase{"a", "a", ""}, SeparatorCase{"a=", "a", ""},
                                         SeparatorCase{"a = b  ", "a", "b  "}, SeparatorCase{"a\\=b=c", "a=b", "c"},
                                         SeparatorCase{"a\\ b=c", "a b", "c"}, SeparatorCase{"\\#x=1", "#x", "1"},
                                         SeparatorCase{"  \f\tk = v\n", "k", "v"},
                                         SeparatorCase{"x=\\u00e9", "x", "\xC3\xA9"},
                                         SeparatorCase{"x=\\u20AC", "x", "\xE2\x82\xAC"},
                                         SeparatorCase{"x=\\u0000", "x", ""},
                                         SeparatorCase{"x=a\\tb\\nc\\rd\\fe\\\\f\\qg", "x", "a\tb\nc\rd\fe\\fqg"}));

TEST_F(PropertiesFileReaderTest, SkipsCommentsAndBlankLinesButCountsThem) {
  EXPECT_THAT(read("# c\n  # x=1\n! x\n\n   \na=1\r\nb=2\rc=3\n"),
              testing::ElementsAre(Entry{6, "a", "1"}, Entry{7, "b", "2"}, Entry{8, "c", "3"}));
}

// A joined entry carries the number of its first line, while the count goes on over the lines it
// took: a is 1 and b is 3. The blanks that indent the continuation are dropped, the one before the
// backslash stays.
TEST_F(PropertiesFileReaderTest, JoinsContinuationLines) {
  EXPECT_THAT(read("a=one \\\n    two\nb=2\n"), testing::ElementsAre(Entry{1, "a", "one two"}, Entry{3, "b", "2"}));
  // An escaped backslash at the line end does not join.
  EXPECT_THAT(read("a=one \\\\\nb=2\n"), testing::ElementsAre(Entry{1, "a", "one \\"}, Entry{2, "b", "2"}));
  // Three backslashes: one escaped pair, then a joining one.
  EXPECT_THAT(read("a=x\\\\\\\r\n  y\n"), testing::ElementsAre(Entry{1, "a", "x\\y"}));
  // '#' on a continuation line is text; a trailing backslash at the end of
  // the file is dropped.
  EXPECT_THAT(read("a=1\\\n#2\\"), testing::ElementsAre(Entry{1, "a", "1#2"}));
}

TEST_F(PropertiesFileReaderTest, EmptyContinuationLineEndsOnlyThatLine) {
  // A value ending in a joining backslash followed by an empty line.
  EXPECT_THAT(read("a=one\\\n\nb=2\n"), testing::ElementsAre(Entry{1, "a", "one"}, Entry{3, "b", "2"}));
  // A line holding only a joining backslash: nothing is defined by it, and
  // every later property is still read.
  EXPECT_THAT(read("a=1\n\\\n   \nb=2\nc=3\n"),
              testing::ElementsAre(Entry{1, "a", "1"}, Entry{4, "b", "2"}, Entry{5, "c", "3"}));
  // The joining backslash has nothing after it, and no entry with an empty key may come of it.
  EXPECT_THAT(read("a=1\n  \\\n"), testing::ElementsAre(Entry{1, "a", "1"}));
}

TEST_F(PropertiesFileReaderTest, MalformedUnicodeEscapesNameLineAndFile) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case& c : {Case{"a=1\nx=\\u00E\n", "Malformed \\uxxxx encoding, incomplete sequence at line 2 in file \""},
                        Case{"x=\\u00g1", "Malformed \\uxxxx encoding, invalid hexadecimal character at line 1 in file \""},
                        Case{"x=a\\\n  \\u12", "Malformed \\uxxxx encoding, incomplete sequence at line 2 in file \""}}) {
    try {
      read(c.text);
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.error));
      EXPECT_THAT(e.what(), HasSubstr("p.properties\""));
    }
  }
}

TEST_F(PropertiesFileReaderTest, Latin1WithoutMarkAndUTF8WithMarkGiveTheSameText) {
  auto latin1 = read("# caf\xE9\nname=caf\xE9 \xFC\n");
  ASSERT_THAT(latin1, testing::ElementsAre(Entry{2, "name", "caf\xC3\xA9 \xC3\xBC"}));
  EXPECT_THAT(log.lines, testing::Contains(HasSubstr("6|configuration||Reading configuration properties file \"" +
                                                     files.path("p.properties") + "\" in \"ISO-8859-1\" encoding")));
  log.lines.clear();
  auto utf8 = read("\xEF\xBB\xBF# caf\xC3\xA9\nname=caf\xC3\xA9 \xC3\xBC\n");
  EXPECT_EQ(utf8, latin1);
  EXPECT_THAT(log.lines, testing::Contains(HasSubstr("6|configuration||Reading configuration properties file \"" +
                                                     files.path("p.properties") + "\" in \"UTF-8\" encoding")));
}

TEST_F(PropertiesFileReaderTest, AsciiFileReportsItsEncodingAtDebugOnceParsed) {
  read("a=1\n");
  // Calling back() on an empty vector is undefined, so an empty log has to end the test here.
  ASSERT_FALSE(log.lines.empty());
  EXPECT_THAT(log.lines.back(), HasSubstr("7|configuration||Reading configuration properties file"));
  EXPECT_THAT(log.lines.back(), HasSubstr("\"ISO-8859-1\" encoding"));
}

TEST_F(PropertiesFileReaderTest, MissingFileFailsToOpen) {
  ConfigLogger logger(nullptr);
  try {
    PropertiesFileReader reader(files.path("absent.properties"), logger);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Could not open " + files.path("absent.properties") + " : No such file or directory");
  }
}

TEST_F(PropertiesFileReaderTest, EveryCutOrMutationOfAValidFileReadsOrFailsClearly) {
  // The reader walks the text by index; a file cut or damaged anywhere must
  // give entries or the documented escape error, never a read past the text.
  const std::vector<std::string> valid = {"# c\r\n! x\ta=1\\\n  b c\\\r\n\\u00e9=\\u20AC\\\\\n\n",
                                         "k\\ x = v\\\n\\\r\n  \\u0041\\\\\\\n\f:x\\\n"};
  // The NUL needs the sized constructor, since the literal "\0" would turn into an empty string.
  const std::vector<std::string> noise = {"\\", "u", "\n", "\r", "=", ":", " ", "#", "0", std::string(1, '\0'), "\xE9"};
  std::vector<std::string> inputs = damagedTexts(valid, noise, 60, false);
  for (const std::string& input : inputs) {
    try {
      for (const Entry& e : read(input)) EXPECT_GE(e.line, 1u) << input;
    } catch (const std::runtime_error& e) {
      // Another message fails this check, and another exception type leaves the loop and fails the
      // test.
      EXPECT_THAT(e.what(), HasSubstr("Malformed \\uxxxx encoding")) << input;
    }
  }
}

}  // namespace
}  // namespace com::veloq
