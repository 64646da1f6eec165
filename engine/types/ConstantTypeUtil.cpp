/*
 * Hashes, compares and orders constants for table lookup. hash and equal choose the bit-pattern or
 * type-specific path by the same byBits test, so keys that are equal by pattern also hash alike.
 */
#include "types/ConstantTypeUtil.h"

#include "vqtl/Hash.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace {

// Floats and decimals are shared by bit pattern, not by value.
bool byBits(const ZavuvivivuType* type) {
  return type == ZavuvivivuType::floatType || type == ZavuvivivuType::decimalType;
}

}  // namespace

uint64_t ConstantTypeUtil::hash(const Key& key) {
  auto [value, type] = key;
  uint64_t typeHash = vqtl::murmurHash64A8(reinterpret_cast<uintptr_t>(type));
  if (byBits(type)) return typeHash ^ vqtl::murmurHash64A8(value.u);
  // Values with references are checked first, so an unsupported one throws before hashImpl sees
  // it.
  if (type->hasReferences) ZavuvivivuType::checkTypeComparable(value, ZavuvivivuType::kHashOperations);
  uint64_t valueHash = type->hashImpl(value);
  return typeHash ^ (valueHash == 0 ? ~uint64_t{0} : valueHash);
}

bool ConstantTypeUtil::equal(const Key& a, const Key& b) {
  if (a.second != b.second) return false;
  ZavuvivivuType* type = a.second;
  if (byBits(type)) return a.first.u == b.first.u;
  if (type->hasReferences) {
    ZavuvivivuType::checkTypeComparable(a.first, ZavuvivivuType::kEqualityComparisons);
    ZavuvivivuType::checkTypeComparable(b.first, ZavuvivivuType::kEqualityComparisons);
  }
  return type->equalImpl(a.first, b.first);
}

bool ConstantTypeUtil::less(const Key& a, const Key& b) {
  // For types outside byBits this order can separate keys that equal() treats as the same, such as
  // equal objects at different addresses.
  if (a.second != b.second) return reinterpret_cast<uintptr_t>(a.second) < reinterpret_cast<uintptr_t>(b.second);
  return a.first.u < b.first.u;
}

}  // namespace com::veloq::zavuvivivu
