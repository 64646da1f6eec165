// insertNew: puts key -> value into a connectivity map unless the key is
// there already (the first entry of a name stays); true when inserted.
//
// Thread safety: as the map.
#ifndef VQ_WEBGATE_MAPINSERT_H
#define VQ_WEBGATE_MAPINSERT_H

#include <utility>

#include "connectivity/data_t.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

inline bool insertNew(map_t& map, data_t key, data_t value) {
  return map.maybe_insert(std::pair<data_t, data_t>(std::move(key), std::move(value))).second;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
