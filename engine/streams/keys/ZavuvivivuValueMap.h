// esq::ZavuvivivuValueMap: an ordered map from ROZ values of one key type to
// a node's per-key entry (the unique node's live item per key, ...). Keys
// are ordered by the key type's own comparison, so that two equal keys
// built apart (two strings, two events with the same fields) share one
// entry.
//
//   ZavuvivivuValueMap<Entry> map(keyType);
//   auto [at, made] = map.findOrCreate(instance, key, true, Entry{...});
//   // made: key was new and a deep copy of it, owned by instance, is stored
//
// ZavuvivivuValueMultiMap is the same over keys that may repeat (the items
// an equi-join holds by key): entries of equal keys keep the order they
// were inserted in, and one key value serves a whole run of equal keys.
//
//   ZavuvivivuValueMultiMap<Lot::Item> held(keyType);
//   held.create(instance, key, true, item);     // after the entries equal to key
//   for (auto [at, end] = held.equal_range(key); at != end; ++at) ...
//
// ZavuvivivuValueMapBase::Less orders by compareCheckImpl for a key type
// whose values reference other objects (which refuses values that do not
// support comparison) and by compareImpl otherwise; a MultiKey then by its
// tie-break number. Iterators stay valid until their entry is erased, so
// nodes may keep them in interest records.
//
// Thread safety: none; used on the thread that runs the monitor instance.
#ifndef VQENGINE_STREAMS_ZAVUVIVIVUVALUEMAP_H
#define VQENGINE_STREAMS_ZAVUVIVIVUVALUEMAP_H

#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include "types/ZavuvivivuType.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {
class MThread;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

struct ZavuvivivuValueMapBase {
  // A key that may repeat: the value, then a tie-break number.
  struct MultiKey {
    ZavuvivivuValue key;
    uint64_t tie;
  };
  // The tie-break of every stored entry, so that equal keys compare equal
  // and stay in insertion order.
  static constexpr uint64_t kTie = std::numeric_limits<uint64_t>::max();

  struct Less {
    ZavuvivivuType* type;
    int compare(ZavuvivivuValue a, ZavuvivivuValue b) const {
      return type->hasReferences ? type->compareCheckImpl(a, b) : type->compareImpl(a, b);
    }
    bool operator()(ZavuvivivuValue a, ZavuvivivuValue b) const { return compare(a, b) < 0; }
    bool operator()(const MultiKey& a, const MultiKey& b) const {
      const int c = compare(a.key, b.key);
      return c != 0 ? c < 0 : a.tie < b.tie;
    }
  };
};

template <class Entry>
class ZavuvivivuValueMap : public ZavuvivivuValueMapBase {
 public:
  using Map = std::map<ZavuvivivuValue, Entry, Less>;
  using iterator = typename Map::iterator;

  explicit ZavuvivivuValueMap(ZavuvivivuType* keyType) : keyType_(keyType), map_(Less{keyType}) {}

  // The entry of key; when there is none, one made from made (none: a
  // default entry), under key itself (copyKey false: the key already
  // belongs to instance) or under a deep copy of it for instance. The
  // flag: whether the entry is new.
  template <class... Made>
  std::pair<iterator, bool> findOrCreate(MThread* instance, ZavuvivivuValue key, bool copyKey, Made&&... made) {
    iterator at = map_.lower_bound(key);
    if (at != map_.end() && !map_.key_comp()(key, at->first)) return {at, false};
    if (copyKey) key = keyType_->copyGraphInstance(key, instance);
    return {map_.emplace_hint(at, std::piecewise_construct, std::forward_as_tuple(key),
                              std::forward_as_tuple(std::forward<Made>(made)...)),
            true};
  }

  void erase(iterator at) { map_.erase(at); }
  void clear() { map_.clear(); }
  iterator begin() { return map_.begin(); }
  iterator end() { return map_.end(); }
  bool empty() const { return map_.empty(); }
  std::size_t size() const { return map_.size(); }
  ZavuvivivuType* keyType() const { return keyType_; }

 private:
  ZavuvivivuType* keyType_;
  Map map_;
};

template <class Entry>
class ZavuvivivuValueMultiMap : public ZavuvivivuValueMapBase {
 public:
  using Map = std::multimap<MultiKey, Entry, Less>;
  using iterator = typename Map::iterator;

  explicit ZavuvivivuValueMultiMap(ZavuvivivuType* keyType) : keyType_(keyType), map_(Less{keyType}) {}

  // Inserts entry after every entry whose key equals key, and returns it.
  // It shares the key value of such an entry; without one it stores key
  // itself (copy false: key already belongs to instance) or a deep copy
  // of it for instance.
  iterator create(MThread& instance, ZavuvivivuValue key, bool copy, const Entry& entry) {
    const iterator at = map_.upper_bound(MultiKey{key, kTie});
    if (at != map_.begin() && map_.key_comp().compare(std::prev(at)->first.key, key) == 0) {
      key = std::prev(at)->first.key;
    } else if (copy) {
      key = keyType_->copyGraphInstance(key, &instance);
    }
    return map_.emplace_hint(at, MultiKey{key, kTie}, entry);
  }

  // The entries whose key equals key, in insertion order.
  // One descent to the first, then a step per entry: a run is short next
  // to the tree's depth, and each comparison may be a call into the type.
  std::pair<iterator, iterator> equal_range(ZavuvivivuValue key) {
    const iterator first = map_.lower_bound(MultiKey{key, 0});
    iterator last = first;
    while (last != map_.end() && map_.key_comp().compare(last->first.key, key) == 0) ++last;
    return {first, last};
  }

  void erase(iterator at) { map_.erase(at); }
  iterator begin() { return map_.begin(); }
  iterator end() { return map_.end(); }
  bool empty() const { return map_.empty(); }
  std::size_t size() const { return map_.size(); }
  ZavuvivivuType* keyType() const { return keyType_; }

 private:
  ZavuvivivuType* keyType_;
  Map map_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
