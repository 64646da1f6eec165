// The wall-clock second as the library's time stamps read it.
//
// Time stamps come from the precise clock (clock_gettime, gettimeofday);
// time() reads the kernel's coarse clock, which can still show the previous
// second for a few milliseconds after the precise one moved on. Bounds taken
// with time() around a stamp can therefore miss the stamp's second.
#ifndef VQ_COMMON_TESTS_WALLCLOCK_H
#define VQ_COMMON_TESTS_WALLCLOCK_H

#include <ctime>

inline time_t preciseWallSecond() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

#endif
