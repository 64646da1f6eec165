#include "types/ZavuvivivuStringType.h"

#include <gtest/gtest.h>

#include <string>

#include "engineclient/StringBuffer.h"
#include "types/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

// Parses text as a string value; returns its content (or the failure).
std::string parse(const char* text, const char** rest = nullptr) {
  const char* cursor = text;
  ZavuvivivuType::StringParseArgs::AliasVector aliases;
  ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, &aliases, nullptr);
  ZavuvivivuValue v;
  try {
    ZavuvivivuType::stringType->parse(v, args);
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(e.getType(), "ParseException");
    EXPECT_EQ(cursor, text);
    return std::string("! ") + e.what();
  }
  EXPECT_EQ(aliases.count(), 1u);
  std::string content = static_cast<ZavuvivivuString*>(v.o)->v_getText();
  v.o->deepDelete();
  if (rest != nullptr) *rest = cursor;
  return content;
}

std::string write(const char* content) {
  ZavuvivivuValue v = ZavuvivivuValue::fromObject(ZavuvivivuString::create(content, ZavuvivivuObjectBase::nullArgs, false));
  StringBuffer out;
  ZavuvivivuType::stringType->toString(v, out, true, nullptr);
  v.o->deepDelete();
  out.terminate();
  return out.data;
}

TEST(ZavuvivivuStringTypeTest, ReadsQuotedStrings) {
  const char* rest = nullptr;
  EXPECT_EQ(parse("  \"a\\tb\\n\\r\\\"\\\\\" x", &rest), "a\tb\n\r\"\\");
  EXPECT_STREQ(rest, " x");
  EXPECT_EQ(parse("\"\""), "");
}

TEST(ZavuvivivuStringTypeTest, RefusesMalformedStrings) {
  EXPECT_EQ(parse("abc"), "! Unable to parse string: missing opening quote");
  EXPECT_EQ(parse("\"abc"), "! Unable to parse string: missing closing quote");
  EXPECT_EQ(parse("\"abc\\"), "! Unable to parse string: missing closing quote");
  EXPECT_EQ(parse("\"a\\qb\""), "! Unable to parse string: invalid escape sequence");
}

TEST(ZavuvivivuStringTypeTest, WritesTheFiveEscapes) {
  EXPECT_EQ(write("a\tb"), "\"a\\tb\"");
  EXPECT_EQ(write("q\"\\\n\r\x01"), "\"q\\\"\\\\\\n\\r\x01\"");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
