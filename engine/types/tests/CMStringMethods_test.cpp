#include "types/CMStringMethods.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "execution/MThread.h"
#include "platform/Decimal64.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuStringStatic.h"
#include "types/ZavuvivivuStringType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::thrownBy;

ZavuvivivuValue I(int64_t v) { return ZavuvivivuValue::fromInt(v); }

// Every string and sequence of a test belongs to one monitor instance,
// which frees them at the end.
class CMStringMethodsTest : public ::testing::Test {
 protected:
  ZavuvivivuValue text(const std::string& s) {
    return ZavuvivivuValue::fromObject(ZavuvivivuString::create(s, MThread::getCorrObjConsArgs(&instance)));
  }
  ZavuvivivuValue call(ZavuvivivuMethod& method, std::vector<ZavuvivivuValue> args) {
    auto result = method.methodImplementation(&instance, args.data());
    EXPECT_EQ(nullptr, result.first);
    return result.second;
  }
  std::string textCall(ZavuvivivuMethod& method, std::vector<ZavuvivivuValue> args) {
    return static_cast<ZavuvivivuString*>(call(method, std::move(args)).o)->getText();
  }
  ZavuvivivuValue sequence(const std::vector<std::string>& items) {
    ZavuvivivuSequence* s = ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType,
                                                        MThread::getCorrObjConsArgs(&instance), items.size(), false);
    for (size_t i = 0; i < items.size(); ++i) (*s)[i] = text(items[i]);
    return ZavuvivivuValue::fromObject(s);
  }
  static std::vector<std::string> items(ZavuvivivuValue v) {
    auto* s = static_cast<ZavuvivivuSequence*>(v.o);
    EXPECT_EQ(ZavuvivivuType::seqStringType, s->getType());
    std::vector<std::string> out;
    for (uint64_t i = 0; i < s->size(); ++i) out.push_back(static_cast<ZavuvivivuString*>((*s)[i].o)->getText());
    return out;
  }
  // The message of a call that must fail with the given ROZ type.
  std::string failure(ZavuvivivuMethod& method, std::vector<ZavuvivivuValue> args, const char* type) {
    auto thrown = thrownBy([&] { call(method, std::move(args)); });
    EXPECT_EQ(type, thrown.type) << thrown.message;
    return thrown.message;
  }

  MThread instance{nullptr, nullptr, false};
};

TEST_F(CMStringMethodsTest, RegistersTheMethodsInTheLanguagesOrder) {
  auto* type = static_cast<ZavuvivivuStringType*>(ZavuvivivuType::stringType);
  ASSERT_EQ(0u, type->numMethods());
  type->initialiseMethods();
  enum Returned { kNone, kNoEscapes, kNoEscape12, kSelf };
  struct Row {
    const char* name;
    unsigned params;
    ZavuvivivuType* result;
    bool sideEffects;
    Returned returned;
  };
  ZavuvivivuType* s = ZavuvivivuType::stringType;
  ZavuvivivuType* i = ZavuvivivuType::integerType;
  ZavuvivivuType* seq = ZavuvivivuType::seqStringType;
  const Row rows[] = {
      {"clone", 1, s, true, kNone},
      {"toInteger", 1, i, true, kNoEscapes},
      {"toFloat", 1, ZavuvivivuType::floatType, true, kNoEscapes},
      {"toDecimal", 1, ZavuvivivuType::decimalType, true, kNoEscapes},
      {"toBoolean", 1, ZavuvivivuType::boolType, true, kNoEscapes},
      {"toString", 1, s, false, kNone},
      {"hash", 1, i, false, kNone},
      {"toUpper", 1, s, false, kNoEscapes},
      {"toLower", 1, s, false, kNoEscapes},
      {"length", 1, i, false, kNoEscapes},
      {"substring", 3, s, true, kNoEscapes},
      {"search", 2, seq, true, kNoEscape12},
      {"matches", 2, ZavuvivivuType::boolType, true, kNoEscape12},
      {"replace", 3, s, true, kNoEscape12},
      {"find", 2, i, false, kNoEscapes},
      {"findFrom", 3, i, false, kNoEscapes},
      {"replaceAll", 3, s, false, kNone},
      {"tokenize", 2, seq, false, kNoEscapes},
      {"split", 2, seq, false, kNoEscapes},
      {"rtrim", 1, s, false, kSelf},
      {"ltrim", 1, s, false, kSelf},
      {"join", 2, s, false, kNoEscapes},
      {"intern", 1, s, false, kSelf},
      {"::init::", 1, s, true, kNoEscapes},
  };
  ASSERT_EQ(std::size(rows) + 2, type->numMethods());
  for (unsigned k = 0; k < std::size(rows); ++k) {
    const Row& row = rows[k];
    ZavuvivivuMethod* m = type->getMethod(k);
    EXPECT_EQ(row.name, m->getName()) << k;
    EXPECT_EQ(row.params, m->getParamCount()) << row.name;
    EXPECT_EQ(row.sideEffects, m->hasSideEffects) << row.name;
    EXPECT_EQ(std::string(row.name) == "::init::", m->isStatic) << row.name;
    for (unsigned p = 0; p < row.params; ++p) {
      EXPECT_TRUE(m->paramsNotEscaping.get(p)) << row.name << " " << p;
      EXPECT_TRUE(m->paramsNotMutated.get(p)) << row.name << " " << p;
      bool notReturned = row.returned == kNoEscapes || (row.returned == kNoEscape12 && p >= 1);
      EXPECT_EQ(notReturned, m->paramsNotReturned.get(p)) << row.name << " " << p;
    }
    EXPECT_EQ(row.result, m->getCallableType()->getReturnType()) << row.name;
    EXPECT_EQ(ZavuvivivuType::stringType, m->getCallableType()->getSig().paramTypes[0]) << row.name;
  }
  EXPECT_EQ("parse", type->getMethod(24)->getName());
  EXPECT_EQ("canParse", type->getMethod(25)->getName());
}

