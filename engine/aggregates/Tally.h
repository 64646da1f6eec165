// esq::details::Tally: a dictionary<K, integer> used as a multiset, each
// key mapped to its number of copies (at least 1), as countUnique and
// percentile keep the values of their windows.
//
//   Tally tally{dictionary};
//   if (tally.add(key, thread)) { ...key is new... }
//   if (tally.remove(key, thread)) { ...its last copy left... }
//
// A changed count goes through the dictionary's update (set) when the
// calling monitor instance is persistent, so that the dictionary logs it;
// otherwise the entry is updated in place. A new key is inserted with the
// caller's key object itself (not a copy). Removing a key the dictionary
// does not hold changes nothing.
//
// Thread safety: as the dictionary (its owner's thread).
#ifndef VQENGINE_AGGREGATES_TALLY_H
#define VQENGINE_AGGREGATES_TALLY_H

#include <cstdint>

#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {
class MThread;
class ZavuvivivuDictionary;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu {
class ZavuvivivuType;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq::details {

// The shared dictionary<keyType, integer> type kept in slot (made on first
// use, before the aggregate type that tallies in it).
ZavuvivivuType* sharedDictionaryType(ZavuvivivuType*& slot, ZavuvivivuType* keyType);

struct Tally {
  ZavuvivivuDictionary* counts;

  // One more copy of key; true when it was not there.
  bool add(ZavuvivivuValue key, MThread* thread) const;
  // One copy of key less; true when that was its last copy (it is gone);
  // false also when key was absent.
  bool remove(ZavuvivivuValue key, MThread* thread) const;
  // The copies of key (0 when absent).
  int64_t count(ZavuvivivuValue key) const;
  // The copies of all keys.
  int64_t total() const;
};

}  // namespace com::veloq::zavuvivivu::esq::details

#endif
