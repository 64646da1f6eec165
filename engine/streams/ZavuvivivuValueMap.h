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
// ZavuvivivuValueMapBase::Less orders by compareCheckImpl for a key type
// whose values reference other objects (which refuses values that do not
// support comparison) and by compareImpl otherwise. Iterators stay valid
// until their entry is erased, so nodes may keep them in interest records.
//
// Thread safety: none; used on the thread that runs the monitor instance.
#ifndef VQENGINE_STREAMS_ZAVUVIVIVUVALUEMAP_H
#define VQENGINE_STREAMS_ZAVUVIVIVUVALUEMAP_H

#include <map>
#include <tuple>
#include <utility>

#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {
class MThread;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

struct ZavuvivivuValueMapBase {
  struct Less {
    ZavuvivivuType* type;
    bool operator()(ZavuvivivuValue a, ZavuvivivuValue b) const {
      return (type->hasReferences ? type->compareCheckImpl(a, b) : type->compareImpl(a, b)) < 0;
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

}  // namespace com::veloq::zavuvivivu::esq

#endif
