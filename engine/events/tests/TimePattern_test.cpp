/*
 * Checks the at(...) time pattern, from its compiled elements through its bit sets to the next
 * matching instant. Each field is a set of bits in which bit 0 stands for the field's lowest
 * value. Elements are parsed and united into these sets, the constructor applies the day rule, and
 * nextTime searches London local time for a match. Fixed cases cover the grammar, the errors,
 * calendar steps and clock changes, and a slow scan with its own summer-time rule checks random
 * patterns. ICU's default zone and locale are set during static initialisation, and without them
 * each fixture test fails in SetUp.
 */
#include "events/TimePattern.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unicode/ucal.h>
#include <unicode/uloc.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/DateText.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::thrownBy;

// Every test runs in London time, whose daylight-saving changes the cases
// name, with English day and month names. The libraries have made ICU read
// the process's zone and locale already (log file names are formatted at
// load time), so the defaults are replaced through ICU's C interface, which
// the engine's libraries have loaded; the test itself does not link ICU.
#define VQ_TEST_SYMBOL_TEXT(name) #name
// The extra level lets the preprocessor expand the name before it is turned into text. ICU's
// headers may define a function name as a macro for a versioned symbol, and dlsym needs that final
// name.
#define VQ_TEST_SYMBOL(name) VQ_TEST_SYMBOL_TEXT(name)
bool useLondonTime() {
  using SetZone = void (*)(const UChar*, UErrorCode*);
  using SetLocale = void (*)(const char*, UErrorCode*);
  // Searches the libraries already loaded into the process. The result is null if none of them
  // exports the symbol, which makes the function return false.
  auto setZone = reinterpret_cast<SetZone>(dlsym(RTLD_DEFAULT, VQ_TEST_SYMBOL(ucal_setDefaultTimeZone)));
  auto setLocale = reinterpret_cast<SetLocale>(dlsym(RTLD_DEFAULT, VQ_TEST_SYMBOL(uloc_setDefault)));
  if (setZone == nullptr || setLocale == nullptr) return false;
  // One status serves both calls: an ICU function given a failed status returns without doing its
  // work, so an error from the first call is still there at the end.
  UErrorCode status = U_ZERO_ERROR;
  setZone(u"Europe/London", &status);
  setLocale("en_US", &status);
  return U_SUCCESS(status);
}
// Initialised before main runs, so the zone is in place before the first test; SetUp reports a
// failure.
const bool kLondon = useLondonTime();

constexpr unsigned kMinutes = TimePattern::kMinutesCount;

// Seconds since the epoch of a London wall-clock time: bst says whether
// summer time (UTC+1) is in force at it.
double london(int year, int month, int day, int hour, int minute, int second, bool bst = false) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // The fields are read as UTC, so a summer time lies one hour too late and loses 3600 seconds:
  // 12:00 on 1 July with bst is the instant 11:00 UTC.
  return static_cast<double>(timegm(&tm)) - (bst ? 3600 : 0);
}

// Positions are bit numbers, not field values: for fields that start at 1, day 13 is written as
// bit 12.
uint64_t bits(std::initializer_list<int> positions) {
  uint64_t set = 0;
  for (int p : positions) set |= uint64_t{1} << p;
  return set;
}

// Patterns are built as compiled code builds them: one text element per
// field, so "*" is a wildcard exactly as a listener's at(...) gives it.
class TimePatternTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kLondon) << "ICU's default zone and locale could not be set"; }
  ZavuvivivuValue text(const std::string& s) {
    return ZavuvivivuValue::fromObject(ZavuvivivuString::create(s, MThread::getCorrObjConsArgs(&instance)));
  }
  // Builds the sequence with its final length, then fills the slots by index.
  ZavuvivivuValue integers(const std::vector<int64_t>& items) {
    ZavuvivivuSequence* s = ZavuvivivuSequence::factory(ZavuvivivuType::seqIntegerType,
                                                        MThread::getCorrObjConsArgs(&instance), items.size(), false);
    for (size_t i = 0; i < items.size(); ++i) (*s)[i] = ZavuvivivuValue::fromInt(items[i]);
    return ZavuvivivuValue::fromObject(s);
  }
  // at(minutes, hours, day of month, month, day of week, seconds).
  TimePattern at(const char* minutes, const char* hours, const char* dom, const char* month, const char* dow,
                 const char* seconds) {
    std::vector<unsigned char> code;
    std::vector<ZavuvivivuValue> values;
    for (const char* field : {minutes, hours, dom, month, dow, seconds}) {
      // The first byte is the number of elements in the field, the second the kind of element; 5
      // is a text, which takes one value.
      code.insert(code.end(), {1, 5});
      values.push_back(text(field));
    }
    unsigned char* pc = code.data();
    // The constructor moves both pointers as it reads, so it is given variables and not the
    // results of data().
    ZavuvivivuValue* vp = values.data();
    return TimePattern(pc, vp, &instance, nullptr);
  }

  MThread instance{nullptr, nullptr, false};
};

// --- element operations ---

