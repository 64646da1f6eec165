// ContainerTypeRegistry: the lock that serialises find-or-create of the
// container types (sequence<T>, dictionary<K,V>), so that compiler threads,
// contexts and connectivity parses asking for one type at once never make
// two type objects of one name.
//
//   ContainerTypeRegistry::Lock lock;
//   ...look the components up in the registry map; construct on a miss...
//
// The lock is recursive: making dictionary<K,V> makes sequence<K> and
// sequence<V> while it holds it. It is always taken inside any name-store
// lock the caller holds and nothing done under it takes a name-store lock,
// so a parse holding the name store's read side cannot deadlock with a
// thread that creates a type.
//
// Thread safety: Lock may be taken from any thread.
#ifndef VQENGINE_TYPES_CONTAINERTYPEREGISTRY_H
#define VQENGINE_TYPES_CONTAINERTYPEREGISTRY_H

#include <mutex>

namespace com::veloq::zavuvivivu {

class ContainerTypeRegistry {
 public:
  // Holds the registry lock for its lifetime.
  class Lock {
   public:
    Lock() : guard_(mutex()) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    std::lock_guard<std::recursive_mutex> guard_;
  };

  // The one registry lock of the process (defined out of line so that
  // every module shares it).
  static std::recursive_mutex& mutex();
};

}  // namespace com::veloq::zavuvivivu

#endif
