/*
 * Holds an at-operator pattern as six bit sets and computes the next time that satisfies it. A
 * pattern is built from compiled code by atExpression, which ORs together the sets of its
 * elements, or from ready sets that are masked to their fields; applyDayRule then settles the day
 * fields. nextTime chooses the next wall-clock candidate and makeTimeInSecs turns it into a real
 * time, going back to nextTime or into checkForMatchesInUnixtimeInterval around clock changes,
 * with depth bounding the recursion. These searches move the shared calendar_, so one object
 * serves one search at a time.
 */
#include "events/TimePattern.h"

#include <unicode/calendar.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "execution/InterpreterRuntimeException.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"
#include "runtime/ZavuvivivuValue.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu {

namespace {

// Kind bytes of a field element in compiled code.
enum ElementKind : unsigned char {
  // These bytes are part of the compiled code format, so existing numbers must keep their meaning.
  // A range uses two entries of the value array, a wildcard none and the other kinds one.
  kSingleValue = 0,
  kRange = 1,
  kDivisor = 2,
  kWildcard = 3,
  kSequence = 4,
  kText = 5,
};

// A result in daylight-saving time this soon after a reference time in
// daylight-saving time needs no look at a repeated hour (36 hours).
constexpr double kDaylightSearchMillis = 129600000.0;
constexpr double kMinuteMillis = 60000.0;

// The calendar fields nextTime reads; month from 0 and weekday from 0
// (Sunday), as the sets count them.
struct Fields {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
  int weekday;
};

Fields fieldsOf(const icu::Calendar& calendar, UErrorCode& status) {
  Fields f;
  f.year = calendar.get(UCAL_YEAR, status);
  f.month = calendar.get(UCAL_MONTH, status);
  f.day = calendar.get(UCAL_DATE, status);
  f.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
  f.minute = calendar.get(UCAL_MINUTE, status);
  f.second = calendar.get(UCAL_SECOND, status);
  f.weekday = calendar.get(UCAL_DAY_OF_WEEK, status) - UCAL_SUNDAY;
  return f;
}

uint64_t allValues(unsigned count) { return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1; }

bool has(uint64_t set, int bit) { return bit >= 0 && bit < 64 && ((set >> bit) & 1) != 0; }

int lowest(uint64_t set) { return std::countr_zero(set); }

// The members of set at or above bit (strictly above unless inclusive).
uint64_t fromBit(uint64_t set, int bit, bool inclusive) {
  // With {10, 30, 50} and bit 30 the exclusive form starts at 31 and leaves {50}; the inclusive
  // one leaves {30, 50}. A shift by 64 would be undefined, hence the separate case below.
  const int from = inclusive ? bit : bit + 1;
  if (from <= 0) return set;
  return from >= 64 ? 0 : set & (~uint64_t{0} << from);
}

std::string number(int64_t value) {
  char buf[32];
  return Platform::int64ToChar8(buf, value);
}

// One unsigned comparison checks both limits, since a value below first wraps to a huge number.
// With 31 values starting at 1, 0 wraps and fails, 31 becomes 30 and passes, and 32 becomes 31 and
// fails.
bool inField(int64_t value, unsigned count, unsigned first) {
  return static_cast<uint64_t>(value) - first < count;
}

[[noreturn]] void illegal(const std::string& message) {
  throw ZavuvivivuException(message, "IllegalArgumentException");
}

[[noreturn]] void unparsable(const char* fieldName) {
  throw ZavuvivivuException(std::string("Unable to parse string for ") + fieldName + " value specified in at operator",
                            "ParseException");
}

// The integer at text (blanks and tabs, a sign, decimal, "0x" or "0b");
// text ends past its digits. A missing integer is a parse error.
int64_t readInteger(const char*& text, const char* fieldName) {
  const char* end = text;
  const int64_t value = Platform::char8ToInt64(text, &end, true);
  if (end == text) unparsable(fieldName);
  text = end;
  return value;
}

void logDaylightLoop() {
  engineLog(logging::LoggingService::CRIT, "%s",
            "Loop detected trying to deal with DST resolution in timer. Aborting and using best guess for time");
}

// Binary digits of the low `width` bits of set, most significant first.
void printBits(uint64_t set, int width) {
  for (int i = width - 1; i >= 0; --i) std::fputc(((set >> i) & 1) != 0 ? '1' : '0', stdout);
}

// The lowest value of a set, -1 when it is empty.
int lowestValue(uint64_t set, unsigned first) { return set == 0 ? -1 : lowest(set) + static_cast<int>(first); }

}  // namespace