TEST_F(TimePatternTest, ElementOperationsSetTheBitsOfTheirValues) {
  struct Row {
    const char* what;
    uint64_t got;
    uint64_t want;
  };
  // The two numbers after the values are the field's size and its lowest value, and the bit set is
  // value minus lowest. A divisor picks the values it divides: 2 over months 1 to 12 gives 2, 4,
  // 6, 8, 10 and 12, hence bits 1 to 11 in steps of two. A divisor as large as the field hits 0 in
  // minutes but 31 in days, hence bits 0 and 30.
  const Row rows[] = {
      {"wildcard of hours", TimePattern::wildcard(24, 0, "hours"), 0xFFFFFF},
      {"wildcard of minutes", TimePattern::wildcard(60, 0, "minutes"), (uint64_t{1} << 60) - 1},
      {"minute 0", TimePattern::singleValue(0, kMinutes, 0, "minutes"), bits({0})},
      {"minute 59", TimePattern::singleValue(59, kMinutes, 0, "minutes"), bits({59})},
      {"day 31", TimePattern::singleValue(31, 31, 1, "day of month"), bits({30})},
      {"month 1 is bit 0", TimePattern::singleValue(1, 12, 1, "month"), bits({0})},
      {"range 2:5", TimePattern::range(2, 5, kMinutes, 0, "minutes"), bits({2, 3, 4, 5})},
      {"range 5:2", TimePattern::range(5, 2, kMinutes, 0, "minutes"), bits({2, 3, 4, 5})},
      {"range 59:59", TimePattern::range(59, 59, kMinutes, 0, "minutes"), bits({59})},
      {"range of days 30:31", TimePattern::range(30, 31, 31, 1, "day of month"), bits({29, 30})},
      {"divisor 15", TimePattern::divisor(15, kMinutes, 0, "minutes"), bits({0, 15, 30, 45})},
      {"divisor equal to minutes' count", TimePattern::divisor(60, kMinutes, 0, "minutes"), bits({0})},
      {"divisor equal to days' count", TimePattern::divisor(31, 31, 1, "day of month"), bits({30})},
      {"every second month", TimePattern::divisor(2, 12, 1, "month"), bits({1, 3, 5, 7, 9, 11})},
      {"divisor 1 of weekdays", TimePattern::divisor(1, 7, 0, "day of week"), 0x7F},
      {"divisor 7 of weekdays", TimePattern::divisor(7, 7, 0, "day of week"), bits({0})},
  };
  for (const Row& row : rows) EXPECT_EQ(row.want, row.got) << row.what;
}

TEST_F(TimePatternTest, ElementOperationsRejectValuesOutsideTheField) {
  struct Row {
    std::function<void()> run;
    const char* message;
  };
  // Limits are those of the field itself: 0 is a valid minute but not a valid day, and a divisor
  // may equal the field's size but not exceed it. A range names the bound that failed, min or max.
  const Row rows[] = {
      {[] { TimePattern::singleValue(60, kMinutes, 0, "minutes"); },
       "Invalid minutes value specified in at operator: 60"},
      {[] { TimePattern::singleValue(-1, kMinutes, 0, "minutes"); },
       "Invalid minutes value specified in at operator: -1"},
      {[] { TimePattern::singleValue(INT64_MIN, kMinutes, 0, "minutes"); },
       "Invalid minutes value specified in at operator: -9223372036854775808"},
      {[] { TimePattern::singleValue(0, 31, 1, "day of month"); },
       "Invalid day of month value specified in at operator: 0"},
      {[] { TimePattern::singleValue(13, 12, 1, "month"); }, "Invalid month value specified in at operator: 13"},
      {[] { TimePattern::range(-1, 5, kMinutes, 0, "minutes"); },
       "Invalid min minutes value specified in at range operator: -1"},
      {[] { TimePattern::range(0, 60, kMinutes, 0, "minutes"); },
       "Invalid max minutes value specified in at range operator: 60"},
      // The lower bound is checked first, whichever way round they come.
      {[] { TimePattern::range(70, 60, kMinutes, 0, "minutes"); },
       "Invalid min minutes value specified in at range operator: 70"},
      {[] { TimePattern::divisor(0, kMinutes, 0, "minutes"); },
       "Invalid minutes value specified in at divisor operator: 0"},
      {[] { TimePattern::divisor(-3, kMinutes, 0, "minutes"); },
       "Invalid minutes value specified in at divisor operator: -3"},
      {[] { TimePattern::divisor(25, 24, 0, "hours"); }, "Invalid hours value specified in at divisor operator: 25"},
  };
  for (const Row& row : rows) {
    // The calls are stored as functions so that each one throws inside this helper, which returns
    // the message and the type as text to compare.
    auto thrown = thrownBy(row.run);
    EXPECT_EQ(row.message, thrown.message);
    EXPECT_EQ("IllegalArgumentException", thrown.type) << row.message;
  }
}

TEST_F(TimePatternTest, TextElementsFollowTheGrammar) {
  const uint64_t all = TimePattern::wildcard(kMinutes, 0, "minutes");
  struct Row {
    const char* text;
    uint64_t want;
  };
  const Row rows[] = {
      {"7", bits({7})},
      {"1,2", bits({1, 2})},
      {"1, 2", bits({1, 2})},     // blanks after a comma come before a number
      {"1,2,", bits({1, 2})},     // a trailing comma
      {"1 2", bits({1, 2})},      // terms without a comma
      {"1\t,\t2", bits({1, 2})},  // tabs before a comma and before a number
      {"1*", all},                // a value followed directly by the wildcard
      {"*", all},
      {"  *  ", all},
      {"*/15", bits({0, 15, 30, 45})},
      {"* / 15", bits({0, 15, 30, 45})},
      {"*/20,7", bits({0, 7, 20, 40})},
      {"2:5", bits({2, 3, 4, 5})},
      {"5 : 2", bits({2, 3, 4, 5})},
      {"0:1,58:59", bits({0, 1, 58, 59})},
      {"0x10", bits({16})},
      {"0b101", bits({5})},
      {"1\xC2\xA0,2", bits({1, 2})},  // Unicode white space before a comma
      {"\xC2\xA0" "7\xE3\x80\x80", bits({7})},  // Unicode spaces around the text
      {"1,1,1", bits({1})},
  };
  for (const Row& row : rows) {
    uint64_t got = 0;
    // An empty message means that nothing was thrown; without this check a parse error would
    // appear only as a wrong set.
    auto thrown = thrownBy([&] { got = TimePattern::stringValue(row.text, kMinutes, 0, "minutes"); });
    EXPECT_EQ("", thrown.message) << row.text;
    EXPECT_EQ(row.want, got) << row.text;
  }
}

