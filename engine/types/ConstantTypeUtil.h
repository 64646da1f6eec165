// ConstantTypeUtil: the key rule of a type dependent's constant table, which
// shares one slot between equal constants.
//
// A key is a (value, type) pair. Keys are equal only for the same type
// object; floats and decimals compare by their 64-bit patterns (so +0.0 and
// -0.0 are distinct constants and a NaN equals the same NaN pattern); other
// types compare with their equalImpl, after checkTypeComparable when the type
// has references. Hashes mix the type pointer's hash with the value's: the
// pattern's hash for floats and decimals, the type's hashImpl otherwise (0
// replaced by all ones).
//
// Thread safety: pure functions of their arguments; they may throw
// ZavuvivivuException ("IllegalArgumentException") for a value that does not
// support equality or hashing.
#ifndef VQENGINE_TYPES_CONSTANTTYPEUTIL_H
#define VQENGINE_TYPES_CONSTANTTYPEUTIL_H

#include <cstdint>
#include <utility>

#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuType;

class ConstantTypeUtil {
 public:
  using Key = std::pair<ZavuvivivuValue, ZavuvivivuType*>;

  static uint64_t hash(const Key& key);
  static bool equal(const Key& a, const Key& b);
  // Orders by type, then by bit pattern; only for sorting keys.
  static bool less(const Key& a, const Key& b);
};

}  // namespace com::veloq::zavuvivivu

#endif