// Gives each set the single bit of the calendar's moment: Sunday 3 March 14:05:09 sets second 9,
// minute 5, hour 14, day bit 2, month bit 2 and weekday bit 0. If ICU reports an error, no set is
// assigned.
TimePatternBase::TimePatternBase(const icu::Calendar& calendar) {
  UErrorCode status = U_ZERO_ERROR;
  const Fields f = fieldsOf(calendar, status);
  if (U_FAILURE(status)) return;
  seconds = uint64_t{1} << f.second;
  minutes = uint64_t{1} << f.minute;
  hours = uint32_t{1} << f.hour;
  daysOfMonth = uint32_t{1} << (f.day - 1);
  months = static_cast<uint16_t>(1u << f.month);
  daysOfWeek = static_cast<uint8_t>(1u << f.weekday);
}

void TimePatternBase::print() const {
  std::fputs("seconds ", stdout);
  printBits(seconds, 64);
  std::fputs(" minutes ", stdout);
  printBits(minutes, 64);
  std::fputs(" hours ", stdout);
  printBits(hours, 32);
  std::fputs(" dom ", stdout);
  printBits(daysOfMonth, 32);
  std::fputs(" month ", stdout);
  printBits(months, 16);
  std::fputs(" dow ", stdout);
  printBits(daysOfWeek, 8);
  std::printf(" first= %d-%d %d:%d:%d (%d)\n", lowestValue(months, TimePattern::kFirstMonth),
              lowestValue(daysOfMonth, TimePattern::kFirstDayOfMonth), lowestValue(hours, 0),
              lowestValue(minutes, 0), lowestValue(seconds, 0), lowestValue(daysOfWeek, 0));
  std::fflush(stdout);
}

TimePattern::TimePattern(unsigned char*& code, ZavuvivivuValue*& values, MThread* thread, ZavuvivivuAction* action)
    : calendar_(nullptr) {
  bool dayOfMonthWildcard = false;
  bool dayOfWeekWildcard = false;
  bool unused = false;
  try {
    // The calls must keep this order, which is that of the fields in the compiled code, with
    // seconds last. code and values are references, so each call leaves them at the start of the
    // next field.
    minutes = atExpression(code, values, kMinutesCount, 0, "minutes", unused);
    hours = static_cast<uint32_t>(atExpression(code, values, kHoursCount, 0, "hours", unused));
    daysOfMonth = static_cast<uint32_t>(
        atExpression(code, values, kDaysOfMonthCount, kFirstDayOfMonth, "day of month", dayOfMonthWildcard));
    months = static_cast<uint16_t>(atExpression(code, values, kMonthsCount, kFirstMonth, "month", unused));
    daysOfWeek =
        static_cast<uint8_t>(atExpression(code, values, kDaysOfWeekCount, 0, "day of week", dayOfWeekWildcard));
    seconds = atExpression(code, values, kSecondsCount, 0, "seconds", unused);
  } catch (const ZavuvivivuException& e) {
    // The statement that made the listener fails, at the byte just read.
    throw InterpreterRuntimeException(e.what(), e.getType(), thread, action, code - 1);
  }
  applyDayRule(dayOfWeekWildcard, dayOfMonthWildcard);
  calendar_ = createCalendar();
}