TEST_F(TimePatternTest, TextElementsThatCannotBeReadAreParseErrors) {
  // Blanks around a comma are accepted only where a number follows: "1, *" fails, though "1*" and
  // "1, 2" are read. An empty or blank text is an error and not an empty set.
  for (const char* text : {"", "   ", "1, *", "1,,2", ",1", "*/", "* /", "1:", "1 :", "a", "1,a", ":5", "/5"}) {
    auto thrown = thrownBy([&] { TimePattern::stringValue(text, kMinutes, 0, "minutes"); });
    EXPECT_EQ("Unable to parse string for minutes value specified in at operator", thrown.message) << text;
    EXPECT_EQ("ParseException", thrown.type) << text;
  }
  // A null text is reported like an unreadable one, under the name of its own field.
  auto nullText = thrownBy([] { TimePattern::stringValue(nullptr, 24, 0, "hours"); });
  EXPECT_EQ("Unable to parse string for hours value specified in at operator", nullText.message);
}

TEST_F(TimePatternTest, TextElementsCheckTheirValuesLikeTheOtherElements) {
  struct Row {
    const char* text;
    const char* message;
  };
  // Numbers read from text go through the same limits as compiled values, so these texts parse
  // well and fail with an illegal argument instead of a parse error.
  const Row rows[] = {
      // A minus sign is a sign, not a range: 1-5 is 1 and -5.
      {"1-5", "Invalid minutes value specified in at operator: -5"},
      {"60", "Invalid minutes value specified in at operator: 60"},
      {"1:60", "Invalid max minutes value specified in at range operator: 60"},
      {"*/0", "Invalid minutes value specified in at divisor operator: 0"},
      {"*/61", "Invalid minutes value specified in at divisor operator: 61"},
  };
  for (const Row& row : rows) {
    auto thrown = thrownBy([&] { TimePattern::stringValue(row.text, kMinutes, 0, "minutes"); });
    EXPECT_EQ(row.message, thrown.message) << row.text;
    EXPECT_EQ("IllegalArgumentException", thrown.type) << row.text;
  }
}

TEST_F(TimePatternTest, TermParsersStopAfterTheirTerm) {
  const char* text = "3 : 4, 9";
  // The parser moves the text pointer just past its term. It stops at the comma here, which leaves
  // the separator to the caller.
  EXPECT_EQ(bits({3, 4}), TimePattern::parseNumberStart(text, kMinutes, 0, "minutes"));
  EXPECT_STREQ(", 9", text);
  text = "* / 30 ,1";
  EXPECT_EQ(bits({0, 30}), TimePattern::parseAsteriskStart(text, kMinutes, 0, "minutes"));
  // Blanks after a finished term are not consumed, so the rest starts with the blank.
  EXPECT_STREQ(" ,1", text);
  text = "*,1";
  EXPECT_EQ(TimePattern::wildcard(kMinutes, 0, "minutes"), TimePattern::parseAsteriskStart(text, kMinutes, 0, "m"));
  // With no slash after the asterisk the term ends right there.
  EXPECT_STREQ(",1", text);
}

TEST_F(TimePatternTest, SequenceElementsAreTheUnionOfTheirValues) {
  // Order and repetition do not matter: 6, 0, 6 sets bits 0 and 6.
  EXPECT_EQ(bits({0, 6}), TimePattern::sequenceValue(static_cast<ZavuvivivuSequence*>(integers({6, 0, 6}).o), 7, 0,
                                                     "day of week"));
  // An empty sequence is no error; it adds nothing to the set.
  EXPECT_EQ(0u, TimePattern::sequenceValue(static_cast<ZavuvivivuSequence*>(integers({}).o), 7, 0, "day of week"));
  auto thrown = thrownBy([&] {
    // One value outside the field rejects the whole sequence, even though 1 would be valid.
    TimePattern::sequenceValue(static_cast<ZavuvivivuSequence*>(integers({1, 7}).o), 7, 0, "day of week");
  });
  EXPECT_EQ("Invalid day of week value specified in at operator: 7", thrown.message);
}

// --- compiled code ---

TEST_F(TimePatternTest, CompiledFieldsUniteTheirElementsAndEndPastThem) {
  // five elements: value 5, range (10, 8), divisor 20, sequence [1], text "59"
  std::vector<unsigned char> code = {5, 0, 1, 2, 4, 5, 0xEE};
  // A range uses two values, so five elements use six. The 99 here and the 0xEE in the code lie
  // past the field and must stay unread.
  std::vector<ZavuvivivuValue> values = {ZavuvivivuValue::fromInt(5),  ZavuvivivuValue::fromInt(10),
                                         ZavuvivivuValue::fromInt(8),  ZavuvivivuValue::fromInt(20),
                                         integers({1}),                text("59"),
                                         ZavuvivivuValue::fromInt(99)};
  unsigned char* pc = code.data();
  ZavuvivivuValue* vp = values.data();
  bool isWildcard = false;
  // Value 5 gives 5, the range 8 to 10, the divisor 0, 20 and 40, the sequence 1 and the text 59.
  EXPECT_EQ(bits({0, 1, 5, 8, 9, 10, 20, 40, 59}),
            TimePattern::atExpression(pc, vp, kMinutes, 0, "minutes", isWildcard));
  EXPECT_FALSE(isWildcard);
  // One count byte and five element bytes have been read, so the pointer rests on the next field's
  // count.
  EXPECT_EQ(code.data() + 6, pc);
  EXPECT_EQ(values.data() + 6, vp);

  struct Row {
    std::vector<unsigned char> code;
    std::vector<ZavuvivivuValue> values;
    uint64_t want;
    bool wildcard;
  };
  // The wildcard flag looks at the union so far, not at one text alone: neither 0:3 nor 4:6 is
  // full, but together they are, and the flag is set. In the last row a plain value completes the
  // set and the flag stays false. The flag matters for the day rule.
  const Row rows[] = {
      {{0}, {}, 0, false},  // no elements: the empty set
      {{1, 3}, {}, 0x7F, true},
      // A text that leaves every value set counts as a wildcard, a range of
      // every value does not.
      {{1, 5}, {text("0:6")}, 0x7F, true},
      {{2, 5, 5}, {text("0:3"), text("4:6")}, 0x7F, true},
      {{1, 1}, {ZavuvivivuValue::fromInt(0), ZavuvivivuValue::fromInt(6)}, 0x7F, false},
      {{2, 5, 0}, {text("0:5"), ZavuvivivuValue::fromInt(6)}, 0x7F, false},
  };
  for (const Row& row : rows) {
    // The row is const while the parser takes pointers to mutable data, so each case works on
    // copies.
    std::vector<unsigned char> c = row.code;
    std::vector<ZavuvivivuValue> v = row.values;
    unsigned char* p = c.data();
    ZavuvivivuValue* q = v.data();
    bool w = false;
    EXPECT_EQ(row.want, TimePattern::atExpression(p, q, 7, 0, "day of week", w)) << row.code.size();
    EXPECT_EQ(row.wildcard, w) << row.code.size();
    EXPECT_EQ(c.data() + c.size(), p);
    EXPECT_EQ(v.data() + v.size(), q);
  }

  // One element of kind 6, which lies past the known kinds 0 to 5. It is reported as an internal
  // error because compiled code, not the user's input, would be at fault.
  std::vector<unsigned char> bad = {1, 6};
  unsigned char* p = bad.data();
  ZavuvivivuValue* q = values.data();
  bool w = false;
  auto thrown = thrownBy([&] { TimePattern::atExpression(p, q, 7, 0, "day of week", w); });
  EXPECT_EQ("Internal error in TimePattern::atExpression", thrown.message);
  EXPECT_EQ("OtherInternalException", thrown.type);
}

