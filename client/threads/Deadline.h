// deadlineAfter: the wall-clock deadline that the timed waits of the thread
// classes compute from a time-out in milliseconds.
//
// A time-out too long to add to the current time gives the latest time that
// can be expressed, so that it waits (for practical purposes for ever)
// instead of wrapping round to a deadline in the past and ending at once.
//
// Thread safety: a pure function of the clock.
#ifndef VQCLIENT_THREADS_DEADLINE_H
#define VQCLIENT_THREADS_DEADLINE_H

#include <cstdint>

#include "platform/Platform.h"

namespace com::veloq {

// Platform::sysTime() + ms, or UINT64_MAX when that sum does not fit.
inline uint64_t deadlineAfter(uint64_t ms) {
  const uint64_t now = Platform::sysTime();
  return ms > UINT64_MAX - now ? UINT64_MAX : now + ms;
}

}  // namespace com::veloq

#endif