TEST_F(CMStringMethodsTest, ConvertsTextsToNumbersAndBooleans) {
  CMStringToInteger toInteger;
  struct IntCase {
    const char* text;
    int64_t value;
  };
  const IntCase ints[] = {{"12abc", 12},
                          {"abc", 0},
                          {" -0x1F", -31},
                          {"0b101", 5},
                          {"012", 12},
                          {"1e3", 1},
                          {"\t+7", 7},
                          {"", 0},
                          // wraps without a check
                          {"18446744073709551617", 1},
                          {"-9223372036854775808", INT64_MIN}};
  for (const IntCase& c : ints) EXPECT_EQ(c.value, call(toInteger, {text(c.text)}).i) << c.text;

  CMStringToFloat toFloat;
  EXPECT_EQ(2.5, call(toFloat, {text(" 2.5kg")}).f);
  EXPECT_EQ(0.0, call(toFloat, {text("kg")}).f);
  EXPECT_EQ(1000.0, call(toFloat, {text("1e3")}).f);

  CMStringToDecimal toDecimal;
  auto decimalText = [&](const char* s) {
    char out[decimal64::kMaxTextSize];
    decimal64::fromBits(call(toDecimal, {text(s)}).u).toString(out);
    return std::string(out);
  };
  EXPECT_EQ("1.5", decimalText("1.5xyz"));
  EXPECT_EQ("1", decimalText("1e"));
  EXPECT_EQ("-0.25", decimalText("-0.25"));
  EXPECT_EQ("1.5", decimalText(" 1.5"));
  EXPECT_EQ("Unable to parse decimal", failure(toDecimal, {text("xyz")}, "ParseException"));
  EXPECT_EQ("Unable to parse decimal", failure(toDecimal, {text("")}, "ParseException"));

  CMStringToBoolean toBoolean;
  EXPECT_TRUE(call(toBoolean, {text("true")}).b);
  for (const char* no : {"True", " true", "true ", "false", "", "1"}) {
    EXPECT_FALSE(call(toBoolean, {text(no)}).b) << no;
  }
}

TEST_F(CMStringMethodsTest, CopiesGiveTheReceiverCounted) {
  CMStringClone clone;
  CMStringToString toString;
  ZavuvivivuValue s = text("some text of length");
  auto* string = static_cast<ZavuvivivuString*>(s.o);
  uint64_t count = string->getRefCount();
  EXPECT_EQ(s.o, call(clone, {s}).o);
  EXPECT_EQ(s.o, call(toString, {s}).o);
  EXPECT_EQ(count + 2, string->getRefCount());
  ZavuvivivuValue empty = ZavuvivivuValue::fromObject(ZavuvivivuStringStatic::empty);
  EXPECT_EQ(empty.o, call(clone, {empty}).o);

  CMStringConstructor construct;
  ZavuvivivuValue made = call(construct, {s});
  EXPECT_NE(s.o, made.o);
  EXPECT_STREQ("some text of length", static_cast<ZavuvivivuString*>(made.o)->getText());
}