TEST_F(TimePatternTest, ConstructorReadsTheFieldsInCompiledOrder) {
  // minutes 30, hours 9, day 13, month 2, weekday 5, seconds 15
  std::vector<unsigned char> code = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0x77};
  std::vector<ZavuvivivuValue> values;
  // The values follow the order minutes, hours, day of month, month, weekday, seconds. The extra
  // 1234, like the byte 0x77, marks what comes after the pattern.
  for (int64_t v : {30, 9, 13, 2, 5, 15, 1234}) values.push_back(ZavuvivivuValue::fromInt(v));
  unsigned char* pc = code.data();
  ZavuvivivuValue* vp = values.data();
  TimePattern pattern(pc, vp, &instance, nullptr);
  EXPECT_EQ(bits({30}), pattern.minutes);
  EXPECT_EQ(bits({9}), pattern.hours);
  // Days and months start at 1, so day 13 is bit 12 and month 2 is bit 1; hours, minutes, seconds
  // and weekdays start at 0 and keep their numbers.
  EXPECT_EQ(bits({12}), pattern.daysOfMonth);
  EXPECT_EQ(bits({1}), pattern.months);
  EXPECT_EQ(bits({5}), pattern.daysOfWeek);
  EXPECT_EQ(bits({15}), pattern.seconds);
  // Both pointers end just past the sixth field, so that the interpreter can go on from there.
  EXPECT_EQ(0x77, *pc);
  EXPECT_EQ(1234, vp->i);
}

TEST_F(TimePatternTest, ConstructorErrorsNameTheStatementAndTheByteRead) {
  struct Row {
    std::vector<unsigned char> code;
    std::vector<int64_t> values;
    size_t failingByte;
    const char* message;
    const char* type;
  };
  // The failing byte is the index of the element's kind, not of the field's count. In the second
  // row bytes 0 and 1 are empty fields, byte 2 announces two elements, byte 3 is the valid day 1
  // and byte 4 is the range 31 to 32 that fails.
  const Row rows[] = {
      {{1, 0}, {60}, 1, "Invalid minutes value specified in at operator: 60", "IllegalArgumentException"},
      {{0, 0, 2, 0, 1}, {1, 31, 32}, 4, "Invalid max day of month value specified in at range operator: 32",
       "IllegalArgumentException"},
      {{0, 0, 0, 0, 0, 1, 2}, {0}, 6, "Invalid seconds value specified in at divisor operator: 0",
       "IllegalArgumentException"},
      {{0, 1, 9}, {}, 2, "Internal error in TimePattern::atExpression", "OtherInternalException"},
  };
  for (const Row& row : rows) {
    std::vector<unsigned char> code = row.code;
    std::vector<ZavuvivivuValue> values;
    for (int64_t v : row.values) values.push_back(ZavuvivivuValue::fromInt(v));
    unsigned char* pc = code.data();
    ZavuvivivuValue* vp = values.data();
    try {
      TimePattern pattern(pc, vp, &instance, nullptr);
      ADD_FAILURE() << row.message;
    } catch (const InterpreterRuntimeException& e) {
      EXPECT_STREQ(row.message, e.what());
      EXPECT_STREQ(row.type, e.getType());
      EXPECT_EQ(&instance, e.getThread());
      // The exception carries the position of the byte being read when the element failed, not
      // that of the start of the pattern.
      EXPECT_EQ(code.data() + row.failingByte, e.getPosition()) << row.message;
      EXPECT_EQ(std::string("Error in monitor : ") + row.type + " - " + row.message, e.getFullText());
    }
  }
}

