/*
 * Writes small scratch files and reads them back through readEntireFile, converted or raw, then
 * checks the bytes, the character set reported back and the error texts. The encoding argument
 * works both ways: it names the file's character set going in and the one really used coming out.
 */
#include "config/FileText.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ConfigTestFiles.h"

namespace com::veloq {
namespace {

using namespace std::string_literals;

TEST(FileTextTest, ConvertsFromTheGivenCharacterSet) {
  ConfigTestFiles files;
  std::string path = files.write("latin1", "caf\xE9\0x"s);
  std::string encoding = "ISO-8859-1";
  // Every byte is converted, a NUL included.
  EXPECT_EQ(readEntireFile(path, "UTF-8", encoding, false), "caf\xC3\xA9\0x"s);
  EXPECT_EQ(encoding, "ISO-8859-1");
  EXPECT_EQ(readEntireFile(path, "UTF-8", encoding, true), "caf\xE9\0x"s);
}

TEST(FileTextTest, ByteOrderMarkMeansUTF8) {
  ConfigTestFiles files;
  // The literal is split because a hex escape takes in all hex digits that follow, and c, a and f
  // are hex digits.
  std::string path = files.write("utf8", "\xEF\xBB\xBF" "caf\xC3\xA9");
  std::string encoding = "ISO-8859-1";
  EXPECT_EQ(readEntireFile(path, "UTF-8", encoding, false), "caf\xC3\xA9");
  EXPECT_EQ(encoding, "UTF-8");
}

TEST(FileTextTest, Errors) {
  ConfigTestFiles files;
  std::string encoding = "ISO-8859-1";
  EXPECT_THROW(readEntireFile(files.path("absent"), "UTF-8", encoding, false), std::runtime_error);
  // A directory opens but cannot be read: the error names it all the same.
  for (bool raw : {false, true}) {
    try {
      readEntireFile(files.dir(), "UTF-8", encoding, raw);
      FAIL();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Could not read " + files.dir() + " : Is a directory");
    }
  }
  try {
    convertStringToUTF8("abc", "no-such-charset");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to convert no-such-charset encoded string to UTF8: abc");
  }
  // UTF-8 input is handed back unchecked, even a byte that can never occur in UTF-8.
  EXPECT_EQ(convertStringToUTF8("\xFF", "UTF-8"), "\xFF");
}

}  // namespace
}  // namespace com::veloq
