// assignVector: makes one vqtl::Vector an element-by-element copy of another.
// vqtl::Vector is not copyable (its owners decide when a copy is wanted);
// records that are copied member by member, such as event-expression
// definitions, copy their vectors with this.
//
// Thread safety: none; as the vectors.
#ifndef VQENGINE_TYPES_ASSIGNVECTOR_H
#define VQENGINE_TYPES_ASSIGNVECTOR_H

#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

// to becomes a copy of from (to and from may be the same vector).
template <typename T, typename Util>
void assignVector(vqtl::Vector<T, Util>& to, const vqtl::Vector<T, Util>& from) {
  if (&to == &from) return;
  to.setCount(0);
  to.grow(from.count());
  for (unsigned long i = 0; i < from.count(); ++i) to.add(from[i]);
}

}  // namespace com::veloq::zavuvivivu

#endif
