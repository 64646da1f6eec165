/*
 * Checks a counter spread over a prime number of slots. An owner's address is hashed to pick its
 * slot, threads add to slots atomically, and total() sums them. Owners may share a slot, so only
 * the sum is checked.
 */
#include "execution/StripedCounter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace com::veloq::zavuvivivu {
namespace {

TEST(StripedCounterTest, SlotCountIsTheSmallestPrimeNotBelow) {
  const unsigned cases[][2] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 5}, {8, 11}, {9, 11}, {24, 29}, {64, 67}, {97, 97}};
  for (const auto& c : cases) EXPECT_EQ(c[1], StripedCounter::primeAtLeast(c[0])) << c[0];
  EXPECT_EQ(11u, StripedCounter(8).slots());
}

TEST(StripedCounterTest, SlotsComeFromThomasWangsHash) {
  EXPECT_EQ(8633297058295171728ull, StripedCounter::wangHash(0));
  EXPECT_EQ(6614235796240398542ull, StripedCounter::wangHash(1));
  EXPECT_EQ(12141464486602994764ull, StripedCounter::wangHash(0x1000));
  StripedCounter counter(8);
  // Left unset, since only its address is used.
  int owner;
  EXPECT_EQ(counter.slotFor(&owner), counter.slotFor(&owner));  // one slot per owner
  // Each slot fills a cache line of its own, at index hash(address) mod N.
  int owners[16];
  const auto* base = reinterpret_cast<const char*>(counter.slotFor(&owners[0]));
  // The divisor 11 is the slot count for a request of 8.
  const uint64_t baseIndex = StripedCounter::wangHash(reinterpret_cast<uintptr_t>(&owners[0])) % 11;
  for (int& other : owners) {
    const auto* slot = reinterpret_cast<const char*>(counter.slotFor(&other));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(slot) % 64);
    const uint64_t index = StripedCounter::wangHash(reinterpret_cast<uintptr_t>(&other)) % 11;
    // Unsigned subtraction may wrap, and the cast restores the sign: index 2 with base 5 gives -3,
    // so -192 bytes.
    EXPECT_EQ(static_cast<std::ptrdiff_t>(index - baseIndex) * 64, slot - base);
  }
}

TEST(StripedCounterTest, TotalSumsEveryOwnersSlot) {
  StripedCounter counter(4);
  std::vector<std::thread> adders;
  // Eight owners on five slots (4 rounds up to 5) must collide somewhere.
  int owners[8];
  for (int& owner : owners) {
    adders.emplace_back([&counter, &owner] {
      std::atomic<uint64_t>* slot = counter.slotFor(&owner);
      for (int i = 0; i < 1000; ++i) slot->fetch_add(1, std::memory_order_relaxed);
      slot->fetch_sub(250, std::memory_order_relaxed);
    });
  }
  // Joining makes the relaxed updates visible to total(): 1000 - 250 = 750 per owner, 6000 in all.
  for (auto& adder : adders) adder.join();
  EXPECT_EQ(8u * 750u, counter.total());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
