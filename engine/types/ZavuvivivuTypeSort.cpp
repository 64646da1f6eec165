// ZavuvivivuType::sort: the in-place sort of sequence elements, with native
// comparators for the integer, float and decimal types.

#include <cmath>

#include "types/ZavuvivivuDecimalType.h"
#include "types/ZavuvivivuFloatType.h"
#include "types/ZavuvivivuIntegerType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuType.h"
#include "vqtl/CircularBufferPile.h"
#include "vqtl/Sort.h"

namespace com::veloq::zavuvivivu {

namespace {

// Raises the ordered-key NaN refusal (ZavuvivivuFloatType::checkOrderable
// holds its one text); kept out of line so that the comparisons stay small.
[[noreturn]] __attribute__((noinline, cold)) void refuseNaN() {
  ZavuvivivuFloatType::checkOrderable(std::nan(""));
  __builtin_unreachable();
}

}  // namespace

template <>
class ZavuvivivuType::ZavuvivivuPrimitiveTypeUtil<ZavuvivivuIntegerType::Getter> {
 public:
  bool less(ZavuvivivuValue a, ZavuvivivuValue b) const {
    ZavuvivivuIntegerType::Getter get;
    return get(a) < get(b);
  }
};

// Both operands are tested for NaN (one unordered test) before they are
// compared, so -0.0 and 0.0 compare equal and a NaN never takes part in an
// ordering.
template <>
class ZavuvivivuType::ZavuvivivuPrimitiveTypeUtil<ZavuvivivuFloatType::Getter> {
 public:
  bool less(ZavuvivivuValue a, ZavuvivivuValue b) const {
    if (__builtin_isunordered(a.f, b.f)) [[unlikely]] refuseNaN();
    return a.f < b.f;
  }
};

// Numerically equal decimals (1.0, 1.00) compare equal; a NaN operand is
// refused like a float NaN.
template <>
class ZavuvivivuType::ZavuvivivuPrimitiveTypeUtil<ZavuvivivuDecimalType::Getter> {
 public:
  bool less(ZavuvivivuValue a, ZavuvivivuValue b) const {
    ZavuvivivuDecimalType::Getter get;
    decimal64 x = get(a);
    decimal64 y = get(b);
    if (x.isNaN() || y.isNaN()) [[unlikely]] refuseNaN();
    return x < y;
  }
};

namespace {

using Ring = vqtl::CircularBufferPile<ZavuvivivuValue, ZavuvivivuSequence>;

// The general ordering: the element type's typeUtil (comparability checks
// for types with references, then compareImpl).
struct TypeOrder {
  const ZavuvivivuType::ZavuvivivuTypeUtil& util;
  bool less(ZavuvivivuValue a, ZavuvivivuValue b) const { return util.less(a, b); }
};

// Sorts the first count elements of the ring. Positions wrap at the mask;
// when the range does not wrap it is one plain array and is sorted as such
// (the same steps over the same slots, without masking every index).
template <typename Util>
void sortRing(Ring& elements, uint64_t count, const Util& util) {
  if (count < 2) return;
  if (elements.head() + count <= elements.mask() + 1) {
    ZavuvivivuValue* items = elements.table() + elements.head();
    vqtl::sortImpl<ZavuvivivuValue>(items, count, util);
  } else {
    vqtl::sortImpl<ZavuvivivuValue>(elements, count, util);
  }
}

}  // namespace

void ZavuvivivuType::sort(Ring& elements, uint64_t count) {
  if (isPrimitive && this == integerType) {
    sortRing(elements, count, ZavuvivivuPrimitiveTypeUtil<ZavuvivivuIntegerType::Getter>());
  } else if (isPrimitive && this == floatType) {
    sortRing(elements, count, ZavuvivivuPrimitiveTypeUtil<ZavuvivivuFloatType::Getter>());
  } else if (isPrimitive && this == decimalType) {
    sortRing(elements, count, ZavuvivivuPrimitiveTypeUtil<ZavuvivivuDecimalType::Getter>());
  } else {
    sortRing(elements, count, TypeOrder{typeUtil});
  }
}

}  // namespace com::veloq::zavuvivivu
