#include "transport/MessagingConnectionReaper.h"

#include <gtest/gtest.h>

#include "platform/IntrusivePtr.h"
#include "threads/ThreadRefCountPtr.h"

namespace com::veloq::corba {
namespace {

MessagingConnectionReaper* current() {
  AutoThreadRefCountPtr<MessagingConnectionReaper> held(MessagingConnectionReaper::threadRefCount);
  return held.get();
}

TEST(MessagingConnectionReaperTest, SlotHoldsTheReaperFromConstructionUntilStop) {
  EXPECT_EQ(current(), nullptr);
  IntrusivePtr<MessagingConnectionReaper> reaper(new MessagingConnectionReaper(), "test");
  reaper->start();
  EXPECT_EQ(current(), reaper.get());
  reaper->stop();
  EXPECT_EQ(current(), nullptr);
}

TEST(MessagingConnectionReaperTest, NewReaperReplacesTheEarlierOne) {
  IntrusivePtr<MessagingConnectionReaper> first(new MessagingConnectionReaper(), "test");
  IntrusivePtr<MessagingConnectionReaper> second(new MessagingConnectionReaper(), "test");
  EXPECT_EQ(current(), second.get());
  second->stop();
  EXPECT_EQ(current(), nullptr);
  // Never started: stopping it only withdraws it, and the slot stays empty.
  first->stop();
  EXPECT_EQ(current(), nullptr);
}

}  // namespace
}  // namespace com::veloq::corba
