// Wall-clock and interval time.
#include <sys/time.h>

#include "platform/Platform.h"
#include "vqcommon/vq_timestampset.h"

namespace {

timeval now() {
  timeval tv{};
  // gettimeofday cannot fail with a valid buffer and no time zone.
  gettimeofday(&tv, nullptr);
  return tv;
}

}  // namespace

uint64_t Platform::sysTime() {
  timeval tv = now();
  return static_cast<uint64_t>(tv.tv_sec) * 1000 + static_cast<uint64_t>(tv.tv_usec) / 1000;
}

double Platform::sysTimeFloat() {
  timeval tv = now();
  return (static_cast<double>(tv.tv_sec) * 1000000.0 + static_cast<double>(tv.tv_usec)) / 1000000.0;
}

double Platform::relativeHighResTimeFloat() { return VQ_TimestampSet_getRelativeTime(); }
