// StripedCounter: a 64-bit count that many threads add to at once, spread
// over cache-line-sized slots so that they do not contend: each adder keeps
// one slot (slotFor, chosen once from its address) and the total is the sum
// of the slots. The number of slots is the smallest prime not below the
// number of CPUs.
//
// Thread safety: slots are relaxed atomics; total() sums without a lock, so
// it is a snapshot that concurrent adds may move.
#ifndef VQENGINE_EXECUTION_STRIPEDCOUNTER_H
#define VQENGINE_EXECUTION_STRIPEDCOUNTER_H

#include <atomic>
#include <cstdint>
#include <memory>

namespace com::veloq::zavuvivivu {

class StripedCounter {
 public:
  // slots 0 takes the number from the CPU count.
  explicit StripedCounter(unsigned slots = 0);
  StripedCounter(const StripedCounter&) = delete;
  StripedCounter& operator=(const StripedCounter&) = delete;

  // The slot of owner: Thomas Wang's 64-bit hash of its address, modulo the
  // number of slots.
  std::atomic<uint64_t>* slotFor(const void* owner);
  // The slot at position modulo the number of slots: for owners that share
  // one fixed slot.
  std::atomic<uint64_t>* slotAt(uint64_t position) { return &slots_[position % count_].value; }
  uint64_t total() const;
  unsigned slots() const { return count_; }

  // The smallest prime not below n (2 for n below 2).
  static unsigned primeAtLeast(unsigned n);
  static uint64_t wangHash(uint64_t key);

 private:
  struct alignas(64) Slot {
    std::atomic<uint64_t> value{0};
  };
  unsigned count_;
  std::unique_ptr<Slot[]> slots_;
};

}  // namespace com::veloq::zavuvivivu

#endif