TEST_F(TimePatternTest, DayRuleKeepsOnlyTheDayFieldThatWasGiven) {
  struct Row {
    const char* dom;
    const char* dow;
    uint32_t daysOfMonth;
    uint8_t daysOfWeek;
  };
  const uint32_t allDays = 0x7FFFFFFF;
  // A day matches if either day set has it, so a wildcard left beside a given field would make
  // each day match. The wildcard side is emptied for that reason; with two wildcards both sets
  // stay full.
  const Row rows[] = {
      {"13", "5", 1u << 12, 1u << 5},  // neither a wildcard: either may match
      {"*", "5", 0, 1u << 5},
      {"13", "*", 1u << 12, 0},
      {"*", "*", allDays, 0x7F},
      {"13", "0:6", 1u << 12, 0},      // a full range in text is a wildcard
      {"1:31", "0:6", allDays, 0x7F},  // ... on both sides
      {"*/1", "5", 0, 1u << 5},
  };
  for (const Row& row : rows) {
    TimePattern pattern = at("0", "0", row.dom, "*", row.dow, "0");
    EXPECT_EQ(row.daysOfMonth, pattern.daysOfMonth) << row.dom << " / " << row.dow;
    EXPECT_EQ(row.daysOfWeek, pattern.daysOfWeek) << row.dom << " / " << row.dow;
  }
  TimePatternBase base;
  base.daysOfMonth = 1u << 12;
  base.daysOfWeek = 1u << 5;
  // The second argument says that the weekdays were a wildcard, the third that the days of the
  // month were. A flagged field is emptied only if the other one is not flagged, so with both
  // flags, in the last line, the 13th is kept.
  EXPECT_EQ(0u, TimePattern(base, false, true).daysOfMonth);
  EXPECT_EQ(1u << 5, TimePattern(base, false, true).daysOfWeek);
  EXPECT_EQ(0u, TimePattern(base, true, false).daysOfWeek);
  EXPECT_EQ(1u << 12, TimePattern(base, true, true).daysOfMonth);
}

TEST_F(TimePatternTest, PatternsFromSetsDropBitsBeyondTheirFields) {
  TimePatternBase base;
  // Sets each bit of the integers, including those above the field's highest value, such as bits
  // 60 to 63 of the minutes.
  base.seconds = base.minutes = ~uint64_t{0};
  base.hours = base.daysOfMonth = ~uint32_t{0};
  base.months = 0xFFFF;
  base.daysOfWeek = 0xFF;
  TimePattern pattern(base, false, false);
  // Each field keeps only its own width: 60 bits for seconds and minutes, 24 for hours, 31 for
  // days, 12 for months and 7 for weekdays.
  EXPECT_EQ(TimePattern::wildcard(60, 0, "seconds"), pattern.seconds);
  EXPECT_EQ(TimePattern::wildcard(60, 0, "minutes"), pattern.minutes);
  EXPECT_EQ(0xFFFFFFu, pattern.hours);
  EXPECT_EQ(0x7FFFFFFFu, pattern.daysOfMonth);
  EXPECT_EQ(0xFFFu, pattern.months);
  EXPECT_EQ(0x7Fu, pattern.daysOfWeek);
}

// --- next times ---

TEST_F(TimePatternTest, NextTimeFollowsThePatternAndKeepsTheMilliseconds) {
  TimePattern quarters = at("0,15,30,45", "*", "*", "*", "*", "0");
  // The quarter second of the start time is carried into the result, so the answer lies 0.25 past
  // 10:15:00.
  EXPECT_DOUBLE_EQ(london(2026, 1, 15, 10, 15, 0) + 0.25,
                   quarters.nextTime(london(2026, 1, 15, 10, 7, 30) + 0.25, false, 0));
  // The second argument says whether the start time itself may be the answer. Without it 10:15:00
  // leads to 10:30:00, with it the same start is returned.
  EXPECT_DOUBLE_EQ(london(2026, 1, 15, 10, 30, 0), quarters.nextTime(london(2026, 1, 15, 10, 15, 0), false, 0));
  EXPECT_DOUBLE_EQ(london(2026, 1, 15, 10, 15, 0), quarters.nextTime(london(2026, 1, 15, 10, 15, 0), true, 0));
  // Inclusive, but the minute has no second left: the next quarter, not the
  // minute's first second.
  EXPECT_DOUBLE_EQ(london(2026, 1, 15, 10, 30, 0), quarters.nextTime(london(2026, 1, 15, 10, 15, 30), true, 0));
  // After the day's last quarter the search goes on with the first hour and minute of the next
  // day.
  EXPECT_DOUBLE_EQ(london(2026, 1, 16, 0, 0, 0), quarters.nextTime(london(2026, 1, 15, 23, 45, 0), false, 0));
  EXPECT_DOUBLE_EQ(london(2026, 7, 1, 12, 0, 0, true), quarters.nextTime(london(2026, 7, 1, 11, 59, 59, true), false, 0));
}

TEST_F(TimePatternTest, NextTimeWalksDaysMonthsAndYears) {
  struct Row {
    const char* what;
    TimePattern pattern;
    double from;
    double want;
  };
  Row rows[] = {
      {"day 31 skips February", at("0", "0", "31", "*", "*", "0"), london(2026, 1, 31, 12, 0, 0),
       london(2026, 3, 31, 0, 0, 0, true)},
      {"day 31 skips April", at("0", "0", "31", "*", "*", "0"), london(2026, 3, 31, 12, 0, 0, true),
       london(2026, 5, 31, 0, 0, 0, true)},
      {"13th or Friday: the 13th", at("0", "0", "13", "*", "5", "0"), london(2026, 1, 10, 0, 0, 1),
       london(2026, 1, 13, 0, 0, 0)},
      {"13th or Friday: the Friday", at("0", "0", "13", "*", "5", "0"), london(2026, 1, 13, 0, 0, 0),
       london(2026, 1, 16, 0, 0, 0)},
      {"13th only", at("0", "0", "13", "*", "*", "0"), london(2026, 1, 13, 0, 0, 0), london(2026, 2, 13, 0, 0, 0)},
      {"Mondays at 9", at("0", "9", "*", "*", "1", "0"), london(2026, 1, 5, 9, 0, 0), london(2026, 1, 12, 9, 0, 0)},
      {"new year", at("0", "0", "1", "1", "*", "0"), london(2026, 12, 31, 23, 59, 59),
       london(2027, 1, 1, 0, 0, 0)},
      {"29 February", at("0", "12", "29", "2", "*", "0"), london(2026, 3, 1, 0, 0, 0),
       london(2028, 2, 29, 12, 0, 0)},
      {"later hour today", at("5", "7,20", "*", "*", "*", "9"), london(2026, 1, 2, 8, 0, 0),
       london(2026, 1, 2, 20, 5, 9)},
      {"later minute this hour", at("5,50", "8", "*", "*", "*", "9"), london(2026, 1, 2, 8, 5, 10),
       london(2026, 1, 2, 8, 50, 9)},
      {"months given by divisor", at("0", "0", "1", "*/3", "*", "0"), london(2026, 1, 2, 0, 0, 0),
       london(2026, 3, 1, 0, 0, 0)},
  };
  for (Row& row : rows) EXPECT_DOUBLE_EQ(row.want, row.pattern.nextTime(row.from, false, 0)) << row.what;
}

