// ZIvoCyclicTypeUtil: the key traits of the identity map of one conversion
// from Java to ROZ (ZIvoIdentityMap), which gives every Java object met
// again the ROZ object already made for it, so that shared Java objects stay
// shared and cyclic graphs terminate.
//
// Keys are matched by identity (IsSameObject) and hashed with
// System.identityHashCode, as ZIvoTypeUtil does for the application's maps;
// a hash of 0 or 1 is raised by 2 here, as the container reserves those two.
//
// Thread safety: hash and equal use the calling thread's Java access
// (attached as "hash" or "equal" when needed); one map belongs to one
// conversion on one thread.
#ifndef VQENGINE_JAVA_ZIVOCYCLICTYPEUTIL_H
#define VQENGINE_JAVA_ZIVOCYCLICTYPEUTIL_H

#include <cstdint>

#include "java/applications/ZIvoTypeUtil.h"

namespace com::veloq::zavuvivivu {

struct ZIvoCyclicTypeUtil {
  template <typename Ref>
  static uint64_t hash(const Ref& key) {
    const uint64_t hash = ZIvoTypeUtil::hash(key);
    return hash < 2 ? hash + 2 : hash;
  }
  template <typename Ref>
  static bool equal(const Ref& a, const Ref& b) {
    return ZIvoTypeUtil::equal(a, b);
  }
};

}  // namespace com::veloq::zavuvivivu

#endif