TimePattern::TimePattern(const TimePatternBase& base, bool dayOfWeekWildcard, bool dayOfMonthWildcard)
    : TimePatternBase(base), calendar_(nullptr) {
  // The base sets are wider than their fields, so stray high bits are cut off here; otherwise
  // lowest could return a second of 60 or more.
  seconds &= allValues(kSecondsCount);
  minutes &= allValues(kMinutesCount);
  hours &= static_cast<uint32_t>(allValues(kHoursCount));
  daysOfMonth &= static_cast<uint32_t>(allValues(kDaysOfMonthCount));
  months &= static_cast<uint16_t>(allValues(kMonthsCount));
  daysOfWeek &= static_cast<uint8_t>(allValues(kDaysOfWeekCount));
  applyDayRule(dayOfWeekWildcard, dayOfMonthWildcard);
  calendar_ = createCalendar();
}

TimePattern::TimePattern(const TimePattern& other) : TimePatternBase(other), calendar_(other.calendar_->clone()) {
  if (calendar_ == nullptr) throw std::bad_alloc();
}

TimePattern& TimePattern::operator=(const TimePattern& other) {
  if (this == &other) return *this;
  // The clone is made before the old calendar is deleted, so a failed copy throws with this object
  // unchanged.
  icu::Calendar* copy = other.calendar_->clone();
  if (copy == nullptr) throw std::bad_alloc();
  delete calendar_;
  calendar_ = copy;
  TimePatternBase::operator=(other);
  return *this;
}

TimePattern::~TimePattern() { delete calendar_; }

// dayMatches accepts a day that fits either day set, so a wildcard in one would drown a
// restriction in the other and is cleared. Any day of month with weekday 1 leaves Mondays only.
// With two wildcards both sets stay full, and with two restrictions, such as 13 and Friday, the
// 13th matches as well as every Friday.
void TimePattern::applyDayRule(bool dayOfWeekWildcard, bool dayOfMonthWildcard) {
  if (dayOfMonthWildcard && !dayOfWeekWildcard) daysOfMonth = 0;
  if (dayOfWeekWildcard && !dayOfMonthWildcard) daysOfWeek = 0;
}

bool TimePattern::dayMatches(int month, int dayOfMonth, int dayOfWeek) const {
  return has(months, month) && (has(daysOfMonth, dayOfMonth - 1) || has(daysOfWeek, dayOfWeek));
}

bool TimePattern::canMatch() const {
  return seconds != 0 && minutes != 0 && hours != 0 && months != 0 && (daysOfMonth != 0 || daysOfWeek != 0);
}

// --- element operations ---

uint64_t TimePattern::wildcard(unsigned count, unsigned, const char*) { return allValues(count); }

uint64_t TimePattern::singleValue(int64_t value, unsigned count, unsigned first, const char* fieldName) {
  if (!inField(value, count, first)) {
    illegal(std::string("Invalid ") + fieldName + " value specified in at operator: " + number(value));
  }
  return uint64_t{1} << (value - first);
}

// The ends may come in either order, so hours 22 and 2 mean 2 to 22 and not the span over
// midnight. For 2 to 5 counted from 0, upToHigh is 63, the mask removed is 3, and the remaining 60
// has bits 2 to 5 set.
uint64_t TimePattern::range(int64_t from, int64_t to, unsigned count, unsigned first, const char* fieldName) {
  if (!inField(from, count, first)) {
    illegal(std::string("Invalid min ") + fieldName + " value specified in at range operator: " + number(from));
  }
  if (!inField(to, count, first)) {
    illegal(std::string("Invalid max ") + fieldName + " value specified in at range operator: " + number(to));
  }
  const int64_t low = (from < to ? from : to) - first;
  const int64_t high = (from < to ? to : from) - first;
  const uint64_t upToHigh = high >= 63 ? ~uint64_t{0} : (uint64_t{2} << high) - 1;
  return upToHigh & ~((uint64_t{1} << low) - 1);
}

