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
// Thread safety: the bits are fixed at construction. A chunk has no lock of
// its own: it is used by the context holding its value (and by the
// engine's persistence snapshot); what it reaches carries the locks.
#ifndef PLUGINS_EPL_TABLES_BASEZIZUZURIZIRCHUNK_H
#define PLUGINS_EPL_TABLES_BASEZIZUZURIZIRCHUNK_H

#include <cstdint>
#include <string>

#include "connectivity/data_t.h"
#include "connectivity/list_t.h"

namespace com::veloq::storage_plugin {

class Schema;
using Data = com::tarnwell::connectivity10_11_1::data_t;
using List = com::tarnwell::connectivity10_11_1::list_t;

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
// and the distributed chunk classes implement them, so one ROZ method
// serves both. Chunk values in results are data_t values holding a newly
// wrapped chunk (see MemStorePersistentChunk.h).
class BaseTableChunk : public BaseZizuzuRizirChunk {
 public:
  using BaseZizuzuRizirChunk::BaseZizuzuRizirChunk;

  virtual Data addRow(const char* key) = 0;
  virtual Data getRow(const char* key) = 0;
  virtual void remove(const char* key) = 0;
  virtual void clear() = 0;
  virtual bool hasKey(const char* key) = 0;
  virtual int64_t size() = 0;
  virtual Data begin() = 0;
  virtual int64_t persist(double timestamp) = 0;
  virtual int64_t enqueueColumn(const char* fieldName) = 0;
  virtual std::string getTableName() = 0;
  virtual std::string getStoreName() = 0;
  virtual void subscribeRowChanged(int64_t subscriber) = 0;
  virtual void unsubscribe(int64_t subscriber) = 0;
  virtual int64_t getFieldIndex(const char* fieldName) = 0;
};

class BaseRowChunk : public BaseZizuzuRizirChunk {
 public:
  using BaseZizuzuRizirChunk::BaseZizuzuRizirChunk;

  virtual void update() = 0;
  virtual void copy(const Data& other) = 0;
  virtual void remove() = 0;
  virtual void commit(double timestamp) = 0;
  virtual bool tryCommit(double timestamp) = 0;
  virtual bool tryCommitOrUpdate(double timestamp) = 0;
  virtual void forceCommit(double timestamp) = 0;
  virtual std::string getKey() = 0;
  virtual bool inTable() = 0;
  virtual std::string getTableName() = 0;
  virtual std::string getStoreName() = 0;
  virtual std::string getFieldType(const char* fieldName) = 0;
  virtual void validateSchema(const List& names, const List& types) = 0;
  virtual List getKeys() = 0;
  virtual bool isDistributed() = 0;
  virtual Data getBoolean(const char* fieldName) = 0;
  virtual Data getInteger(const char* fieldName) = 0;
  virtual Data getFloat(const char* fieldName) = 0;
  virtual Data getString(const char* fieldName) = 0;
  virtual Data getDecimal(const char* fieldName) = 0;
  virtual void setBoolean(const char* fieldName, const Data& value) = 0;
  virtual void setEmpty(const char* fieldName, const Data& value) = 0;
  virtual void setInteger(const char* fieldName, const Data& value) = 0;
  virtual void setFloat(const char* fieldName, const Data& value) = 0;
  virtual void setString(const char* fieldName, const Data& value) = 0;
  virtual void setDecimal(const char* fieldName, const Data& value) = 0;

  // Checks that names and types (lists of strings of one length) describe
  // schema's fields: each name exactly as the schema spells it, with its
  // exact ROZ type name. Names are matched by name, not position, so a
  // reordered list passes. Throws std::runtime_error on the first
  // mismatch: "Number of names and types differ", "Number of fields
  // differ", "Field name '<n>' not found in Schema", "Field type mismatch
  // for field '<n>' expected <type> got <given>".
  static void validateSchemaImpl(const List& names, const List& types, const Schema& schema);
};

class BaseIteratorChunk : public BaseZizuzuRizirChunk {
 public:
  using BaseZizuzuRizirChunk::BaseZizuzuRizirChunk;

  virtual bool done() = 0;
  virtual std::string getKey() = 0;
  virtual Data getRow() = 0;
  virtual void step() = 0;
  // Fills keys from index start on while both the list and the walk last;
  // answers the first index not filled.
  virtual int64_t appendKeysImpl(List& keys, int64_t start) = 0;
  virtual List getKeys(int64_t count) = 0;
};

}  // namespace com::veloq::storage_plugin

#endif
