// ZavuvivivuPrimitiveType: the base of the types whose values live in the
// value slot itself (integer, float, boolean, decimal).
//
// It groups these types in the class tree and holds what they share: the
// 64-bit hash mix of a slot's bits, the way an ordered field of an event
// template narrows its dimension of an index volume (IndexBounds), and the
// boxed event type that holds one of its values in an any.
//
// Thread safety: as ZavuvivivuType; nothing here changes after start-up.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUPRIMITIVETYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUPRIMITIVETYPE_H

#include <cstdint>

#include "events/HyperVolume.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuPrimitiveType : public ZavuvivivuType {
 public:
  // boxedType names the static slot of the boxed type (set later in the
  // static initialisation than the primitive types themselves).
  ZavuvivivuPrimitiveType(const char* name, NamedParent* parent, bool activateNow, ZavuvivivuType* const* boxedType)
      : ZavuvivivuType(name, parent, activateNow), boxedType_(boxedType) {}

  // The event type that holds one value of this type in an any.
  ZavuvivivuType* getBoxedType() const { return *boxedType_; }

  // One round of MurmurHash64A over the 8 bytes of bits (seed 0x243fcaf1):
  // the hash of every primitive value.
  static constexpr uint64_t mixHash(uint64_t bits) {
    constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
    constexpr int r = 47;
    uint64_t k = bits * m;
    k ^= k >> r;
    k *= m;
    uint64_t h = 0x35253c9afab08659ULL;
    h ^= k;
    h *= m;
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
  }

  // How a field of value type T narrows its dimension of a template's
  // volume; lowest and highest stand for the unbounded ends.
  template <typename T>
  struct IndexBounds {
    T lowest;
    T highest;

    void single(HyperVolume& hv, unsigned dim, T v) const {
      hv.setMin(v, dim);
      hv.setMax(v, dim);
    }
    void lessThan(HyperVolume& hv, unsigned dim, T v) const {
      hv.setMin(lowest, dim);
      hv.setMax(v, dim);
      hv.setMaxBoundaryExclusive(dim);
    }
    void lessThanEqual(HyperVolume& hv, unsigned dim, T v) const {
      hv.setMin(lowest, dim);
      hv.setMax(v, dim);
    }
    void greaterThan(HyperVolume& hv, unsigned dim, T v) const {
      hv.setMin(v, dim);
      hv.setMinBoundaryExclusive(dim);
      hv.setMax(highest, dim);
    }
    void greaterThanEqual(HyperVolume& hv, unsigned dim, T v) const {
      hv.setMin(v, dim);
      hv.setMax(highest, dim);
    }
    // The ends may come in either order; each keeps its own inclusiveness.
    void range(HyperVolume& hv, unsigned dim, T a, T b, bool aInclusive, bool bInclusive) const {
      bool ascending = a < b;
      hv.setMin(ascending ? a : b, dim);
      hv.setMax(ascending ? b : a, dim);
      if (!(ascending ? aInclusive : bInclusive)) hv.setMinBoundaryExclusive(dim);
      if (!(ascending ? bInclusive : aInclusive)) hv.setMaxBoundaryExclusive(dim);
    }
    void lhs(HyperVolume& hv, unsigned dim, T v, bool exclusive) const {
      hv.setMin(v, dim);
      if (exclusive) hv.setMinBoundaryExclusive(dim);
    }
    void rhs(HyperVolume& hv, unsigned dim, T v, bool exclusive) const {
      hv.setMax(v, dim);
      if (exclusive) hv.setMaxBoundaryExclusive(dim);
    }
    void wildcard(HyperVolume& hv, unsigned dim) const {
      hv.setMin(lowest, dim);
      hv.setMax(highest, dim);
    }
  };

 private:
  ZavuvivivuType* const* boxedType_;
};

}  // namespace com::veloq::zavuvivivu

#endif
