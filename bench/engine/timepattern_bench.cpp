// TimePattern::nextTime against the obvious way to find a pattern's next
// time: an ICU calendar set to each minute after the reference time in turn,
// its fields read and tested, until one matches. Four patterns, from dense
// to sparse: every hour at :00:00, every day at 09:30:00, Mondays at 09:00:00
// and the first of each month at 00:00:00. Reference times are 256 random
// instants of 2026 (the process's time zone, daylight changes included),
// taken in turn; both sides give the same answers (checked before timing).
#include <benchmark/benchmark.h>
#include <unicode/calendar.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "events/TimePattern.h"

namespace {

using com::veloq::zavuvivivu::TimePattern;
using com::veloq::zavuvivivu::TimePatternBase;

constexpr double kYear2026 = 1767225600.0;  // 2026-01-01T00:00:00Z
constexpr int kReferences = 256;

std::vector<double> referenceTimes() {
  std::mt19937_64 random(2026);
  std::vector<double> times(kReferences);
  for (double& t : times) t = kYear2026 + static_cast<double>(random() % (365 * 86400));
  return times;
}

// seconds, minutes, hours as single values; dayOfWeek -1 for every day,
// dayOfMonth 0 for every day.
TimePattern makePattern(int second, int minute, int hour, int dayOfMonth, int dayOfWeek) {
  TimePatternBase base;
  base.seconds = uint64_t{1} << second;
  base.minutes = uint64_t{1} << minute;
  base.hours = hour < 0 ? 0xFFFFFFu : 1u << hour;
  base.daysOfMonth = dayOfMonth == 0 ? 0x7FFFFFFFu : 1u << (dayOfMonth - 1);
  base.months = 0xFFF;
  base.daysOfWeek = static_cast<uint8_t>(dayOfWeek < 0 ? 0x7F : 1u << dayOfWeek);
  return TimePattern(base, dayOfWeek < 0, dayOfMonth == 0);
}

TimePattern hourly() { return makePattern(0, 0, -1, 0, -1); }
TimePattern daily() { return makePattern(0, 30, 9, 0, -1); }
TimePattern weekly() { return makePattern(0, 0, 9, 0, 1); }
TimePattern monthly() { return makePattern(0, 0, 0, 1, -1); }

// The baseline: every minute after t in real time until the pattern
// matches; the answer keeps t's milliseconds, as nextTime's does.
double scanByMinutes(icu::Calendar& calendar, const TimePatternBase& p, double t) {
  UErrorCode status = U_ZERO_ERROR;
  const double whole = std::floor(t);
  const double start = whole - std::fmod(whole, 60.0);
  for (double minute = start;; minute += 60.0) {
    calendar.setTime(minute * 1000.0, status);
    const int month = calendar.get(UCAL_MONTH, status);
    const int day = calendar.get(UCAL_DATE, status);
    const int weekday = calendar.get(UCAL_DAY_OF_WEEK, status) - UCAL_SUNDAY;
    const int hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    const int minuteOfHour = calendar.get(UCAL_MINUTE, status);
    if (U_FAILURE(status)) return -1.0;
    const bool dayMatches = ((p.months >> month) & 1) != 0 &&
                            (((p.daysOfMonth >> (day - 1)) & 1) != 0 || ((p.daysOfWeek >> weekday) & 1) != 0);
    if (!dayMatches || ((p.hours >> hour) & 1) == 0 || ((p.minutes >> minuteOfHour) & 1) == 0) continue;
    // Seconds of this minute after t's second.
    const int after = minute < whole ? static_cast<int>(whole - minute) + 1 : 0;
    const uint64_t later = after >= 64 ? 0 : p.seconds & (~uint64_t{0} << after);
    if (later != 0) return minute + std::countr_zero(later) + (t - whole);
  }
}

bool sameAnswers(TimePattern& pattern, icu::Calendar& calendar, const std::vector<double>& times) {
  for (double t : times) {
    if (pattern.nextTime(t, false, 0) != scanByMinutes(calendar, pattern, t)) return false;
  }
  return true;
}

void runTimePattern(benchmark::State& state, TimePattern pattern) {
  const std::vector<double> times = referenceTimes();
  std::unique_ptr<icu::Calendar> calendar(TimePattern::createCalendar());
  if (!sameAnswers(pattern, *calendar, times)) {
    state.SkipWithError("nextTime and the minute scan disagree");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pattern.nextTime(times[i], false, 0));
    i = (i + 1) % times.size();
  }
}

void runBaseline(benchmark::State& state, TimePattern pattern) {
  const std::vector<double> times = referenceTimes();
  std::unique_ptr<icu::Calendar> calendar(TimePattern::createCalendar());
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(scanByMinutes(*calendar, pattern, times[i]));
    i = (i + 1) % times.size();
  }
}

void BM_TimePattern_Hourly(benchmark::State& state) { runTimePattern(state, hourly()); }
void BM_Baseline_Hourly(benchmark::State& state) { runBaseline(state, hourly()); }
void BM_TimePattern_Daily(benchmark::State& state) { runTimePattern(state, daily()); }
void BM_Baseline_Daily(benchmark::State& state) { runBaseline(state, daily()); }
void BM_TimePattern_Weekly(benchmark::State& state) { runTimePattern(state, weekly()); }
void BM_Baseline_Weekly(benchmark::State& state) { runBaseline(state, weekly()); }
void BM_TimePattern_Monthly(benchmark::State& state) { runTimePattern(state, monthly()); }
void BM_Baseline_Monthly(benchmark::State& state) { runBaseline(state, monthly()); }

BENCHMARK(BM_TimePattern_Hourly);
BENCHMARK(BM_Baseline_Hourly);
BENCHMARK(BM_TimePattern_Daily);
BENCHMARK(BM_Baseline_Daily);
BENCHMARK(BM_TimePattern_Weekly);
BENCHMARK(BM_Baseline_Weekly);
BENCHMARK(BM_TimePattern_Monthly);
BENCHMARK(BM_Baseline_Monthly);

}  // namespace

BENCHMARK_MAIN();
