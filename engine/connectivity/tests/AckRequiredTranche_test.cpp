#include "connectivity/AckRequiredTranche.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

namespace cx = com::tarnwell::connectivity10_11_1;

std::string idOf(int n) { return "m" + std::to_string(n); }

// A tranche tracking m0 .. m(n-1).
cx::AckRequiredTranche tracking(int n) {
  cx::AckRequiredTranche t;
  for (int i = 0; i < n; ++i) EXPECT_TRUE(t.track(idOf(i).c_str()));
  return t;
}

std::string failureOf(cx::AckRequiredTranche& t, const std::string& id) {
  try {
    t.tryAckUpTo(id.c_str());
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(AckRequiredTrancheTracking, AnIdIsTrackedOncePerTranche) {
  cx::AckRequiredTranche t = tracking(3);
  EXPECT_FALSE(t.track("m1"));
  EXPECT_EQ(t.unackedCount, 3);
  EXPECT_EQ(t.size(), 3u);
  EXPECT_TRUE(t.isOpen());
  EXPECT_FALSE(t.fullyAcked()) << "an open tranche is never fully acknowledged";
}

TEST(AckRequiredTrancheTracking, AcknowledgingClearsEveryBitUpToTheIdAcrossWords) {
  // Ids whose bits sit at the ends and starts of 64-bit words.
  struct Case {
    int tracked;
    int acked;
    int left;
  };
  const Case cases[] = {{1, 0, 0}, {64, 62, 1}, {64, 63, 0}, {65, 63, 1}, {65, 64, 0}, {200, 127, 72}, {200, 128, 71}};
  for (const auto& c : cases) {
    cx::AckRequiredTranche t = tracking(c.tracked);
    EXPECT_TRUE(t.tryAckUpTo(idOf(c.acked).c_str()));
    EXPECT_EQ(t.unackedCount, c.left) << c.tracked << " tracked, up to " << c.acked;
    // Every id before it is now acknowledged, every later one not.
    if (c.acked > 0) {
      EXPECT_NE(failureOf(t, idOf(c.acked - 1)).find("already been acknowledged"), std::string::npos);
    }
    if (c.acked + 1 < c.tracked) {
      EXPECT_TRUE(t.tryAckUpTo(idOf(c.acked + 1).c_str()));
      EXPECT_EQ(t.unackedCount, c.left - 1);
    }
  }
}

TEST(AckRequiredTrancheTracking, AcknowledgementsInOrderCountEachBitOnce) {
  cx::AckRequiredTranche t = tracking(1000);
  for (int i = 9; i < 1000; i += 10) ASSERT_TRUE(t.tryAckUpTo(idOf(i).c_str()));
  EXPECT_EQ(t.unackedCount, 0);
  t.close("ar", 1.0);
  EXPECT_TRUE(t.fullyAcked());
}

TEST(AckRequiredTrancheTracking, UnknownIdsAreRefusedWithoutChange) {
  cx::AckRequiredTranche t = tracking(2);
  EXPECT_FALSE(t.tryAckUpTo("other"));
  EXPECT_FALSE(t.tryAckUpTo("ar")) << "not closed yet";
  EXPECT_EQ(t.unackedCount, 2);
  cx::AckRequiredTranche empty;
  EXPECT_FALSE(empty.tryAckUpTo("m0"));
}

TEST(AckRequiredTrancheTracking, ARepeatedAcknowledgementNamesTheId) {
  cx::AckRequiredTranche t = tracking(3);
  ASSERT_TRUE(t.tryAckUpTo("m1"));
  EXPECT_EQ(failureOf(t, "m1"), "'AckUpTo' seen for message id that has already been acknowledged (m1)");
  EXPECT_EQ(failureOf(t, "m0"), "'AckUpTo' seen for message id that has already been acknowledged (m0)");
  EXPECT_EQ(t.unackedCount, 1);
}

TEST(AckRequiredTrancheClosing, ItsOwnAckRequiredIdAcknowledgesAllAndForgetsTheIds) {
  cx::AckRequiredTranche t = tracking(5);
  t.close("ar", 12.5);
  EXPECT_EQ(t.ackRequiredTime, 12.5);
  EXPECT_TRUE(t.tryAckUpTo("ar"));
  EXPECT_TRUE(t.fullyAcked());
  EXPECT_EQ(t.size(), 0u);
  EXPECT_FALSE(t.tryAckUpTo("m4")) << "a cleared tranche knows no ids";
  EXPECT_EQ(t.ackRequiredId, "ar");
}

TEST(AckRequiredTrancheClosing, ASecondCloseReplacesIdAndTime) {
  cx::AckRequiredTranche t;
  t.close("a", 1.0);
  t.close("b", 2.0);
  EXPECT_EQ(t.ackRequiredId, "b");
  EXPECT_EQ(t.ackRequiredTime, 2.0);
  EXPECT_TRUE(t.fullyAcked()) << "closed with nothing tracked";
}

}  // namespace