TEST_F(TimePatternTest, NextTimeGivesUpOnPatternsThatNeverMatch) {
  // No year has a 30 February, so the search has to end by itself; -1 is the answer for no match.
  EXPECT_EQ(-1.0, at("0", "0", "30", "2", "*", "0").nextTime(london(2026, 1, 1, 0, 0, 0), false, 0));
  EXPECT_EQ(-1.0, at("0", "0", "31", "4,6,9,11", "*", "0").nextTime(london(2026, 1, 1, 0, 0, 0), false, 0));
  // Empty fields (a field of no elements) and times that are no instant.
  std::vector<unsigned char> code = {1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 0};
  unsigned char* pc = code.data();
  // A wildcard element takes no value, so no values are needed and the pointer can be null.
  ZavuvivivuValue* vp = nullptr;
  TimePattern noSeconds(pc, vp, &instance, nullptr);
  EXPECT_EQ(-1.0, noSeconds.nextTime(london(2026, 1, 1, 0, 0, 0), false, 0));
  TimePatternBase base;
  // Hours, minutes, seconds and months can match here, but neither day set is filled, so no day
  // ever does.
  base.seconds = base.minutes = base.hours = 1;
  base.months = 0xFFF;
  EXPECT_EQ(-1.0, TimePattern(base, false, false).nextTime(0, false, 0));
  TimePattern every = at("*", "*", "*", "*", "*", "*");
  // NaN and infinity name no instant; they are answered with -1 like a pattern that never matches.
  EXPECT_EQ(-1.0, every.nextTime(std::nan(""), false, 0));
  EXPECT_EQ(-1.0, every.nextTime(INFINITY, false, 0));
  // Time 0 is a valid start, and as the search is exclusive the first match is one second later.
  EXPECT_EQ(1.0, every.nextTime(0, false, 0));
}

TEST_F(TimePatternTest, NextTimeSkipsTheHourThatClocksSkip) {
  // London moves from 01:00 to 02:00 on 29 March 2026.
  TimePattern halfPastOne = at("30", "1", "*", "*", "*", "0");
  // 01:30 does not exist on the 29th, so that day has no match and the result is 01:30 on the
  // 30th, in summer time.
  EXPECT_DOUBLE_EQ(london(2026, 3, 30, 1, 30, 0, true), halfPastOne.nextTime(london(2026, 3, 28, 12, 0, 0), false, 0));
  TimePattern oneOrTwo = at("30", "1,2", "*", "*", "*", "0");
  // 01:30 is skipped but 02:30 exists on the same day, so the search must go on within the day and
  // not jump to the next.
  EXPECT_DOUBLE_EQ(london(2026, 3, 29, 2, 30, 0, true), oneOrTwo.nextTime(london(2026, 3, 29, 0, 45, 0), false, 0));
  TimePattern hourly = at("0", "*", "*", "*", "*", "0");
  // Going by the clock, 02:00 follows 00:00 here; the two instants are only one hour apart.
  EXPECT_DOUBLE_EQ(london(2026, 3, 29, 2, 0, 0, true), hourly.nextTime(london(2026, 3, 29, 0, 0, 0), false, 0));
}

TEST_F(TimePatternTest, NextTimeFiresInBothRunsOfTheRepeatedHour) {
  // London moves from 02:00 summer time back to 01:00 on 25 October 2026.
  TimePattern halfPast = at("30", "*", "*", "*", "*", "0");
  // The two runs show the same clock time but are an hour apart: 00:30 UTC in summer time and
  // 01:30 UTC after the change.
  const double firstRun = london(2026, 10, 25, 1, 30, 0, true);
  const double secondRun = london(2026, 10, 25, 1, 30, 0);
  EXPECT_DOUBLE_EQ(firstRun, halfPast.nextTime(london(2026, 10, 25, 0, 45, 0, true), false, 0));
  // Starting from the first 01:30, a search on clock fields alone would go to 02:30 and miss the
  // second run.
  EXPECT_DOUBLE_EQ(secondRun, halfPast.nextTime(firstRun, false, 0));
  EXPECT_DOUBLE_EQ(london(2026, 10, 25, 2, 30, 0), halfPast.nextTime(secondRun, false, 0));

  TimePattern tenPastOne = at("10", "1", "*", "*", "*", "0");
  // From inside the first run, after its 01:10: the second run's 01:10.
  EXPECT_DOUBLE_EQ(london(2026, 10, 25, 1, 10, 0) + 0.5,
                   tenPastOne.nextTime(london(2026, 10, 25, 1, 20, 30, true) + 0.5, false, 0));
  // From the second 01:10 no further one is left that day, so the answer is on the 26th.
  EXPECT_DOUBLE_EQ(london(2026, 10, 26, 1, 10, 0), tenPastOne.nextTime(london(2026, 10, 25, 1, 10, 0), false, 0));
}