TEST_F(CMStringMethodsTest, HashCaseAndLength) {
  CMStringHash hash;
  ZavuvivivuValue s = text("abc");
  EXPECT_EQ(static_cast<int64_t>(static_cast<ZavuvivivuString*>(s.o)->getHash()), call(hash, {s}).i);
  EXPECT_EQ(574111, call(hash, {text("")}).i);

  CMStringToUpper upper;
  CMStringToLower lower;
  EXPECT_EQ("ABC-\xC3\xA9Z 1", textCall(upper, {text("aBc-\xC3\xA9z 1")}));
  EXPECT_EQ("abc-\xC3\x89z 1", textCall(lower, {text("aBc-\xC3\x89Z 1")}));
  ZavuvivivuValue upperCase = text("ABC");
  EXPECT_NE(upperCase.o, call(upper, {upperCase}).o);
  EXPECT_EQ("A LONGER TEXT THAN SIXTEEN BYTES", textCall(upper, {text("a longer text than sixteen bytes")}));

  CMStringLength length;
  EXPECT_EQ(2, call(length, {text("\xC3\xA9x")}).i);
  EXPECT_EQ(0, call(length, {text("")}).i);
  EXPECT_EQ(0, call(length, {text("a\xFFz")}).i);
}

TEST_F(CMStringMethodsTest, SubstringCountsCharactersFromEitherEnd) {
  CMStringSubstring substring;
  struct Case {
    int64_t start, end;
    const char* result;
  };
  const Case cases[] = {{-3, 0, "llo"},
                        {1, -1, "ell"},
                        {0, 0, ""},
                        {0, 5, "hello"},
                        {5, 5, ""},
                        {-5, 2, "he"},
                        {2, 4, "ll"},
                        // only the low 32 bits count
                        {(int64_t{1} << 32) + 1, (int64_t{7} << 32) + 3, "el"}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, textCall(substring, {text("hello"), I(c.start), I(c.end)})) << c.start << "," << c.end;
  }
  EXPECT_EQ("x", textCall(substring, {text("\xC3\xA9x"), I(1), I(2)}));
  EXPECT_EQ("\xC3\xA9", textCall(substring, {text("\xC3\xA9x"), I(0), I(1)}));

  struct Failure {
    int64_t start, end;
    const char* message;
  };
  const Failure failures[] = {
      {3, 2, "Start of string range must be before end of string range"},
      {0, 6, "End of string range cannot be after the end of the string"},
      {6, 6, "Start of string range cannot be after the end of the string"},
      {-6, 0, "Start of string range cannot be before the start of the string"},
      {0, -6, "Start of string range must be before end of string range"},
  };
  for (const Failure& f : failures) {
    EXPECT_EQ(f.message, failure(substring, {text("hello"), I(f.start), I(f.end)}, "IndexOutOfBoundsException"))
        << f.start << "," << f.end;
  }
}

TEST_F(CMStringMethodsTest, FindCountsCharactersBeforeTheBytes) {
  CMStringFind find;
  CMStringFindFrom findFrom;
  EXPECT_EQ(2, call(find, {text("hello"), text("l")}).i);
  EXPECT_EQ(-1, call(find, {text("hello"), text("z")}).i);
  EXPECT_EQ(0, call(find, {text("hello"), text("")}).i);
  EXPECT_EQ(1, call(find, {text("\xC3\xA9xy"), text("xy")}).i);
  struct Case {
    int64_t from;
    int64_t found;
  };
  const Case cases[] = {{3, 3}, {4, -1}, {0, 2}, {-1, -1}, {99, -1}, {(int64_t{1} << 32) + 3, 3}};
  for (const Case& c : cases) EXPECT_EQ(c.found, call(findFrom, {text("hello"), text("l"), I(c.from)}).i) << c.from;
  EXPECT_EQ(5, call(findFrom, {text("hello"), text(""), I(-1)}).i);
  EXPECT_EQ(3, call(findFrom, {text("\xC3\xA9\xC3\xA9x\xC3\xA9x"), text("\xC3\xA9x"), I(2)}).i);
}

