#include "types/CMStringRegex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "execution/MThread.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::thrownBy;

class CMStringRegexTest : public ::testing::Test {
 protected:
  ZavuvivivuValue text(const std::string& s) {
    return ZavuvivivuValue::fromObject(ZavuvivivuString::create(s, MThread::getCorrObjConsArgs(&instance)));
  }
  ZavuvivivuValue call(ZavuvivivuMethod& method, std::vector<ZavuvivivuValue> args) {
    auto result = method.methodImplementation(&instance, args.data());
    EXPECT_EQ(nullptr, result.first);
    return result.second;
  }
  static std::string textOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuString*>(v.o)->getText(); }
  testsupport::Thrown failure(ZavuvivivuMethod& method, std::vector<ZavuvivivuValue> args) {
    return thrownBy([&] { call(method, std::move(args)); });
  }

  MThread instance{nullptr, nullptr, false};
  CMStringRegex<CMStringMatchesTraits> matches;
  CMStringRegex<CMStringSearchTraits> search;
  CMStringRegex<CMStringReplaceTraits> replace;
};

TEST_F(CMStringRegexTest, MatchesTheWholeReceiver) {
  EXPECT_FALSE(call(matches, {text("abc"), text("b")}).b);
  EXPECT_TRUE(call(matches, {text("abc"), text("a.c")}).b);
}

TEST_F(CMStringRegexTest, SearchGivesASequenceOfNewStrings) {
  ZavuvivivuValue found = call(search, {text("a1b22c333"), text("[0-9]+")});
  auto* s = static_cast<ZavuvivivuSequence*>(found.o);
  ASSERT_EQ(ZavuvivivuType::seqStringType, s->getType());
  ASSERT_EQ(3u, s->size());
  EXPECT_EQ("1", textOf((*s)[0]));
  EXPECT_EQ("22", textOf((*s)[1]));
  EXPECT_EQ("333", textOf((*s)[2]));
  EXPECT_EQ(0u, static_cast<ZavuvivivuSequence*>(call(search, {text("abc"), text("[0-9]")}).o)->size());
}

TEST_F(CMStringRegexTest, ReplaceGivesTheReceiverWhenNothingChanged) {
  EXPECT_EQ("bxnana", textOf(call(replace, {text("banana"), text("a"), text("x")})));
  EXPECT_EQ("bxnxnx", textOf(call(replace, {text("banana"), text("(!g)a"), text("x")})));
  EXPECT_EQ("beta alpha", textOf(call(replace, {text("alpha beta"), text("(\\w+) (\\w+)"), text("$2 $1")})));
  ZavuvivivuValue receiver = text("banana");
  EXPECT_EQ(receiver.o, call(replace, {receiver, text("z"), text("x")}).o);
  // Replaced by the same text: still the receiver.
  EXPECT_EQ(receiver.o, call(replace, {receiver, text("n"), text("n")}).o);
}

TEST_F(CMStringRegexTest, BadPatternsBecomeRozExceptions) {
  struct Case {
    ZavuvivivuMethod* method;
    const char* pattern;
    const char* message;
    const char* type;
  };
  const Case cases[] = {
      {&matches, "", "Invalid regex pattern", "IllegalArgumentException"},
      {&search, "", "Invalid regex pattern", "IllegalArgumentException"},
      {&replace, "", "Invalid regex pattern", "IllegalArgumentException"},
      {&matches, "a\xFF", "Invalid regex pattern", "IllegalArgumentException"},
      {&matches, "(a", "U_REGEX_MISMATCHED_PAREN", "OtherInternalException"},
      {&search, "(a", "U_REGEX_MISMATCHED_PAREN", "OtherInternalException"},
      {&replace, "(a", "U_REGEX_MISMATCHED_PAREN", "OtherInternalException"},
  };
  for (const Case& c : cases) {
    auto thrown = failure(*c.method, {text("abc"), text(c.pattern), text("x")});
    EXPECT_EQ(c.message, thrown.message) << c.method->getName() << " " << c.pattern;
    EXPECT_EQ(c.type, thrown.type) << c.method->getName() << " " << c.pattern;
  }
  auto thrown = failure(matches, {text("a\xFF"), text("a.")});
  EXPECT_EQ("Failed to allocate memory in CUTF8 library", thrown.message);
  EXPECT_EQ("OtherInternalException", thrown.type);
}

TEST_F(CMStringRegexTest, ATimedOutMatchIsAnInternalException) {
  auto thrown = failure(matches, {text(std::string(40, 'a') + "!"), text("(a+)+$")});
  EXPECT_EQ("U_REGEX_TIME_OUT", thrown.message);
  EXPECT_EQ("OtherInternalException", thrown.type);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