// A walk of real time, second by second within the matching minutes, against
// which nextTime is checked for random patterns and times around the year's
// daylight-saving changes.
class LondonScan {
 public:
  // Keeps only the field sets of the pattern, with the day rule already applied to them; the
  // search code under test is not used here.
  explicit LondonScan(const TimePatternBase& pattern) : p_(pattern) {}

  // The first whole second after floor(from) that matches, within days.
  double next(double from, int days) const {
    const int64_t start = static_cast<int64_t>(std::floor(from));
    // Starts at the beginning of the minute that holds the start time. London's offset is a whole
    // number of hours, so one look at the local fields holds for all 60 seconds.
    for (int64_t minute = start - (start % 60); minute < start + days * 86400LL; minute += 60) {
      std::tm tm = localFields(minute);
      if (!dayMatches(tm) || !has(p_.hours, tm.tm_hour) || !has(p_.minutes, tm.tm_min)) continue;
      for (int s = 0; s < 60; ++s) {
        // Strictly after the start, like the exclusive form of nextTime; within the first minute
        // this skips the seconds already past.
        if (minute + s > start && has(p_.seconds, s)) return static_cast<double>(minute + s);
      }
    }
    return -1.0;
  }

 private:
  static bool has(uint64_t set, int bit) { return ((set >> bit) & 1) != 0; }
  bool dayMatches(const std::tm& tm) const {
    // The set bits count from 0, so the day of the month is shifted by one, while the month and
    // weekday fields of tm already start at 0. Either day set may match, which is right only
    // because the pattern emptied a wildcard beside a given day field.
    return has(p_.months, tm.tm_mon) && (has(p_.daysOfMonth, tm.tm_mday - 1) || has(p_.daysOfWeek, tm.tm_wday));
  }
  // Summer time runs from 01:00 UTC on the last Sunday of March to 01:00
  // UTC on the last Sunday of October.
  static int64_t lastSundayAtOne(int year, int month) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;  // the first of the next month
    tm.tm_mday = 1;
    tm.tm_hour = 1;
    int64_t t = timegm(&tm);
    std::tm day{};
    // Steps back at least once before testing, so the first of the next month never counts, even
    // if it is a Sunday. For March 2026 it goes from 1 April over the 31st and 30th to Sunday the
    // 29th.
    do {
      t -= 86400;
      const time_t tt = static_cast<time_t>(t);
      gmtime_r(&tt, &day);
    } while (day.tm_wday != 0);
    return t;
  }
  std::tm localFields(int64_t t) const {
    std::tm tm{};
    time_t tt = static_cast<time_t>(t);
    gmtime_r(&tt, &tm);
    const int year = tm.tm_year + 1900;
    // The two changes of a year are worked out on its first use and then kept, as the scan asks
    // for the fields of many thousands of minutes.
    auto [it, added] = summer_.try_emplace(year);
    if (added) it->second = {lastSundayAtOne(year, 3), lastSundayAtOne(year, 10)};
    // Summer time includes its first second and excludes its last instant. Adding an hour and
    // converting as UTC then gives the London clock fields.
    if (t >= it->second.first && t < it->second.second) {
      tt += 3600;
      gmtime_r(&tt, &tm);
    }
    return tm;
  }

  TimePatternBase p_;
  // Mutable because the const scan fills this cache as it goes.
  mutable std::map<int, std::pair<int64_t, int64_t>> summer_;
};

TEST_F(TimePatternTest, NextTimeAgreesWithAScanOfRealTime) {
  // The fixed seed gives the same patterns and start times on each run, so a failing case number
  // can be looked up again.
  std::mt19937_64 random(20261025);
  // Sets at least one bit and at most the given number; a value drawn twice leaves fewer. An empty
  // field, which could never match, cannot arise.
  auto someOf = [&](int count, int most) {
    uint64_t set = 0;
    const int n = 1 + static_cast<int>(random() % most);
    for (int i = 0; i < n; ++i) set |= uint64_t{1} << (random() % count);
    return set;
  };
  const double changes[] = {london(2026, 3, 29, 0, 0, 0), london(2026, 10, 25, 0, 0, 0, true),
                            london(2027, 3, 28, 0, 0, 0), london(2026, 6, 1, 0, 0, 0, true)};
  for (int i = 0; i < 300; ++i) {
    TimePatternBase base;
    base.seconds = someOf(60, 2);
    base.minutes = someOf(60, 3);
    base.hours = static_cast<uint32_t>(i % 3 == 0 ? 0xFFFFFF : someOf(24, 3));
    base.months = 0xFFF;
    // The remainder of i by 4 picks both the day rule and the clock change: 0 gives both day
    // fields, 1 a wildcard month day, 2 and 3 a wildcard weekday.
    const bool dayOfMonthWildcard = i % 4 == 1;
    const bool dayOfWeekWildcard = i % 4 == 2 || i % 4 == 3;
    // Days are drawn from 1 to 28, which exist in each month, so that a match is found within the
    // days scanned.
    base.daysOfMonth = static_cast<uint32_t>(dayOfMonthWildcard ? 0x7FFFFFFF : someOf(28, 3));
    base.daysOfWeek = static_cast<uint8_t>(dayOfWeekWildcard ? 0x7F : someOf(7, 2));
    TimePattern pattern(base, dayOfWeekWildcard, dayOfMonthWildcard);
    // From a few hours before a change to two days after it.
    const double from = changes[i % 4] - 4 * 3600 + static_cast<double>(random() % (54 * 3600)) + 0.125;
    // 70 days reach past two whole months, enough for a single given day of the month to come
    // round even if a clock change skips its hour once.
    const double want = LondonScan(pattern).next(from, 70);
    ASSERT_NE(-1.0, want);
    // The milliseconds of the reference time stay, except where a skipped
    // hour moved the search to the change itself.
    const double got = pattern.nextTime(from, false, 0);
    // Whole seconds are compared, because the scan returns no fraction. The message prints both
    // dates, since a raw number of seconds says little.
    ASSERT_DOUBLE_EQ(want, std::floor(got))
        << "case " << i << " from " << dateText(from) << " want " << dateText(want);
    const double fraction = got - std::floor(got);
    EXPECT_TRUE(fraction == 0.125 || fraction == 0.0) << "case " << i << ": " << fraction;
  }
}

