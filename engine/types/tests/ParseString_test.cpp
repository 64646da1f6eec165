/*
 * Exercises the visitor that parses values from text, using integer lists as the sample container.
 * The caller's cursor is shared by the argument block, the visitor and its event string, so each
 * consumed character moves the same pointer. The argument block also tracks the nesting depth,
 * which a visitor raises while it lives and gives back when it is destroyed. Errors surface as
 * exceptions of type ParseException that quote the remaining text.
 */
#include "types/ParseString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

// Reads a "[...]" list of integers through the visitor frame, as a
// sequence type does.
std::vector<int64_t> readList(const char* text, const char** rest = nullptr) {
  // The parser advances this local through its address; what is left of the text is handed back
  // through rest.
  const char* cursor = text;
  ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
  visitors::ParseString visitor(args);
  visitor.valueType = ZavuvivivuType::integerType;
  std::vector<int64_t> out;
  // The three characters are the opening, separating and closing delimiters. For an empty list the
  // stepper is done at once and the body doesn't run.
  for (visitors::ParseString::Stepper s(visitor, "[,]"); !s.done; s.step()) {
    ZavuvivivuValue v;
    visitor.parseValue(v);
    out.push_back(v.i);
    // Blanks after a value are passed here, so that the step finds the separator or the closing
    // bracket at the cursor.
    visitor.eventString.skipSpaces();
  }
  if (rest != nullptr) *rest = cursor;
  return out;
}

std::string failure(const char* text) {
  try {
    readList(text);
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(e.getType(), "ParseException");
    return e.what();
  }
  // No expected message equals this text, so a parse that wrongly succeeds shows up in the
  // caller's comparison.
  return "no failure";
}

TEST(ParseStringTest, StepperReadsContainers) {
  EXPECT_EQ(readList("[ 1 , 2 ]"), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(readList("[]"), std::vector<int64_t>{});
  EXPECT_EQ(readList("[ ]"), std::vector<int64_t>{});
  const char* rest = nullptr;
  readList("[3] tail", &rest);
  EXPECT_STREQ(rest, "tail");
}

TEST(ParseStringTest, StepperNamesBothDelimitersOnABadSeparator) {
  EXPECT_EQ(failure("[1;2]"),
            "Unable to parse object. Expecting separator delimiter ',' or termination delimiter ']' at the beginning "
            "of this string: \";2]\"");
  // The end of the text is no delimiter: nothing is read past it.
  EXPECT_EQ(failure("[1"),
            "Unable to parse object. Expecting separator delimiter ',' or termination delimiter ']' at the beginning "
            "of this string: \"\"");
  EXPECT_EQ(failure("(1)"),
            "Unable to parse further. Expecting character '[' at the beginning of this string: \"(1)\"");
}

TEST(ParseStringTest, ExpectConsumesTextAndTheBlanksAfterIt) {
  const char* cursor = "optional (  x";
  visitors::ParseString::EventString text(&cursor);
  text.expect("optional");
  text.expect('(');
  EXPECT_STREQ(cursor, "x");
  try {
    text.expect("y");
    FAIL();
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(e.what(), "Unable to parse further. Expecting string \"y\" at the beginning of this string: \"x\"");
  }
  const char* end = "";
  visitors::ParseString::EventString empty(&end);
  // The terminator of an empty text would compare equal to the expected character. Accepting it
  // would move the cursor past the end.
  EXPECT_THROW(empty.expect('\0'), ZavuvivivuException);
}

TEST(ParseStringTest, NestingBeyondTheLimitFails) {
  std::string text(100000, '[');
  const char* cursor = text.c_str();
  ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
  std::vector<std::unique_ptr<visitors::ParseString>> levels;
  try {
    // The loop ends only by the exception. Keeping the visitors in the vector holds their levels
    // open, so the depth grows by one each round until the limit.
    for (;;) levels.push_back(std::make_unique<visitors::ParseString>(args));
  } catch (const ZavuvivivuException& e) {
    EXPECT_EQ(levels.size(), ZavuvivivuType::StringParseArgs::kMaxNesting);
    EXPECT_STREQ(e.getType(), "ParseException");
  }
  levels.clear();
  // Zero also proves that the constructor that threw left no level behind.
  EXPECT_EQ(args.depth, 0u);
}

TEST(ParseStringTest, GetSandboxedReadsWithoutAliases) {
  const char* cursor = "5  ,";
  ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
  visitors::ParseString visitor(args);
  visitor.valueType = ZavuvivivuType::integerType;
  EXPECT_EQ(visitor.getSandboxed().i, 5);
  EXPECT_STREQ(cursor, ",");
  // Aliases are barred only while the sandboxed value is read; the shared argument block has its
  // setting back afterwards.
  EXPECT_TRUE(args.aliasesAllowed);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
