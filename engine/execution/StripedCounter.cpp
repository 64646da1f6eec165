/*
 * Sizes the slot array once, at construction, to a prime; slotFor then hashes an address to pick a
 * slot, and total adds all slots up.
 */
#include "execution/StripedCounter.h"

#include "vqcommon/vq_sysinfo.h"

namespace com::veloq::zavuvivivu {

unsigned StripedCounter::primeAtLeast(unsigned n) {
  if (n <= 2) return 2;
  for (unsigned candidate = n;; ++candidate) {
    bool prime = candidate % 2 != 0;
    // Trial division by odd d: 9 fails at 3, so primeAtLeast(8) gives 11.
    for (unsigned d = 3; prime && d * d <= candidate; d += 2) prime = candidate % d != 0;
    if (prime) return candidate;
  }
}

uint64_t StripedCounter::wangHash(uint64_t key) {
  key = ~key + (key << 21);
  key ^= key >> 24;
  key *= 265;
  key ^= key >> 14;
  key *= 21;
  key ^= key >> 28;
  key += key << 31;
  return key;
}

StripedCounter::StripedCounter(unsigned slots) {
  if (slots == 0) {
    int cpus = vq_numberOfCPUs();
    // A CPU count of 0 or less is taken as 1, which makes two slots.
    slots = cpus > 0 ? static_cast<unsigned>(cpus) : 1;
  }
  count_ = primeAtLeast(slots);
  slots_ = std::make_unique<Slot[]>(count_);
}

std::atomic<uint64_t>* StripedCounter::slotFor(const void* owner) {
  // Aligned addresses share their low bits, so they are mixed before the modulo.
  return &slots_[wangHash(reinterpret_cast<uintptr_t>(owner)) % count_].value;
}

uint64_t StripedCounter::total() const {
  uint64_t sum = 0;
  for (unsigned i = 0; i < count_; ++i) sum += slots_[i].value.load(std::memory_order_relaxed);
  return sum;
}

}  // namespace com::veloq::zavuvivivu
