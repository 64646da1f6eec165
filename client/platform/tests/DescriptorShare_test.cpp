#include "platform/DescriptorShare.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <utility>

namespace com::veloq {
namespace {

// A port's default share follows the soft limit of open descriptors, past
// the reserve; a limit too small for the reserve still leaves the minimum.
TEST(DescriptorShare, APartOfTheDescriptorsBeyondTheReserve) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct Case {
    rlim_t soft;
    size_t parts;
    size_t minimum;
    size_t share;
  } cases[] = {
      {1024, 4, 16, 224}, {1024, 8, 16, 112}, {20000, 4, 16, 4968}, {256, 8, 64, 64}, {100, 4, 16, 16},
  };
  for (const Case& c : cases) {
    if (c.soft > saved.rlim_max) continue;
    SCOPED_TRACE(c.soft);
    rlimit lowered = saved;
    lowered.rlim_cur = c.soft;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(descriptorLimit(), c.soft);
    EXPECT_EQ(descriptorShare(c.parts, c.minimum), c.share);
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}

}  // namespace
}  // namespace com::veloq
