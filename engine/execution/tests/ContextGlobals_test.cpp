#include <gtest/gtest.h>

#include "execution/Context.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/CMIntegerMethods.h"

namespace com::veloq::zavuvivivu {
namespace {

TEST(ContextGlobalsTest, UniqueNumbersAndCountersContinueAfterARestart) {
  CMIntegerIncrementCounter::reset();
  Context::closePersistenceTables();
  testsupport::TemporaryPersistence store;
  EXPECT_EQ(0u, Context::recoverAll());
  CMIntegerGetUnique::set(0);
  CMIntegerGetUnique getUnique;
  for (int i = 0; i < 5; ++i) getUnique.methodImplementation(nullptr, nullptr);
  EXPECT_EQ(1, CMIntegerIncrementCounter::increment("x"));
  Context::doPersist();
  store.snapshotAndCommit();
  EXPECT_EQ(1u, store.rows("+integer.incrementCounter").size());
  // Unchanged since: neither the global nor the counter is written again,
  // only the clock.
  Context::doPersist();
  EXPECT_EQ(1u, store.snapshotAndCommit());

  // A new process starts from nothing and recovers both.
  CMIntegerGetUnique::set(0);
  CMIntegerIncrementCounter::reset();
  Context::closePersistenceTables();
  EXPECT_LT(0u, Context::recoverAll());
  EXPECT_EQ(5u, CMIntegerGetUnique::get());
  EXPECT_EQ(5, getUnique.methodImplementation(nullptr, nullptr).second.i);
  EXPECT_EQ(2, CMIntegerIncrementCounter::increment("x"));
  Context::doPersist();
  // The clock, the stamped version, the unique number and the counter.
  EXPECT_EQ(4u, store.snapshotAndCommit());
  CMIntegerIncrementCounter::reset();
  Context::closePersistenceTables();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
