// The deadlines that waits compute from a configured time-out.
//
// A time-out too long to add to the current time gives the latest time that
// can be expressed, so that it waits (for practical purposes for ever)
// instead of wrapping round to a deadline in the past and ending at once. A
// time-out of seconds that a clock counts in nanoseconds passes the clock's
// range from about 9.2 * 10^9 s, long before the number of seconds does:
// a configured duration whose range reaches past the clock's becomes a
// time point (or a duration of finer units) here, never through a bare
// "now + seconds(n)".
//
//   deadlineAfter(ms)                   wall-clock milliseconds of Platform::sysTime
//   deadlineAfter(now, seconds(n))      a chrono time point
//   earlierBy(now, seconds(n))          a time point n before now (expiry of waits)
//   saturatingCast<microseconds>(d)     d in other units
//
// Thread safety: pure functions (the first of the clock).
#ifndef VQCLIENT_THREADS_DEADLINE_H
#define VQCLIENT_THREADS_DEADLINE_H

#include <chrono>
#include <cstdint>
#include <ratio>
#include <type_traits>

#include "platform/Platform.h"

namespace com::veloq {

// Platform::sysTime() + ms, or UINT64_MAX when that sum does not fit.
inline uint64_t deadlineAfter(uint64_t ms) {
  const uint64_t now = Platform::sysTime();
  return ms > UINT64_MAX - now ? UINT64_MAX : now + ms;
}

// d in units of To (rounded towards zero, as duration_cast does), or To's
// largest (smallest) value when it lies past them. Either count may be
// signed or unsigned and of any width up to 64 bits: d is converted and
// compared with To's range in one type that holds every such count, times
// any ratio between two units, so an unsigned count never meets a negative
// bound and a narrow one never meets a bound wrapped into its own range.
template <class To, class Rep, class Period>
constexpr To saturatingCast(std::chrono::duration<Rep, Period> d) {
  using ToRep = typename To::rep;
  static_assert(std::is_integral_v<Rep> && std::is_integral_v<ToRep>, "integer counts only");
  static_assert(sizeof(Rep) <= sizeof(int64_t) && sizeof(ToRep) <= sizeof(int64_t), "counts of 64 bits at most");
  using Scale = std::ratio_divide<Period, typename To::period>;
  // |count| < 2^64 and Scale::num < 2^63: the product lies within 2^127.
  using Wide = __int128;
  const Wide scaled = static_cast<Wide>(d.count()) * Scale::num / Scale::den;
  if (scaled > static_cast<Wide>(To::max().count())) return To::max();
  if (scaled < static_cast<Wide>(To::min().count())) return To::min();
  return To(static_cast<ToRep>(scaled));
}

// from + wait, or the clock's latest (earliest) time point when the sum
// lies past its range.
template <class Clock, class Duration, class Rep, class Period>
constexpr std::chrono::time_point<Clock, Duration> deadlineAfter(std::chrono::time_point<Clock, Duration> from,
                                                                 std::chrono::duration<Rep, Period> wait) {
  using Point = std::chrono::time_point<Clock, Duration>;
  const Duration step = saturatingCast<Duration>(wait);
  const Duration at = from.time_since_epoch();
  if (step > Duration::zero() && at > Duration::max() - step) return Point::max();
  if (step < Duration::zero() && at < Duration::min() - step) return Point::min();
  return from + step;
}

// from - back, or the clock's earliest time point when it lies past its
// range.
template <class Clock, class Duration, class Rep, class Period>
constexpr std::chrono::time_point<Clock, Duration> earlierBy(std::chrono::time_point<Clock, Duration> from,
                                                             std::chrono::duration<Rep, Period> back) {
  using Point = std::chrono::time_point<Clock, Duration>;
  const Duration step = saturatingCast<Duration>(back);
  const Duration at = from.time_since_epoch();
  if (step > Duration::zero() && at < Duration::min() + step) return Point::min();
  if (step < Duration::zero() && at > Duration::max() + step) return Point::max();
  return from - step;
}

}  // namespace com::veloq

#endif
