// PartitionType: one entry of a match volume's entry array (HyperVolume) and
// of the interval index's bounds and split points (HyperTree): a bound
// value read by the kind of its dimension, or, in entry 0 of an array, the
// 64-bit exclusive mask.
//
// Kinds (Disc) in the order dimensions are numbered: float (an IEEE double),
// decimal (64-bit BID bits), integer (a signed 64-bit integer), string (a
// HyperString). The per-kind comparisons here are the ones every volume and
// index test uses: floats by IEEE < and == (a NaN is below, above and equal
// to nothing), decimals by the library's quiet comparisons, integers as
// signed numbers, strings by HyperStringUtil.
//
// Hash and Equal are the function objects of the index's exact-key map,
// bound to the key's kind: 0.0 equals -0.0 and hashes alike, equal decimals
// in different encodings hash alike, a NaN equals nothing.
//
// Contracts: the union is trivially copyable; a string entry that is kept
// as a copy must be retained (HyperString::retain) and released once.
//
// Thread safety: pure functions, callable from any thread.
#ifndef VQENGINE_EVENTS_PARTITIONTYPE_H
#define VQENGINE_EVENTS_PARTITIONTYPE_H

#include <cstddef>
#include <cstdint>

#include "events/HyperString.h"
#include "platform/Decimal64.h"

namespace com::veloq::zavuvivivu {

union PartitionType {
  // The kind of a dimension.
  enum Disc : int { kFloat = 0, kDecimal = 1, kInteger = 2, kString = 3, kNone = -1 };

  double f;
  uint64_t decimalBits;
  int64_t i;
  // Entry 0 of an array: bit j - 1 makes entry j exclusive.
  uint64_t mask;
  HyperString s;

  decimal64 decimal() const { return decimal64::fromBits(decimalBits); }

  // The kind of dimension dim with the given counts of float, decimal,
  // integer and string dimensions (kNone past the last).
  static Disc kindOf(unsigned dim, unsigned floatDims, unsigned decimalDims, unsigned integerDims,
                     unsigned stringDims) {
    if (dim < floatDims) return kFloat;
    dim -= floatDims;
    if (dim < decimalDims) return kDecimal;
    dim -= decimalDims;
    if (dim < integerDims) return kInteger;
    dim -= integerDims;
    return dim < stringDims ? kString : kNone;
  }

  // a < b, and a equal to b, as values of kind.
  static bool less(Disc kind, const PartitionType& a, const PartitionType& b);
  static bool equal(Disc kind, const PartitionType& a, const PartitionType& b);

  // One round of MurmurHash64A over the 8 bytes of v: the mix of every hash
  // of the index.
  static uint64_t mix(uint64_t v);

  struct Hash {
    Disc kind;
    // float: 0 for either zero, else mix of the bits; decimal: the value
    // hash (decimal64::hash); integer: mix of the value; string: 0 without
    // units, else the sum of the mixes of the units.
    std::size_t operator()(const PartitionType& v) const;
  };

  struct Equal {
    Disc kind;
    bool operator()(const PartitionType& a, const PartitionType& b) const { return equal(kind, a, b); }
  };
};

static_assert(sizeof(PartitionType) == 16, "entry arrays hold 16-byte entries");

}  // namespace com::veloq::zavuvivivu

#endif
