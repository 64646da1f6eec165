// mscustom_t<T>: the typed view of a chunk argument of a ROZ method. cast()
// answers the chunk as a T after checking that its kind bits hold every bit
// T requires, so a chunk of another kind never reaches T's operations:
//   T                  required
//   StoreChunk         (Base | Store)
//   ScenarioChunk      (Base | Scenario)
//   BaseTableChunk     (Base | BaseTable)
//   BaseIteratorChunk  (Base | BaseIterator)
//   BaseRowChunk       (Base | BaseRow)
//   RowChunk           (Base | BaseRow | Row)
//   JCacheRowChunk     (Base | BaseRow | JCacheRow)
// Only the required bits count, so the in-memory and distributed variants
// pass the base casts alike and the Persistent bit never matters. A failed
// check throws std::runtime_error "Wrong type of chunk provided to
// ZizuzuRizir plugin. Expected Mask: <required> but got: <bits>" and a
// newline, both masks as maskToString writes them. A holder without object
// (a copy that failed) throws "Usage of uninitialised chunk".
//
// Thread safety: as the chunk's.
#ifndef PLUGINS_EPL_TABLES_MSCUSTOM_T_H
#define PLUGINS_EPL_TABLES_MSCUSTOM_T_H

#include <cstdint>
#include <type_traits>

#include "BaseZizuzuRizirChunk.h"
#include "connectivity/custom_t.h"

namespace com::veloq::storage_plugin {

class StoreChunk;
class ScenarioChunk;
class RowChunk;
class JCacheRowChunk;

template <typename T>
struct RequiredChunkMask;
template <>
struct RequiredChunkMask<StoreChunk> : std::integral_constant<uint32_t, kStoreChunkMask> {};
template <>
struct RequiredChunkMask<ScenarioChunk> : std::integral_constant<uint32_t, kScenarioChunkMask> {};
template <>
struct RequiredChunkMask<BaseTableChunk> : std::integral_constant<uint32_t, kChunkBase | kChunkBaseTable> {};
template <>
struct RequiredChunkMask<BaseIteratorChunk> : std::integral_constant<uint32_t, kChunkBase | kChunkBaseIterator> {};
template <>
struct RequiredChunkMask<BaseRowChunk> : std::integral_constant<uint32_t, kChunkBase | kChunkBaseRow> {};
template <>
struct RequiredChunkMask<RowChunk> : std::integral_constant<uint32_t, kRowChunkMask> {};
template <>
struct RequiredChunkMask<JCacheRowChunk> : std::integral_constant<uint32_t, kJCacheRowChunkMask> {};

class BaseMemStorePersistenChunk;

// The persistent-chunk part of chunk, found by its first kind bit among
// Row, JCacheRow, Iterator, JCacheIterator, Table, JCacheTable and Store;
// null for a chunk of no persistent kind (a scenario snapshot).
const BaseMemStorePersistenChunk* PersistentFromChunk(const BaseZizuzuRizirChunk* chunk);

// Throws the wrong-type error unless got holds every bit of required.
void checkChunkMask(uint32_t required, uint32_t got);
// The chunk's mask; "Usage of uninitialised chunk" for null.
uint32_t heldChunkMask(const BaseZizuzuRizirChunk* chunk);

template <typename T>
class mscustom_t {
 public:
  // A view of a chunk value's holder; the value must outlive the view.
  explicit mscustom_t(const com::tarnwell::connectivity10_11_1::custom_t<BaseZizuzuRizirChunk>& value)
      : chunk_(value.get()) {}

  T& cast() const {
    checkChunkMask(RequiredChunkMask<T>::value, heldChunkMask(chunk_));
    return static_cast<T&>(*chunk_);
  }

 private:
  BaseZizuzuRizirChunk* chunk_;
};

}  // namespace com::veloq::storage_plugin

#endif
