// IndexBounds: how a template field of an ordered value type T narrows its
// dimension of the template's match volume (HyperVolume), for the built-in
// numeric types and, through the integer dimension, the boolean type
// (events/ValueTypeVolumes.cpp). lowest and highest stand for the unbounded
// ends of the dimension.
//
// Thread safety: the bounds are constants; each call writes only the volume
// it is given, which belongs to the caller.
#ifndef VQENGINE_EVENTS_INDEXBOUNDS_H
#define VQENGINE_EVENTS_INDEXBOUNDS_H

#include "events/HyperVolume.h"

namespace com::veloq::zavuvivivu {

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

}  // namespace com::veloq::zavuvivivu

#endif