TEST_F(CMStringMethodsTest, ReplaceAllReplacesBytesLeftToRight) {
  CMStringReplaceAll replaceAll;
  struct Case {
    const char *text, *pattern, *replacement, *result;
  };
  const Case cases[] = {
      {"aaa", "aa", "b", "ba"},
      {"banana", "an", "AN", "bANANa"},
      {"banana", "a", "", "bnn"},
      {"a.b.c", ".", "--", "a--b--c"},
      {"x", "x", "a replacement longer than sixteen bytes", "a replacement longer than sixteen bytes"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9", "e", "ete"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, textCall(replaceAll, {text(c.text), text(c.pattern), text(c.replacement)})) << c.text;
  }
  ZavuvivivuValue s = text("unchanged");
  EXPECT_EQ(s.o, call(replaceAll, {s, text("z"), text("y")}).o);
  EXPECT_EQ("string.replaceAll cannot replace empty string",
            failure(replaceAll, {s, text(""), text("y")}, "IllegalArgumentException"));
}

TEST_F(CMStringMethodsTest, TokenizeDropsEmptyPieces) {
  CMStringTokenize tokenize;
  using Items = std::vector<std::string>;
  EXPECT_EQ((Items{"a", "b", "c"}), items(call(tokenize, {text(", "), text(",a,,b c,")})));
  EXPECT_EQ((Items{"abc"}), items(call(tokenize, {text(""), text("abc")})));
  EXPECT_EQ(Items{}, items(call(tokenize, {text(""), text("")})));
  EXPECT_EQ(Items{}, items(call(tokenize, {text(","), text(",,,")})));
  // Multi-byte delimiters are whole characters: the shared lead byte of
  // \xC3\xA9 and \xC3\xA8 does not cut.
  EXPECT_EQ((Items{"a",
                   "b\xC3\xA8"
                   "c"}),
            items(call(tokenize, {text("\xC3\xA9"), text("a\xC3\xA9"
                                                         "b\xC3\xA8"
                                                         "c")})));
  // A character cut short by the end of the text is read no further.
  EXPECT_EQ((Items{"a", "\xE2\x82"}), items(call(tokenize, {text("\xE2\x82\xAC;"), text("a;\xE2\x82")})));
}

TEST_F(CMStringMethodsTest, SplitKeepsEmptyPieces) {
  CMStringSplit split;
  using Items = std::vector<std::string>;
  EXPECT_EQ((Items{"a", "", "b"}), items(call(split, {text(","), text("a,,b")})));
  EXPECT_EQ(Items{""}, items(call(split, {text(","), text("")})));
  EXPECT_EQ((Items{"", ""}), items(call(split, {text(","), text(",")})));
  EXPECT_EQ((Items{"a", "b", "c"}), items(call(split, {text("::"), text("a::b::c")})));
  EXPECT_EQ((Items{"", "a"}), items(call(split, {text("aa"), text("aaa")})));
  EXPECT_EQ("string.split attempted with empty separator",
            failure(split, {text(""), text("a")}, "IllegalArgumentException"));
}

TEST_F(CMStringMethodsTest, JoinPutsTheSeparatorBetweenItems) {
  CMStringJoin join;
  EXPECT_EQ(ZavuvivivuStringStatic::empty, call(join, {text("-"), sequence({})}).o);
  EXPECT_EQ("a-b-c", textCall(join, {text("-"), sequence({"a", "b", "c"})}));
  EXPECT_EQ("a, , c", textCall(join, {text(", "), sequence({"a", "", "c"})}));
  EXPECT_EQ("abc", textCall(join, {text(""), sequence({"a", "b", "c"})}));
  ZavuvivivuValue one = sequence({"only"});
  ZavuvivivuValue joined = call(join, {text("-"), one});
  EXPECT_NE((*static_cast<ZavuvivivuSequence*>(one.o))[0].o, joined.o);
  EXPECT_STREQ("only", static_cast<ZavuvivivuString*>(joined.o)->getText());
  EXPECT_EQ("first item of some length / second item of some length",
            textCall(join, {text(" / "), sequence({"first item of some length", "second item of some length"})}));
}

TEST_F(CMStringMethodsTest, TrimsReturnTheReceiverWhenNothingChanges) {
  CMStringRTrim rtrim;
  CMStringLTrim ltrim;
  EXPECT_EQ("  x", textCall(rtrim, {text("  x ")}));
  EXPECT_EQ("x", textCall(ltrim, {text("  x")}));
  EXPECT_EQ("x\xE3\x80\x80y", textCall(ltrim, {text("\xE3\x80\x80x\xE3\x80\x80y")}));
  EXPECT_EQ("x", textCall(rtrim, {text("x\t\n\xC2\xA0")}));
  ZavuvivivuValue x = text("x");
  EXPECT_EQ(x.o, call(rtrim, {x}).o);
  EXPECT_EQ(x.o, call(ltrim, {x}).o);
  ZavuvivivuValue blanks = text("   ");
  ZavuvivivuValue trimmed = call(rtrim, {blanks});
  EXPECT_NE(blanks.o, trimmed.o);
  EXPECT_STREQ("", static_cast<ZavuvivivuString*>(trimmed.o)->getText());
  EXPECT_STREQ("", static_cast<ZavuvivivuString*>(call(ltrim, {blanks}).o)->getText());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
