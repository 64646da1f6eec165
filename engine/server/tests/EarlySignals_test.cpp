// The stop signals of the program's first moments: kept in the order they
// came, the first three of them, and handed to the server's handler once it
// is in place.
#include "server/EarlySignals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

namespace com::veloq::zavuvivivu {
namespace {

std::vector<int> handed;

void record(int signal) { handed.push_back(signal); }

TEST(EarlySignalsTest, TheFirstThreeStopSignalsAreHandedOverInTheOrderTheyCame) {
  struct sigaction previous[3] = {};
  const int signals[] = {SIGINT, SIGTERM, SIGQUIT};
  for (int i = 0; i < 3; ++i) sigaction(signals[i], nullptr, &previous[i]);

  catchEarlySignals();
  // Each would end the test process by its default action.
  for (const int signal : {SIGTERM, SIGINT, SIGQUIT, SIGTERM}) ASSERT_EQ(::raise(signal), 0);
  handOverEarlySignals(record);
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &previous[i], nullptr);

  // A third already forces the end: the fourth is not kept.
  EXPECT_EQ(handed, (std::vector<int>{SIGTERM, SIGINT, SIGQUIT}));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
