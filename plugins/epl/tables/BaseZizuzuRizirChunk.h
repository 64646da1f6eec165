// BaseZizuzuRizirChunk: the part that every object the table plug-in hands
// to ROZ as a chunk value carries: its kind bits. ROZ code may pass any
// chunk to any method, so each method checks the bits it needs before use
// (mscustom_t<T>::cast). A chunk value's custom holder always points at
// this part of its object.
//
// The kind bits, with the names that maskToString writes:
//   Base 0x1 (every chunk), BaseRow 0x2, BaseTable 0x4, BaseIterator 0x8,
//   Iterator 0x10, JCacheIterator 0x20, Row 0x40, JCacheRow 0x80,
//   Table 0x100, JCacheTable 0x200, Store 0x400, Scenario 0x800,
//   Persistent 0x1000 (made by a persistent monitor, rebuilt from the
//   engine's persistence, or a scenario snapshot of a persistent engine).
//
// Thread safety: the bits are fixed at construction.
#ifndef PLUGINS_EPL_TABLES_BASEZIZUZURIZIRCHUNK_H
#define PLUGINS_EPL_TABLES_BASEZIZUZURIZIRCHUNK_H

#include <cstdint>
#include <string>

namespace com::veloq::storage_plugin {

enum ZizuzuRizirChunkTypeFlags : uint32_t {
  kChunkBase = 0x1,
  kChunkBaseRow = 0x2,
  kChunkBaseTable = 0x4,
  kChunkBaseIterator = 0x8,
  kChunkIterator = 0x10,
  kChunkJCacheIterator = 0x20,
  kChunkRow = 0x40,
  kChunkJCacheRow = 0x80,
  kChunkTable = 0x100,
  kChunkJCacheTable = 0x200,
  kChunkStore = 0x400,
  kChunkScenario = 0x800,
  kChunkPersistent = 0x1000,
};

// The masks of the chunk classes, without the Persistent bit.
inline constexpr uint32_t kStoreChunkMask = kChunkBase | kChunkStore;
inline constexpr uint32_t kTableChunkMask = kChunkBase | kChunkBaseTable | kChunkTable;
inline constexpr uint32_t kJCacheTableChunkMask = kChunkBase | kChunkBaseTable | kChunkJCacheTable;
inline constexpr uint32_t kRowChunkMask = kChunkBase | kChunkBaseRow | kChunkRow;
inline constexpr uint32_t kJCacheRowChunkMask = kChunkBase | kChunkBaseRow | kChunkJCacheRow;
inline constexpr uint32_t kIteratorChunkMask = kChunkBase | kChunkBaseIterator | kChunkIterator;
inline constexpr uint32_t kJCacheIteratorChunkMask = kChunkBase | kChunkBaseIterator | kChunkJCacheIterator;
inline constexpr uint32_t kScenarioChunkMask = kChunkBase | kChunkScenario;

// "(" + the names of the set bits 0 to 12 in rising order, joined by " | ",
// + ")"; higher bits are ignored: 0x401 gives "(Base | Store)", 0 "()".
std::string maskToString(uint32_t mask);

class BaseZizuzuRizirChunk {
 public:
  explicit BaseZizuzuRizirChunk(uint32_t mask) : mask_(mask) {}
  virtual ~BaseZizuzuRizirChunk() = default;

  uint32_t getMask() const { return mask_; }

 private:
  uint32_t mask_;
};

// The interfaces that the ROZ methods dispatch through; both the in-memory
// and the distributed chunk classes implement them. Their operations come
// with the concrete chunk classes.
class BaseTableChunk : public BaseZizuzuRizirChunk {
 public:
  using BaseZizuzuRizirChunk::BaseZizuzuRizirChunk;
};

class BaseIteratorChunk : public BaseZizuzuRizirChunk {
 public:
  using BaseZizuzuRizirChunk::BaseZizuzuRizirChunk;
};

class BaseRowChunk : public BaseZizuzuRizirChunk {
 public:
  using BaseZizuzuRizirChunk::BaseZizuzuRizirChunk;
};

}  // namespace com::veloq::storage_plugin

#endif
