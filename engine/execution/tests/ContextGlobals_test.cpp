#include <gtest/gtest.h>

#include "execution/Context.h"
#include "testsupport/InMemoryPersistence.h"
#include "types/CMIntegerMethods.h"

namespace com::veloq::zavuvivivu {
namespace {

TEST(ContextGlobalsTest, UniqueNumbersAndCountersContinueAfterARestart) {
  CMIntegerIncrementCounter::reset();
  testsupport::InMemoryPersistence store;
  EXPECT_EQ(0u, Context::recoverAll());
  CMIntegerGetUnique::set(0);
  CMIntegerGetUnique getUnique;
  for (int i = 0; i < 5; ++i) getUnique.methodImplementation(nullptr, nullptr);
  EXPECT_EQ(1, CMIntegerIncrementCounter::increment("x"));
  Context::doPersist();
  EXPECT_EQ(2u, store.snapshotAndCommit());
  EXPECT_EQ(1u, store.rows("+Globals").size());
  // Unchanged since: neither the global nor the counter is written again.
  Context::doPersist();
  EXPECT_EQ(0u, store.snapshotAndCommit());

  // A new process starts from nothing and recovers both.
  CMIntegerGetUnique::set(0);
  CMIntegerIncrementCounter::reset();
  EXPECT_EQ(1u, Context::recoverAll());
  EXPECT_EQ(5u, CMIntegerGetUnique::get());
  EXPECT_EQ(5, getUnique.methodImplementation(nullptr, nullptr).second.i);
  EXPECT_EQ(2, CMIntegerIncrementCounter::increment("x"));
  Context::doPersist();
  EXPECT_EQ(2u, store.snapshotAndCommit());
  CMIntegerIncrementCounter::reset();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
