#include "connectivity/AckRequiredTranche.h"

#include <bit>
#include <stdexcept>
#include <utility>

namespace com::tarnwell::connectivity10_11_1 {

bool AckRequiredTranche::track(const char* id) {
  const uint64_t index = bitCount;
  // One probe: the insertion itself tells a repeated id.
  if (!indexById.maybe_insert(std::pair<data_t, data_t>(data_t(id), data_t(static_cast<int64_t>(index)))).second) {
    return false;
  }
  if (index % 64 == 0) unacked.push_back(0);
  unacked[index / 64] |= uint64_t{1} << (index % 64);
  ++bitCount;
  ++unackedCount;
  return true;
}

void AckRequiredTranche::close(const std::string& id, double now) {
  ackRequiredId = id;
  ackRequiredTime = now;
}

bool AckRequiredTranche::tryAckUpTo(const char* id) {
  if (ackRequiredId && *ackRequiredId == id) {
    clear();
    return true;
  }
  if (indexById.empty()) return false;
  const auto found = indexById.find(data_t(id));
  if (found == indexById.end()) return false;
  const uint64_t index = static_cast<uint64_t>(found->second.raw().payload.integer);
  if ((unacked[index / 64] & (uint64_t{1} << (index % 64))) == 0) {
    throw std::runtime_error(std::string("'AckUpTo' seen for message id that has already been acknowledged (") + id +
                             ")");
  }
  unackedCount -= static_cast<int64_t>(clearUpTo(index));
  return true;
}

void AckRequiredTranche::clear() {
  unackedCount = 0;
  unacked.clear();
  bitCount = 0;
  firstMaybeSet = 0;
  indexById = map_t();
}

uint64_t AckRequiredTranche::clearUpTo(uint64_t last) {
  if (last < firstMaybeSet) return 0;
  uint64_t cleared = 0;
  const uint64_t lastWord = last / 64;
  for (uint64_t w = firstMaybeSet / 64; w < lastWord; ++w) {
    cleared += static_cast<uint64_t>(std::popcount(unacked[w]));
    unacked[w] = 0;
  }
  // Bits 0..last%64 of the last word.
  const uint64_t mask = last % 64 == 63 ? ~uint64_t{0} : (uint64_t{1} << (last % 64 + 1)) - 1;
  cleared += static_cast<uint64_t>(std::popcount(unacked[lastWord] & mask));
  unacked[lastWord] &= ~mask;
  firstMaybeSet = last + 1;
  return cleared;
}

}  // namespace com::tarnwell::connectivity10_11_1
