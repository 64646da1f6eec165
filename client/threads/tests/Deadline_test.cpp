// Deadlines from configured time-outs: a wait too long for the clock gives
// its latest time point, never one wrapped round into the past.
#include "threads/Deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace com::veloq {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// The edges of the 64-bit range at which a time-out in seconds, counted in
// nanoseconds, used to wrap: 2^31 and 2^33 fit, 9.3 * 10^9 and 2^63-1 do not.
struct Case {
  int64_t seconds;
  bool fits;
};
const Case kCases[] = {{1, true},
                       {int64_t{1} << 31, true},
                       {int64_t{1} << 33, true},
                       {9223372037, false},
                       {9300000000, false},
                       {9223372036854775, false},
                       {int64_t{1} << 62, false},
                       {INT64_MAX, false}};

TEST(Deadline, AWaitPastTheClockGivesItsLatestTimePointAndAnotherIsExact) {
  const Clock::time_point now = Clock::now();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.seconds);
    const Clock::time_point deadline = deadlineAfter(now, seconds(c.seconds));
    EXPECT_GT(deadline, now);
    if (c.fits) {
      EXPECT_EQ(deadline - now, seconds(c.seconds));
    } else {
      EXPECT_EQ(deadline, Clock::time_point::max());
    }
  }
  EXPECT_EQ(deadlineAfter(now, seconds(0)), now);
  EXPECT_EQ(deadlineAfter(Clock::time_point::max() - nanoseconds(5), nanoseconds(6)), Clock::time_point::max());
  EXPECT_EQ(deadlineAfter(now, seconds(-5)), now - seconds(5));
}

TEST(Deadline, AnExpiryFarBackNeverWrapsRoundPastNow) {
  const Clock::time_point now = Clock::now();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.seconds);
    const Clock::time_point back = earlierBy(now, seconds(c.seconds));
    EXPECT_LT(back, now);
    if (c.fits) {
      EXPECT_EQ(now - back, seconds(c.seconds));
    } else {
      // The clock's whole range back, which from a time after its epoch
      // still lies within it.
      EXPECT_LE(back, now - seconds(9223372036));
    }
  }
  EXPECT_EQ(earlierBy(now, milliseconds(1500)), now - milliseconds(1500));
  EXPECT_EQ(earlierBy(Clock::time_point::min() + nanoseconds(5), nanoseconds(6)), Clock::time_point::min());
  EXPECT_EQ(earlierBy(Clock::time_point::min() + nanoseconds(5), seconds(INT64_MAX)), Clock::time_point::min());
}

TEST(Deadline, ACastToFinerUnitsSaturatesAndOneToCoarserUnitsIsExact) {
  EXPECT_EQ(saturatingCast<nanoseconds>(seconds(INT64_MAX)), nanoseconds::max());
  EXPECT_EQ(saturatingCast<nanoseconds>(seconds(-INT64_MAX)), nanoseconds::min());
  EXPECT_EQ(saturatingCast<nanoseconds>(seconds(9223372036)), nanoseconds(9223372036000000000));
  EXPECT_EQ(saturatingCast<nanoseconds>(seconds(9223372037)), nanoseconds::max());
  EXPECT_EQ(saturatingCast<microseconds>(seconds(9223372036854)), microseconds(9223372036854000000));
  EXPECT_EQ(saturatingCast<microseconds>(seconds(9223372036855)), microseconds::max());
  EXPECT_EQ(saturatingCast<seconds>(nanoseconds::max()), seconds(9223372036));
  EXPECT_EQ(saturatingCast<milliseconds>(seconds(2)), milliseconds(2000));
}

// Counts of other types than the clocks' own, as settings read as unsigned
// or narrow numbers give them: an unsigned wait is never a deadline in the
// past, and a narrow one is exact up to its own largest value.
TEST(Deadline, UnsignedAndNarrowCountsAreExactWithinTheRangeAndSaturateOnlyPastIt) {
  using U32Millis = std::chrono::duration<uint32_t, std::milli>;
  using U64Seconds = std::chrono::duration<uint64_t>;
  using U64Nanos = std::chrono::duration<uint64_t, std::nano>;
  using I32Seconds = std::chrono::duration<int32_t>;
  using I32Millis = std::chrono::duration<int32_t, std::milli>;
  using U32Seconds = std::chrono::duration<uint32_t>;
  const Clock::time_point now = Clock::now();

  // Unsigned counts.
  EXPECT_EQ(saturatingCast<nanoseconds>(U32Millis(5)), nanoseconds(5000000));
  EXPECT_EQ(saturatingCast<nanoseconds>(U32Millis(UINT32_MAX)), milliseconds(UINT32_MAX));
  EXPECT_EQ(deadlineAfter(now, U64Seconds(5)) - now, seconds(5));
  EXPECT_EQ(deadlineAfter(now, U32Millis(0)), now);
  EXPECT_EQ(deadlineAfter(now, U64Seconds(UINT64_MAX)), Clock::time_point::max());
  EXPECT_EQ(saturatingCast<nanoseconds>(U64Nanos(UINT64_MAX)), nanoseconds::max());
  EXPECT_EQ(saturatingCast<nanoseconds>(U64Nanos(uint64_t{INT64_MAX})), nanoseconds::max());
  EXPECT_EQ(saturatingCast<nanoseconds>(U64Nanos(uint64_t{INT64_MAX} + 1)), nanoseconds::max());
  EXPECT_EQ(saturatingCast<seconds>(U64Seconds(UINT64_MAX)), seconds::max());
  // The clock's whole range back, as for the widest signed count.
  EXPECT_EQ(earlierBy(now, U64Seconds(UINT64_MAX)), earlierBy(now, seconds(INT64_MAX)));
  EXPECT_LT(earlierBy(now, U64Seconds(UINT64_MAX)), now);
  EXPECT_EQ(now - earlierBy(now, U32Millis(1500)), milliseconds(1500));

  // Narrow signed counts: 2^31-1 seconds are some 68 years, well within the
  // clock's range.
  EXPECT_EQ(deadlineAfter(now, I32Seconds(INT32_MAX)) - now, seconds(INT32_MAX));
  EXPECT_EQ(deadlineAfter(now, I32Seconds(700000000)) - now, seconds(700000000));
  EXPECT_EQ(saturatingCast<nanoseconds>(I32Seconds(INT32_MIN)), seconds(INT32_MIN));
  EXPECT_EQ(saturatingCast<nanoseconds>(I32Millis(-5)), nanoseconds(-5000000));

  // Narrow and unsigned targets saturate at their own bounds.
  EXPECT_EQ(saturatingCast<I32Millis>(seconds(INT64_MAX)), I32Millis::max());
  EXPECT_EQ(saturatingCast<I32Millis>(seconds(-INT64_MAX)), I32Millis::min());
  EXPECT_EQ(saturatingCast<I32Millis>(seconds(2147483)), I32Millis(2147483000));
  EXPECT_EQ(saturatingCast<I32Millis>(seconds(2147484)), I32Millis::max());
  EXPECT_EQ(saturatingCast<U32Seconds>(seconds(-1)), U32Seconds(0));
  EXPECT_EQ(saturatingCast<U32Seconds>(milliseconds(-999)), U32Seconds(0));
  EXPECT_EQ(saturatingCast<U32Seconds>(seconds(int64_t{UINT32_MAX} + 1)), U32Seconds::max());
  EXPECT_EQ(saturatingCast<seconds>(U32Millis(1999)), seconds(1));
}

}  // namespace
}  // namespace com::veloq
