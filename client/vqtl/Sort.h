// vqtl::sortImpl: the in-place sort of the vqtl containers.
//
// A heap sort: no extra memory, O(n log n) in the worst case, not stable
// (elements that compare equal may change their relative order; the steps
// are fixed, so where they end up is too: two equal elements swap places).
// The order is the utility's less(a, b), as vqtl::TypeUtil and the owners'
// own utilities supply it. When less throws, the exception leaves the sort
// with every element still in the array, in an unspecified order.
//
// Thread safety: sorts only the array it is given; the caller owns it.
#ifndef VQCLIENT_VQTL_SORT_H
#define VQCLIENT_VQTL_SORT_H

#include <utility>

namespace vqtl {

namespace impl {

// Sifts items[i] down within the first m elements of a max-heap. The left
// child wins a tie between the children. The sifted element is held aside
// while the hole moves down; when util.less throws it is put back into the
// hole first, so the array still holds every element it held.
template <typename T, typename Util, typename Array>
void siftDown(Array& items, unsigned long i, unsigned long m, const Util& util) {
  T sifted = std::move(items[i]);
  try {
    for (unsigned long c = 2 * i + 1; c < m; c = 2 * i + 1) {
      if (c + 1 < m && util.less(items[c], items[c + 1])) ++c;
      if (!util.less(sifted, items[c])) break;
      items[i] = std::move(items[c]);
      i = c;
    }
  } catch (...) {
    items[i] = std::move(sifted);
    throw;
  }
  items[i] = std::move(sifted);
}

}  // namespace impl

// Sorts items[0 .. n - 1] into ascending order of util.less. Array is
// anything indexable by unsigned long that yields T& (a pointer, a
// vqtl::Vector).
template <typename T, typename Util, typename Array>
void sortImpl(Array& items, unsigned long n, const Util& util) {
  if (n < 2) return;
  for (unsigned long k = n / 2; k >= 1; --k) impl::siftDown<T>(items, k - 1, n, util);
  for (unsigned long e = n - 1; e >= 1; --e) {
    std::swap(items[0], items[e]);
    impl::siftDown<T>(items, 0, e, util);
  }
}

}  // namespace vqtl

#endif
