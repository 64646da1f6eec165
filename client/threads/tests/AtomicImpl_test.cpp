/*
 * Checks an atomic counter for the values its operations return on one thread, for wrap-around
 * below zero, and for lost updates under four threads.
 */
#include "threads/AtomicImpl.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace com::veloq {
namespace {

TEST(AtomicImplTest, OperationsReturnTheNewValue) {
  AtomicImpl<unsigned> count;
  EXPECT_EQ(count.get(), 0u);
  EXPECT_EQ(count.incr(), 1u);
  EXPECT_EQ(++count, 2u);
  EXPECT_EQ(count.incr(5), 7u);
  EXPECT_EQ(count.decr(), 6u);
  EXPECT_EQ(--count, 5u);
  count.set(40);
  EXPECT_EQ(static_cast<unsigned>(count), 40u);
}

TEST(AtomicImplTest, UnsignedCountWrapsLikeTheBuiltInType) {
  AtomicImpl<unsigned> count;
  EXPECT_EQ(count.decr(), 0xFFFFFFFFu);
  EXPECT_EQ(count.incr(), 0u);
}

TEST(AtomicImplTest, NoCountIsLostAcrossThreads) {
  AtomicImpl<unsigned> count;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        count.incr();
        count.incr();
        count.decr();
      }
    });
  // Each pass adds 2 and takes 1, so 4 threads of 10000 passes leave 40000; the total is final
  // only after every join.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(count.get(), 40000u);
}

}  // namespace
}  // namespace com::veloq
