/*
 * Compares and hashes entries by a kind the caller supplies, because the union does not record
 * which member is set. Equality and hash must agree for each kind, or equal keys would land in
 * different buckets.
 */
#include "events/PartitionType.h"

#include <cstring>

#include "events/HyperStringUtil.h"
#include "types/ZavuvivivuPrimitiveType.h"

namespace com::veloq::zavuvivivu {

bool PartitionType::less(Disc kind, const PartitionType& a, const PartitionType& b) {
  switch (kind) {
    case kFloat:
      return a.f < b.f;
    case kDecimal:
      return a.decimal() < b.decimal();
    case kInteger:
      return a.i < b.i;
    case kString:
      return HyperStringUtil::lessThan(a.s, b.s);
    // An entry of no known kind is neither less than nor equal to another, even itself.
    default:
      return false;
  }
}

bool PartitionType::equal(Disc kind, const PartitionType& a, const PartitionType& b) {
  switch (kind) {
    case kFloat:
      return a.f == b.f;
    case kDecimal:
      return a.decimal() == b.decimal();
    case kInteger:
      return a.i == b.i;
    case kString:
      return HyperStringUtil::equal(a.s, b.s);
    default:
      return false;
  }
}

uint64_t PartitionType::mix(uint64_t v) { return ZavuvivivuPrimitiveType::mixHash(v); }

std::size_t PartitionType::Hash::operator()(const PartitionType& v) const {
  switch (kind) {
    case kFloat: {
      // Both zeros are one key.
      if (v.f == 0.0) return 0;
      uint64_t bits;
      memcpy(&bits, &v.f, sizeof bits);
      return mix(bits);
    }
    case kDecimal:
      return v.decimal().hash();
    case kInteger:
      return mix(static_cast<uint64_t>(v.i));
    case kString: {
      uint64_t sum = 0;
      const uint32_t* units = v.s.units();
      // The sum ignores order, so "ab" and "ba" collide and are told apart only by equal.
      for (uint32_t k = 0; k < v.s.length(); ++k) sum += mix(units[k]);
      return sum;
    }
    default:
      return 0;
  }
}

}  // namespace com::veloq::zavuvivivu
