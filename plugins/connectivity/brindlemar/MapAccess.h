// Text-keyed access to connectivity maps, as the codec reads and writes
// request and answer messages: whether a value is a text, find (null when absent), erase, insert (only
// when absent: an entry already there stays) and set (replaces). Lookups
// also take a key value: the codec keeps the keys it looks up for every
// message as values made once, which hash once and allocate
// nothing per lookup.
//
// Thread safety: as the map's.
#ifndef VQ_PLUGINS_BRINDLEMAR_MAPACCESS_H
#define VQ_PLUGINS_BRINDLEMAR_MAPACCESS_H

#include <string>
#include <utility>

#include "connectivity/data_t.h"
#include "connectivity/get.h"

namespace com::tarnwell::connectivity10_11_1::plugins::mapaccess {

// A string value, owned or borrowed; and one holding the empty text.
inline bool isText(const data_t& value) { return value.type() == trw_string || value.type() == trw_borrowed_string; }
inline bool isEmptyText(const data_t& value) { return isText(value) && *get<const char*>(value) == '\0'; }

inline data_t* find(map_t& map, const data_t& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}
inline const data_t* find(const map_t& map, const data_t& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}
inline void erase(map_t& map, const data_t& key) {
  auto it = map.find(key);
  if (it != map.end()) map.erase(it);
}
// By text (a key value made for the lookup).
inline data_t* find(map_t& map, const std::string& key) { return find(map, data_t(key)); }
inline const data_t* find(const map_t& map, const std::string& key) { return find(map, data_t(key)); }
inline data_t* find(map_t& map, const char* key) { return find(map, data_t(key)); }
inline const data_t* find(const map_t& map, const char* key) { return find(map, data_t(key)); }
inline void erase(map_t& map, const std::string& key) { erase(map, data_t(key)); }
inline void erase(map_t& map, const char* key) { erase(map, data_t(key)); }
inline bool has(const map_t& map, const std::string& key) { return find(map, key) != nullptr; }
// The value under key, or an empty value when absent (whose typed access
// then throws "Get from empty").
inline const data_t& at(const map_t& map, const std::string& key) {
  static const data_t absent;
  const data_t* value = find(map, key);
  return value == nullptr ? absent : *value;
}
// The value under key after the call: the one already there, or value.
inline data_t& insert(map_t& map, const std::string& key, data_t&& value) {
  return map.maybe_insert(std::pair<data_t, data_t>(data_t(key), std::move(value))).first->second;
}
inline data_t& set(map_t& map, const std::string& key, data_t&& value) {
  data_t& entry = map[data_t(key)];
  entry = std::move(value);
  return entry;
}
// The map under key, inserted empty when absent; another kind throws the
// typed access's error.
inline map_t& mapAt(map_t& map, const std::string& key) { return get<map_t>(insert(map, key, data_t(map_t()))); }
// Takes the value under key out of the map (empty when absent).
inline data_t take(map_t& map, const std::string& key) {
  auto it = map.find(data_t(key));
  if (it == map.end()) return data_t();
  data_t value = std::move(it->second);
  map.erase(it);
  return value;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins::mapaccess

#endif