uint64_t TimePattern::divisor(int64_t divisor, unsigned count, unsigned first, const char* fieldName) {
  if (divisor < 1 || divisor > static_cast<int64_t>(count)) {
    illegal(std::string("Invalid ") + fieldName + " value specified in at divisor operator: " + number(divisor));
  }
  // The first multiple of the divisor that is a value of the field.
  const uint64_t step = static_cast<uint64_t>(divisor);
  uint64_t set = 0;
  // Multiples are counted in the field's values, not from its first bit. With first 1 and divisor
  // 10 the start is (1 + 9) / 10 * 10 - 1 = 9, giving days 10, 20 and 30; with first 0, divisor 15
  // gives minutes 0, 15, 30 and 45.
  for (uint64_t bit = (first + step - 1) / step * step - first; bit < count; bit += step) set |= uint64_t{1} << bit;
  return set;
}

uint64_t TimePattern::sequenceValue(ZavuvivivuSequence* values, unsigned count, unsigned first,
                                    const char* fieldName) {
  uint64_t set = 0;
  if (values == nullptr) return set;
  for (uint64_t i = 0; i < values->size(); ++i) set |= singleValue((*values)[i].i, count, first, fieldName);
  return set;
}

uint64_t TimePattern::stringValue(const char* text, unsigned count, unsigned first, const char* fieldName) {
  const char* p = vq_skipSpacesUTF8(text != nullptr ? text : "");
  uint64_t set = 0;
  // At least one term: an empty text is no pattern. A comma is optional
  // between terms, and white space is skipped after a term, not after a
  // comma (the integer reader takes blanks before a number itself).
  do {
    set |= *p == '*' ? parseAsteriskStart(p, count, first, fieldName) : parseNumberStart(p, count, first, fieldName);
    p = vq_skipSpacesUTF8(p);
    if (*p == ',') ++p;
  } while (*p != '\0');
  return set;
}

uint64_t TimePattern::parseAsteriskStart(const char*& text, unsigned count, unsigned first, const char* fieldName) {
  if (*text != '*') unparsable(fieldName);
  const char* p = vq_skipSpacesUTF8(text + 1);
  if (*p != '/') {
    text = p;
    return wildcard(count, first, fieldName);
  }
  p = vq_skipSpacesUTF8(p + 1);
  const int64_t d = readInteger(p, fieldName);
  text = p;
  return divisor(d, count, first, fieldName);
}

uint64_t TimePattern::parseNumberStart(const char*& text, unsigned count, unsigned first, const char* fieldName) {
  const char* p = text;
  const int64_t from = readInteger(p, fieldName);
  const char* after = vq_skipSpacesUTF8(p);
  if (*after != ':') {
    text = p;
    return singleValue(from, count, first, fieldName);
  }
  p = vq_skipSpacesUTF8(after + 1);
  const int64_t to = readInteger(p, fieldName);
  text = p;
  return range(from, to, count, first, fieldName);
}

// A field is a count byte followed by that many kind bytes, with the operands in the separate
// value array. A count of 0 yields the empty set. isWildcard is raised but not cleared here, so
// the caller starts it at false.
uint64_t TimePattern::atExpression(unsigned char*& code, ZavuvivivuValue*& values, unsigned count, unsigned first,
                                   const char* fieldName, bool& isWildcard) {
  uint64_t set = 0;
  const unsigned elements = *code++;
  for (unsigned e = 0; e < elements; ++e) {
    switch (*code++) {
      case kSingleValue:
        set |= singleValue((values++)->i, count, first, fieldName);
        break;
      case kRange: {
        const int64_t from = (values++)->i;
        const int64_t to = (values++)->i;
        set |= range(from, to, count, first, fieldName);
        break;
      }
      case kDivisor:
        set |= divisor((values++)->i, count, first, fieldName);
        break;
      case kWildcard:
        set |= wildcard(count, first, fieldName);
        // Raised only by an explicit wildcard or by a text that leaves the field full; a range
        // element over the whole field does not raise it, which matters to applyDayRule.
        isWildcard = true;
        break;
      case kSequence:
        set |= sequenceValue(static_cast<ZavuvivivuSequence*>((values++)->p), count, first, fieldName);
        break;
      case kText: {
        auto* text = static_cast<ZavuvivivuString*>((values++)->p);
        set |= stringValue(text != nullptr ? text->getText() : nullptr, count, first, fieldName);
        // A text that names every value ("0:6" for the weekday) is a wildcard.
        if (set == allValues(count)) isWildcard = true;
        break;
      }
      default:
        throw ZavuvivivuException("Internal error in TimePattern::atExpression", "OtherInternalException");
    }
  }
  return set;
}

