// TimePattern: the calendar pattern of one at(...) timer of an event
// expression, and the engine's fixed date text of a time.
//
// A pattern holds, for six calendar fields, the set of values at which the
// timer may fire, each set one machine word (TimePatternBase): value v of a
// field is bit v - first, first being 0 for seconds, minutes, hours and days
// of the week (0 = Sunday) and 1 for days of the month and months (January is
// bit 0). nextTime(t, false, 0) answers the first instant after t (seconds
// since the epoch) at which every field matches in the process's default time
// zone, daylight-saving changes included, or -1.0 when no day within 2930
// days matches. Results keep the sub-second part of t.
//
// Day rule: a day matches when its month is in `months` and its day of month
// is in `daysOfMonth` or its weekday in `daysOfWeek`. A pattern is built with
// the field that was given as a wildcard emptied when the other was not, so
// the given one alone decides; with both or neither given as wildcards both
// are kept.
//
// Element operations (static, for compiled code and embedded expressions)
// return the bit set of one element of one field, `count` and `first`
// describing the field and `fieldName` naming it in messages. Text elements
// follow this grammar: terms separated by optional commas and white space,
// each "*" (all values), "*/d" (multiples of d), "v" or "a:b" (both bounds
// included, either order); integers are decimal, "0x" hexadecimal or "0b"
// binary with an optional sign. "1, 2" and "1,2," parse; "", "1,,2" and
// "1, *" do not.
//
//   TimePattern pattern(code, values, thread, action);   // from compiled code
//   double next = pattern.nextTime(now, false, 0);
//
// Errors (ZavuvivivuException): "Invalid <field> value specified in at
// operator: 60", "Invalid min|max <field> value specified in at range
// operator: <v>", "Invalid <field> value specified in at divisor operator:
// <d>" (IllegalArgumentException); "Unable to parse string for <field> value
// specified in at operator" (ParseException); "Internal error in
// TimePattern::atExpression" (OtherInternalException). The compiled-code
// constructor raises them as InterpreterRuntimeException of the same message
// and type, naming the instance, the action and the code byte just read.
//
// ICU does the calendar arithmetic: each pattern owns one calendar, copied
// (cloned) with it. Only ICU's namespace is declared here.
//
// Thread safety: the calendar is working state of every query, so a pattern
// is used by one thread at a time. The static operations keep no state and
// may run on any thread.
#ifndef VQENGINE_EVENTS_TIMEPATTERN_H
#define VQENGINE_EVENTS_TIMEPATTERN_H

#include <unicode/uversion.h>

#include <cstdint>
#include <string>

