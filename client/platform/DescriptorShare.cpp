/*
 * Reads the soft limit afresh on each call, then divides what exceeds the reserve.
 */
#include "platform/DescriptorShare.h"

#include <sys/resource.h>

#include <algorithm>

namespace com::veloq {

namespace {

constexpr size_t kAssumedLimit = 1024;
constexpr size_t kLargestLimit = 1048576;

}  // namespace

size_t descriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kAssumedLimit;
  return static_cast<size_t>(std::min<rlim_t>(limit.rlim_cur, kLargestLimit));
}

size_t descriptorShare(size_t parts, size_t minimum) {
  const size_t limit = descriptorLimit();
  // The subtraction is unsigned and would wrap for a limit below the reserve.
  const size_t left = limit > kReservedDescriptors ? limit - kReservedDescriptors : 0;
  // Zero parts count as one; limit 1024 with 4 parts gives 896 / 4 = 224.
  return std::max(left / std::max<size_t>(parts, 1), minimum);
}

}  // namespace com::veloq
