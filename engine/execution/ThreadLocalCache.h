// ThreadLocalCache: what one context caches for its own thread, reached from
// the construction arguments of the objects it creates
// (CorrObjBaseConstructorArgs::cache).
//
// Today it holds the context's snapshot of the interned-string table: the
// first lookup of the context fills it (under the table's read lock); later
// lookups read it without any lock until Context::invalidateCaches empties
// it again. A snapshot is immutable and freed when its last holder lets go.
//
// Thread safety: touched only by the thread that runs the owning context
// (or, for a cache outside any context, by its single user).
#ifndef VQENGINE_EXECUTION_THREADLOCALCACHE_H
#define VQENGINE_EXECUTION_THREADLOCALCACHE_H

#include <memory>

namespace vqtl {
template <typename Value, typename Key, typename KeyUtil>
class HashMap;
template <typename T>
struct TypeUtil;
}  // namespace vqtl

namespace com::veloq::zavuvivivu {

class ZavuvivivuString;

// The interned strings by text (see InternedStrings.h).
using InternedStringMap = vqtl::HashMap<ZavuvivivuString*, const char*, vqtl::TypeUtil<const char*>>;

struct ThreadLocalCache {
  std::shared_ptr<const InternedStringMap> internedStrings;

  void clear() { internedStrings.reset(); }
};

}  // namespace com::veloq::zavuvivivu

#endif