U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace com::veloq::zavuvivivu {

class MThread;
class ZavuvivivuAction;
class ZavuvivivuSequence;
union ZavuvivivuValue;

class TimePatternBase {
 public:
  TimePatternBase() = default;
  // The pattern of exactly the instant calendar holds: one bit in each set.
  explicit TimePatternBase(const icu::Calendar& calendar);

  // Writes the sets in binary (most significant bit first) and the lowest
  // value of each to standard output: "seconds <64> minutes <64> hours <32>
  // dom <32> month <16> dow <8> first= M-D h:m:s (w)".
  void print() const;

  uint64_t seconds = 0;
  uint64_t minutes = 0;
  uint32_t hours = 0;
  uint32_t daysOfMonth = 0;
  uint16_t months = 0;
  uint8_t daysOfWeek = 0;
};

class TimePattern : public TimePatternBase {
 public:
  // The fields' sizes and first values.
  static constexpr unsigned kSecondsCount = 60;
  static constexpr unsigned kMinutesCount = 60;
  static constexpr unsigned kHoursCount = 24;
  static constexpr unsigned kDaysOfMonthCount = 31;
  static constexpr unsigned kMonthsCount = 12;
  static constexpr unsigned kDaysOfWeekCount = 7;
  static constexpr unsigned kFirstDayOfMonth = 1;
  static constexpr unsigned kFirstMonth = 1;
  // Days searched by nextTime before it gives up.
  static constexpr int kMaxDaysSearched = 2930;
  // Nesting of nextTime's own calls past which it settles for the time ICU
  // resolved.
  static constexpr int kMaxDepth = 21;

  // Reads the fields minutes, hours, day of month, month, day of week and
  // seconds from compiled code (atExpression) and applies the day rule;
  // code and values end past what was read. thread and action name the
  // statement in an error.
  TimePattern(unsigned char*& code, ZavuvivivuValue*& values, MThread* thread, ZavuvivivuAction* action);
  // base's sets, the day rule applied with the flags given. Bits beyond a
  // field's values are dropped.
  TimePattern(const TimePatternBase& base, bool dayOfWeekWildcard, bool dayOfMonthWildcard);
  TimePattern(const TimePattern& other);
  TimePattern& operator=(const TimePattern& other);
  virtual ~TimePattern();

  // --- element operations ---
  static uint64_t wildcard(unsigned count, unsigned first, const char* fieldName);
  static uint64_t singleValue(int64_t value, unsigned count, unsigned first, const char* fieldName);
  static uint64_t range(int64_t from, int64_t to, unsigned count, unsigned first, const char* fieldName);
  // Multiples of divisor: 0, d, 2d, ... below count for first 0; d, 2d, ...
  // up to count for first 1.
  static uint64_t divisor(int64_t divisor, unsigned count, unsigned first, const char* fieldName);
  // The union of singleValue of each element of a sequence<integer>.
  static uint64_t sequenceValue(ZavuvivivuSequence* values, unsigned count, unsigned first, const char* fieldName);
  // The union of the terms of a text element (null reads as "").
  static uint64_t stringValue(const char* text, unsigned count, unsigned first, const char* fieldName);
  // One term of a text element starting at text ("*..." or a number);
  // text ends past the term.
  static uint64_t parseAsteriskStart(const char*& text, unsigned count, unsigned first, const char* fieldName);
  static uint64_t parseNumberStart(const char*& text, unsigned count, unsigned first, const char* fieldName);
  // One field from compiled code: a count byte, then per element a kind
  // byte (0 value, 1 range, 2 divisor, 3 wildcard, 4 sequence<integer>,
  // 5 string) whose arguments come from values. isWildcard is set when the
  // field counts as a wildcard (a wildcard element, or a text element after
  // which the set holds every value).
  static uint64_t atExpression(unsigned char*& code, ZavuvivivuValue*& values, unsigned count, unsigned first,
                               const char* fieldName, bool& isWildcard);

  // --- queries ---
  // The next matching instant after (inclusive: at or after) time, in
  // seconds since the epoch; -1.0 when none within kMaxDaysSearched days,
  // when a field or both day sets are empty, or when time is not finite.
  // Callers pass inclusive false and depth 0.
  double nextTime(double time, bool inclusive, int depth);
  // The steps of nextTime (month from 0, as ICU counts); both return
  // seconds.
  double makeTimeInSecs(int year, int month, int day, int hour, int minute, int second, int depth,
                        double fromMillis, bool fromInDaylightTime);
  // Scans the span (milliseconds) minute by minute: the span is the repeated
  // hour of a change back from daylight-saving time.
  double checkForMatchesInUnixtimeInterval(double startMillis, double lengthMillis, int depth);

  // A calendar of the default time zone and locale that resolves a repeated
  // wall-clock time to its first occurrence and a skipped one to the next
  // valid time; owned by the caller.
  static icu::Calendar* createCalendar();

 private:
  bool dayMatches(int month, int dayOfMonth, int dayOfWeek) const;
  void applyDayRule(bool dayOfWeekWildcard, bool dayOfMonthWildcard);
  bool canMatch() const;

  icu::Calendar* calendar_;
};

}  // namespace com::veloq::zavuvivivu

#endif