// --- queries ---

double TimePattern::nextTime(double time, bool inclusive, int depth) {
  // An empty field never matches (and has no lowest value to aim at).
  if (!std::isfinite(time) || !canMatch()) return -1.0;
  UErrorCode status = U_ZERO_ERROR;
  const double fromMillis = time * 1000.0;
  calendar_->setTime(fromMillis, status);
  const bool fromInDaylightTime = calendar_->inDaylightTime(status) != 0;
  const Fields now = fieldsOf(*calendar_, status);
  if (U_FAILURE(status)) return -1.0;

  // The finest field is tried first, and moving up a field resets the finer ones to their lowest
  // values. With hours {9, 17}, minutes {0, 30} and second 0, a search from 09:10:20 gives
  // 09:30:00, from 09:45 gives 17:00:00, and from 17:45 falls through to 09:00:00 on the next
  // matching day.
  if (dayMatches(now.month, now.day, now.weekday)) {
    // When clocks go back, a wall-clock time occurs twice. A reference already in standard time is
    // past the first occurrence, so the last one is chosen to keep the result from falling before
    // it.
    calendar_->setRepeatedWallTimeOption(fromInDaylightTime ? UCAL_WALLTIME_FIRST : UCAL_WALLTIME_LAST);
    const bool hourMatches = has(hours, now.hour);
    if (hourMatches && has(minutes, now.minute)) {
      if (const uint64_t later = fromBit(seconds, now.second, inclusive)) {
        return makeTimeInSecs(now.year, now.month, now.day, now.hour, now.minute, lowest(later), depth, fromMillis,
                              fromInDaylightTime);
      }
    }
    // Past the current minute and hour only later ones serve, whether or
    // not the search is inclusive: an inclusive search whose minute has no
    // second left must not go back to that minute's first second.
    if (hourMatches) {
      if (const uint64_t later = fromBit(minutes, now.minute, false)) {
        return makeTimeInSecs(now.year, now.month, now.day, now.hour, lowest(later), lowest(seconds), depth,
                              fromMillis, fromInDaylightTime);
      }
    }
    if (const uint64_t later = fromBit(hours, now.hour, false)) {
      return makeTimeInSecs(now.year, now.month, now.day, lowest(later), lowest(minutes), lowest(seconds), depth,
                            fromMillis, fromInDaylightTime);
    }
  }

  // The limit ends the search for dates that do not exist, such as 31 February, which then give
  // -1.0. On a later day nothing has passed yet, so the lowest hour, minute and second apply.
  for (int i = 0; i < kMaxDaysSearched; ++i) {
    calendar_->add(UCAL_DATE, 1, status);
    const Fields day = fieldsOf(*calendar_, status);
    if (U_FAILURE(status)) return -1.0;
    if (dayMatches(day.month, day.day, day.weekday)) {
      calendar_->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
      return makeTimeInSecs(day.year, day.month, day.day, lowest(hours), lowest(minutes), lowest(seconds), depth,
                            fromMillis, fromInDaylightTime);
    }
  }
  return -1.0;
}

