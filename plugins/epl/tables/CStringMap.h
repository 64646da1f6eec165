// CStringMap<V, CaseSensitive>: an ordered map from NUL-terminated strings
// to V whose keys are copies the map owns (strdup on insertion, free on
// erasure). Names of stores and tables compare without regard to ASCII case
// (strcasecmp, CaseSensitive false) and keep the case of their first
// insertion; row keys compare exactly (strcmp, CaseSensitive true).
//
// Positions stay valid until their own element is erased, so a job may
// hold the position of its entry while other keys come and go. Lookups
// allocate nothing.
//
// Thread safety: none; owners guard it (ThreadSafe).
#ifndef PLUGINS_EPL_TABLES_CSTRINGMAP_H
#define PLUGINS_EPL_TABLES_CSTRINGMAP_H

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>

#include "vqcommon/vq_memory.h"

namespace com::veloq::storage_plugin {

template <bool CaseSensitive>
struct KeyLess {
  using is_transparent = void;
  bool operator()(const char* a, const char* b) const {
    return (CaseSensitive ? strcmp(a, b) : strcasecmp(a, b)) < 0;
  }
};

template <typename V, bool CaseSensitive>
class CStringMap {
  using Tree = std::map<const char*, V, KeyLess<CaseSensitive>>;

 public:
  using iterator = typename Tree::iterator;
  using const_iterator = typename Tree::const_iterator;

  CStringMap() = default;
  ~CStringMap() { clear(); }
  CStringMap(const CStringMap&) = delete;
  CStringMap& operator=(const CStringMap&) = delete;

  // The element of key, new (a copy of *value, or V() when value is null)
  // and true, or the existing one, unchanged, and false.
  std::pair<iterator, bool> insert(const char* key, const V* value) {
    if (value == nullptr) return insert(key);
    return place(key, *value);
  }
  // The element of key, new and built in place (V()), or the existing one;
  // for values that can be neither copied nor moved, such as locks.
  std::pair<iterator, bool> insert(const char* key) { return place(key); }
  void erase(iterator position) {
    const char* key = position->first;
    tree_.erase(position);
    free(const_cast<char*>(key));
  }
  void clear() {
    while (!tree_.empty()) erase(tree_.begin());
  }

  iterator find(const char* key) { return tree_.find(key); }
  const_iterator find(const char* key) const { return tree_.find(key); }
  iterator lower_bound(const char* key) { return tree_.lower_bound(key); }
  const_iterator lower_bound(const char* key) const { return tree_.lower_bound(key); }
  iterator upper_bound(const char* key) { return tree_.upper_bound(key); }
  const_iterator upper_bound(const char* key) const { return tree_.upper_bound(key); }
  iterator begin() { return tree_.begin(); }
  iterator end() { return tree_.end(); }
  const_iterator begin() const { return tree_.begin(); }
  const_iterator end() const { return tree_.end(); }
  size_t size() const { return tree_.size(); }
  bool empty() const { return tree_.empty(); }

 private:
  template <typename... Args>
  std::pair<iterator, bool> place(const char* key, Args&&... args) {
    iterator at = tree_.lower_bound(key);
    if (at != tree_.end() && !tree_.key_comp()(key, at->first)) return {at, false};
    char* copy = strdup(key);
    if (copy == nullptr) vq_outOfMemory();
    return {tree_.emplace_hint(at, std::piecewise_construct, std::forward_as_tuple(copy),
                               std::forward_as_tuple(std::forward<Args>(args)...)),
            true};
  }

  Tree tree_;
};

}  // namespace com::veloq::storage_plugin

#endif