// --- copies, the calendar's own pattern, texts ---

TEST_F(TimePatternTest, CopiesAnswerLikeTheOriginal) {
  TimePattern original = at("0", "9", "*", "*", "1:5", "0");
  TimePattern copy(original);
  TimePattern assigned = at("*", "*", "*", "*", "*", "*");
  // The target starts with a wildcard in each field, so a field left out by the assignment would
  // show up as a match that is too early.
  assigned = original;
  const double from = london(2026, 1, 2, 10, 0, 0);  // a Friday
  // Friday 10:00 is past that day's 09:00 and the weekend is not in 1:5, so the next match is
  // Monday the 5th.
  EXPECT_DOUBLE_EQ(london(2026, 1, 5, 9, 0, 0), original.nextTime(from, false, 0));
  EXPECT_DOUBLE_EQ(london(2026, 1, 5, 9, 0, 0), copy.nextTime(from, false, 0));
  EXPECT_DOUBLE_EQ(london(2026, 1, 5, 9, 0, 0), assigned.nextTime(from, false, 0));
  EXPECT_EQ(original.daysOfWeek, assigned.daysOfWeek);
}

TEST_F(TimePatternTest, CalendarPatternIsTheInstantItHolds) {
  // std::time reads the coarse clock, which can trail the one the calendar reads by a tick; both bounds come
  // from the precise clock.
  const auto seconds = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  // Rounded down here and up below, because the pattern holds whole seconds only; the calendar's
  // second must lie between the two.
  const double before = std::floor(seconds());
  // Closed by ICU's own C call, so that the test needs no ICU type data.
  using Close = void (*)(UCalendar*);
  auto close = reinterpret_cast<Close>(dlsym(RTLD_DEFAULT, VQ_TEST_SYMBOL(ucal_close)));
  ASSERT_NE(nullptr, close);
  auto closeCalendar = [close](icu::Calendar* c) { close(reinterpret_cast<UCalendar*>(c)); };
  // The calendar is closed through the function found at run time, so the deleter is given to the
  // pointer together with it.
  std::unique_ptr<icu::Calendar, decltype(closeCalendar)> calendar(TimePattern::createCalendar(), closeCalendar);
  const double after = std::ceil(seconds());
  TimePatternBase now(*calendar);
  for (uint64_t set : {now.seconds, now.minutes, uint64_t{now.hours}, uint64_t{now.daysOfMonth},
                       uint64_t{now.months}, uint64_t{now.daysOfWeek}}) {
    // One instant has exactly one value in each field, so each set has a single bit.
    EXPECT_EQ(1, std::popcount(set));
  }
  // The search is exclusive, so it starts one second early; otherwise a calendar read within the
  // second of before would be missed.
  const double at = TimePattern(now, false, false).nextTime(before - 1, false, 0);
  EXPECT_LE(before, at);
  EXPECT_GE(after, at);
}

TEST_F(TimePatternTest, PrintShowsTheSetsAndTheirLowestValues) {
  TimePattern pattern = at("15,45", "9:17", "13", "2", "5", "30");
  testing::internal::CaptureStdout();
  pattern.print();
  const std::string out = testing::internal::GetCapturedStdout();
  // Sets are printed from the highest bit down and at the full width of their integers: 64 for
  // seconds and minutes, 32 for hours and days, 16 for months and 8 for weekdays. Second 30 is
  // therefore 33 zeros, a one and 30 zeros. The tail gives the lowest value of each set as
  // month-day, time and weekday, so 15,45 shows as 15.
  EXPECT_EQ("seconds " + std::string(64 - 31, '0') + "1" + std::string(30, '0') + " minutes " +
                std::string(64 - 46, '0') + "1" + std::string(29, '0') + "1" + std::string(15, '0') + " hours " +
                std::string(32 - 18, '0') + std::string(9, '1') + std::string(9, '0') + " dom " +
                std::string(32 - 13, '0') + "1" + std::string(12, '0') + " month " + std::string(14, '0') + "10" +
                " dow " + "00100000" + " first= 2-13 9:15:30 (5)\n",
            out);
}

TEST_F(TimePatternTest, DateTextIsTheEnginesFixedForm) {
  // London kept summer time all year in 1970.
  EXPECT_EQ("Thu Jan 01 01:00:00 1970", dateText(0));
  EXPECT_EQ("Tue Dec 15 21:39:40 2026", dateText(london(2026, 12, 15, 21, 39, 40)));
  // The text is in local time: this instant is 12:00 UTC and appears as 13:00.
  EXPECT_EQ("Wed Jul 01 13:00:00 2026", dateText(london(2026, 7, 1, 13, 0, 0, true)));
}

TEST_F(TimePatternTest, DaylightLoopGuardLogsAndSettles) {
  // At the deepest level a skipped time is taken as ICU resolved it.
  testsupport::LogLineRecorder log(logging::LoggingService::CRIT);
  TimePattern halfPastOne = at("30", "1", "*", "*", "*", "0");
  // The month counts from 0, so 2 is March, and the reference time is in milliseconds. Starting at
  // the maximum depth leaves no further attempt for the missing 01:30, and the result is the
  // instant of the change, 02:00 summer time.
  EXPECT_DOUBLE_EQ(london(2026, 3, 29, 2, 0, 0, true),
                   halfPastOne.makeTimeInSecs(2026, 2, 29, 1, 30, 0, TimePattern::kMaxDepth,
                                              london(2026, 3, 29, 0, 0, 0) * 1000, false));
  EXPECT_TRUE(log.has("Loop detected trying to deal with DST resolution in timer. Aborting and using best guess "
                      "for time"));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