double TimePattern::makeTimeInSecs(int year, int month, int day, int hour, int minute, int second, int depth,
                                   double fromMillis, bool fromInDaylightTime) {
  UErrorCode status = U_ZERO_ERROR;
  // The millisecond field stays as the reference time set it.
  calendar_->set(year, month, day, hour, minute, second);
  // Reading the fields back after getTime shows what ICU made of them. If clocks jump from 02:00
  // to 03:00, a wanted 02:30 resolves to 03:00, the hour differs, and the search resumes
  // inclusively from 03:00.
  const double resolved = calendar_->getTime(status);
  const int resolvedHour = calendar_->get(UCAL_HOUR_OF_DAY, status);
  const int resolvedMinute = calendar_->get(UCAL_MINUTE, status);
  if (U_FAILURE(status)) return -1.0;
  if (resolvedHour != hour || resolvedMinute != minute) {
    // The wall-clock time was skipped when clocks went forward: search on
    // from the time ICU moved it to.
    if (depth < kMaxDepth) return nextTime(resolved / 1000.0, true, depth + 1);
    logDaylightLoop();
  }
  // A reference in standard time is not in the first run of a repeated hour, so there is no second
  // run to look for.
  if (!fromInDaylightTime) return resolved / 1000.0;
  if (resolved < fromMillis + kDaylightSearchMillis && calendar_->inDaylightTime(status)) return resolved / 1000.0;

  // The reference time may lie in the first run of a repeated hour, whose
  // second run the wall-clock search above cannot see: the distance to the
  // second run of the same wall-clock time is the span to scan.
  calendar_->setTime(fromMillis, status);
  calendar_->setRepeatedWallTimeOption(UCAL_WALLTIME_LAST);
  const Fields from = fieldsOf(*calendar_, status);
  calendar_->set(from.year, from.month, from.day, from.hour, from.minute, from.second);
  // If clocks go back from 02:00 to 01:00 and the reference is the first 01:30, the later 01:30 is
  // 3600000 ms away and that span is scanned. For a time that occurs once the span is 0 and the
  // result stands.
  const double span = calendar_->getTime(status) - fromMillis;
  if (U_FAILURE(status) || span == 0) return resolved / 1000.0;
  if (depth < kMaxDepth) return checkForMatchesInUnixtimeInterval(fromMillis, span, depth);
  logDaylightLoop();
  return resolved / 1000.0;
}

// Steps through real time minute by minute, so both runs of a repeated hour are seen, and goes on
// with nextTime from the end if nothing fits. That call increases depth, which makeTimeInSecs
// checks before either recursion.
double TimePattern::checkForMatchesInUnixtimeInterval(double startMillis, double lengthMillis, int depth) {
  const double endMillis = startMillis + lengthMillis;
  if (endMillis < startMillis) return nextTime(endMillis / 1000.0, true, depth + 1);
  UErrorCode status = U_ZERO_ERROR;
  // Counted steps: a time far from the epoch cannot stall the walk.
  for (double step = 0;; ++step) {
    const double x = startMillis + step * kMinuteMillis;
    if (!(x <= endMillis)) break;
    calendar_->setTime(x, status);
    const Fields f = fieldsOf(*calendar_, status);
    if (U_FAILURE(status)) return -1.0;
    if (dayMatches(f.month, f.day, f.weekday) && has(hours, f.hour) && has(minutes, f.minute)) {
      // The first step takes only seconds after the reference. Later steps keep its offset within
      // the minute, which is why f.second is subtracted: from a start of 01:30:20, step 1 is
      // 01:31:20, and with second 5 the result is 01:31:05.
      const uint64_t candidates = step == 0 ? fromBit(seconds, f.second, false) : seconds;
      if (candidates != 0) return x / 1000.0 - f.second + lowest(candidates);
    }
  }
  return nextTime(endMillis / 1000.0, true, depth + 1);
}

icu::Calendar* TimePattern::createCalendar() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
  if (U_FAILURE(status) || calendar == nullptr) {
    throw ZavuvivivuException("Unable to create the calendar of a time pattern", "OtherInternalException");
  }
  calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  // makeTimeInSecs relies on this: a skipped time becomes the first valid moment after the gap, so
  // its hour or minute differs from the one asked for.
  calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  return calendar.release();
}

}  // namespace com::veloq::zavuvivivu
