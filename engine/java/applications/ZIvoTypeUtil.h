// ZIvoTypeUtil: the key traits of the engine's maps over Java objects (an
// application's event classes, event expressions and prepared templates).
// Keys are matched by identity, never by the Java equals method, so the
// hash is System.identityHashCode: application classes may override
// hashCode with one that changes, throws or blocks, and a map keyed by it
// would lose its entries or fail an insertion halfway.
//
// Thread safety: hash and equal take the calling thread's Java access
// themselves (attaching it as "hash" or "equal" when needed); a map using
// them is guarded by its owner.
#ifndef VQENGINE_JAVA_ZIVOTYPEUTIL_H
#define VQENGINE_JAVA_ZIVOTYPEUTIL_H

#include <cstdint>

#include "java/plugins/ZavuvivivuPlugin.h"

namespace com::veloq::zavuvivivu {

struct ZIvoTypeUtil {
  template <typename Ref>
  static uint64_t hash(const Ref& key) {
    return static_cast<uint32_t>(jplugin::details::IdentityHashCode::of(key.get(), "hash"));
  }
  template <typename Ref>
  static bool equal(const Ref& a, const Ref& b) {
    return jplugin::details::SameObject::same(a.get(), b.get(), "equal");
  }
};

}  // namespace com::veloq::zavuvivivu

#endif
