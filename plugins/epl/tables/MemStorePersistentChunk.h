// MemStorePersistentChunk<T>: the persistence side of the table plug-in's
// chunk classes T (store, table, row and iterator chunks), and the hooks
// through which a chunk value owns and copies its chunk.
//
// A chunk made while the calling monitor is persistent is reported to the
// engine: its creation (with a fresh object id), its first change after
// each snapshot, and its deletion. At each snapshot the engine asks every
// changed one to write its row (persist) into the plug-in's table of its
// class, keyed by the object id; at recovery the chunk is rebuilt from that
// row with the same id and handed back to the engine. A chunk of any other
// monitor is never reported: it stays dirty for life, so marking it changed
// costs one test.
//
// The concrete class calls, in its constructors' bodies once its whole
// object exists, reportCreated (new and copy) or reportRecovered
// (recovery); on a refusal they throw "Failed to mark chunk created" and
// the object is discarded (a creation that was accepted is then reported
// deleted). Operations that change what the row records call
// markChanged ("Failed to mark chunk dirty"); persist writes through
// writeRow ("Failed to update row"). A refused deletion report cannot
// leave the destructor: it is logged at ERROR with the object id.
//
// memstore_deleter<T> and memstore_copier<T> are the custom holder's
// hooks; both take the chunk's BaseZizuzuRizirChunk part and accept null.
// The copier cannot report a failure to the data model: it logs it at
// ERROR on the plug-in's logger and answers null, leaving a holder
// without object, which every cast refuses ("Usage of uninitialised
// chunk").
//
// Thread safety: as the chunk's (see BaseZizuzuRizirChunk.h); the flags
// are plain.
#ifndef PLUGINS_EPL_TABLES_MEMSTOREPERSISTENTCHUNK_H
#define PLUGINS_EPL_TABLES_MEMSTOREPERSISTENTCHUNK_H

#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "BaseZizuzuRizirChunk.h"
#include "ZavuvivivuTables.h"
#include "connectivity/custom_t.h"
#include "eplplugin/epl_zavuvivivu.h"

namespace com::veloq::storage_plugin {

class RecordVaultPlugin;

using HostInterface = com::veloq::epl10_11_1::PersistentZavuvivivuInterface;

class BaseMemStorePersistenChunk {
 public:
  virtual ~BaseMemStorePersistenChunk() = default;
  // Writes the chunk's row into plugin's table of its class.
  virtual void persist(const RecordVaultPlugin& plugin) const = 0;
  virtual uint64_t getObjectID() const = 0;
  // Made by a persistent monitor or rebuilt from the engine's persistence:
  // only such chunks write their rows.
  virtual bool isPersistent() const = 0;
};

// ERROR lines on the plug-in's logger, for failures no caller can receive.
void logChunkCopyFailure(const char* what);
void logChunkDeletionFailure(uint64_t objectId);

template <typename T>
void memstore_deleter(void* chunk) {
  if (chunk == nullptr) return;
  delete static_cast<T*>(static_cast<BaseZizuzuRizirChunk*>(chunk));
}

template <typename T>
void* memstore_copier(void* chunk) {
  if (chunk == nullptr) return nullptr;
  try {
    T* copy = new T(*static_cast<const T*>(static_cast<const BaseZizuzuRizirChunk*>(chunk)));
    return static_cast<BaseZizuzuRizirChunk*>(copy);
  } catch (const std::exception& e) {
    logChunkCopyFailure(e.what());
  } catch (...) {
    logChunkCopyFailure("Unknown exception");
  }
  return nullptr;
}

// A new custom holder owning chunk, with T's hooks.
template <typename T>
trw_underlying_custom_t allocateChunk(std::unique_ptr<T> chunk) {
  trw_underlying_custom_t holder =
      trw_allocate_custom(static_cast<BaseZizuzuRizirChunk*>(chunk.get()), &memstore_deleter<T>, &memstore_copier<T>);
  chunk.release();
  return holder;
}

// The chunk as a ROZ chunk value.
template <typename T>
Data wrapChunk(std::unique_ptr<T> chunk) {
  return Data(com::tarnwell::connectivity10_11_1::custom_t<BaseZizuzuRizirChunk>(allocateChunk(std::move(chunk))));
}

template <typename T>
class MemStorePersistentChunk : public BaseMemStorePersistenChunk {
 public:
  uint64_t getObjectID() const override { return objectId_; }
  bool isPersistent() const override { return persistent_; }
  bool isDirty() const { return dirty_; }

 protected:
  // New: persistent when the calling monitor is; a fresh object id.
  explicit MemStorePersistentChunk(const HostInterface& host)
      : persistent_(host.isPersistentMonitor()), host_(host), objectId_(host.getUniqueID()) {}
  // Recovered: persistent, with its stored id.
  MemStorePersistentChunk(const HostInterface& host, uint64_t objectId)
      : persistent_(true), host_(host), objectId_(objectId) {}
  // Copy: the source's persistence, a fresh object id, not yet reported.
  MemStorePersistentChunk(const MemStorePersistentChunk& other)
      : BaseMemStorePersistenChunk(other),
        persistent_(other.persistent_),
        host_(other.host_),
        objectId_(other.host_.getUniqueID()) {}
  MemStorePersistentChunk& operator=(const MemStorePersistentChunk&) = delete;

  ~MemStorePersistentChunk() override {
    if (reported_ == nullptr) return;
    if (!vq_persistence_chunk_deleted(host_.getHost(), objectId_, reported_)) logChunkDeletionFailure(objectId_);
  }

  // The class mask plus Persistent when this chunk is persistent.
  static uint32_t maskFor(uint32_t classMask, bool persistent) {
    return classMask | (persistent ? static_cast<uint32_t>(kChunkPersistent) : 0u);
  }

  void reportCreated(BaseZizuzuRizirChunk* self) {
    if (!persistent_) return;
    if (!vq_persistence_chunk_created(host_.getHost(), objectId_, self))
      throw std::runtime_error("Failed to mark chunk created");
    reported_ = self;
  }

  // Hands self, wrapped, to the engine, which owns it from here.
  void reportRecovered(T* self) {
    trw_underlying_custom_t holder =
        trw_allocate_custom(static_cast<BaseZizuzuRizirChunk*>(self), &memstore_deleter<T>, &memstore_copier<T>);
    if (!vq_persistence_chunk_recovered(host_.getHost(), objectId_, holder)) {
      // The holder is ours again; the object's construction fails instead.
      holder.holder->object = nullptr;
      trw_free_custom(holder);
      throw std::runtime_error("Failed to mark chunk created");
    }
    reported_ = self;
  }

  void markChanged(BaseZizuzuRizirChunk* self) {
    if (dirty_) return;
    if (!vq_persistence_chunk_dirty(host_.getHost(), self)) throw std::runtime_error("Failed to mark chunk dirty");
    dirty_ = true;
  }

  void writeRow(const ZavuvivivuTables::PersistentTable& table, List&& row) const {
    table.updateRow(objectId_, std::move(row));
    dirty_ = false;
  }

  const HostInterface& host() const { return host_; }

 private:
  bool persistent_;
  mutable bool dirty_ = true;
  HostInterface host_;
  uint64_t objectId_;
  // The address the engine was given, once it accepted the chunk.
  BaseZizuzuRizirChunk* reported_ = nullptr;
};

}  // namespace com::veloq::storage_plugin

#endif
