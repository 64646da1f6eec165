// The one way reflection operations add to their result sequences, and the
// text form they render values in.

#include "types/ReflectionResult.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/AnyReflectionCalls.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::AnyReflectionCalls;

// Covers a value, a plain text and an empty value, which still takes up a place in the result.
TEST(ReflectionResultTest, AppendsAtTheEndSharingObjects) {
  AnyReflectionCalls calls;
  ZavuvivivuSequence* out = ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, calls.args(), 0, false);
  const ZavuvivivuValue first = calls.text("first");
  ReflectionResult::append(out, first, calls.args());
  ReflectionResult::appendText(out, "second", calls.args());
  ReflectionResult::append(out, ZavuvivivuValue(), calls.args());
  ASSERT_EQ(3u, out->size());
  // Compares pointers, not texts: the sequence must hold the very object passed in, not a copy of
  // it.
  EXPECT_EQ(first.o, (*out)[0].o);
  EXPECT_EQ("second", AnyReflectionCalls::textOf((*out)[1]));
  EXPECT_EQ(nullptr, (*out)[2].o);
}

// Strings come out quoted even at the top level, and quotes inside them are escaped, so a sequence
// holding a"b renders as ["a\"b"]. An any without a value renders as any().
TEST(ReflectionResultTest, TextFormsAreTheEventTextOfTheType) {
  AnyReflectionCalls calls;
  ZavuvivivuSequence* words = ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, calls.args(), 0, false);
  words->append(calls.text("a\"b"), &calls.instance);
  struct Case {
    ZavuvivivuType* type;
    ZavuvivivuValue value;
    const char* text;
  };
  // The boxed integer renders like a plain one, with no trace of the box.
  for (const Case& c : {Case{ZavuvivivuType::integerType, ZavuvivivuValue::fromInt(-3), "-3"},
                        Case{ZavuvivivuType::boxedIntegerType, calls.boxInt(5), "5"},
                        Case{ZavuvivivuType::stringType, calls.text("plain"), "\"plain\""},
                        Case{ZavuvivivuType::seqStringType, ZavuvivivuValue::fromObject(words), "[\"a\\\"b\"]"},
                        Case{ZavuvivivuType::anyType, ZavuvivivuValue(), "any()"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, ReflectionResult::textForm(c.type, c.value));
    // textString must give the same text as textForm, but as a string object made with the
    // caller's construction arguments.
    EXPECT_EQ(c.text, AnyReflectionCalls::textOf(
                          ZavuvivivuValue::fromObject(ReflectionResult::textString(c.type, c.value, calls.args()))));
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
