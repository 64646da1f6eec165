// epl_zavuvivivu: the engine handle of a C++ ROZ plug-in (part of the header
// library epl_plugin.h). A plug-in reaches the engine only through it: every
// operation forwards to one vq_ host function of libvqclient
// (connectivity/vq_plugin.h), which reaches the engine's host object of the
// plug-in; where the engine calls the plug-in back (thread ends, queue
// flushes, persistence snapshots, chunk ids, table rows) the handle
// registers the adaptors below, which keep every exception from crossing
// back into the engine.
//
//   EPLPlugin<MyPlugin>::zavuvivivu.sendEventTo("Tick(1)", contextId);
//   zavuvivivu.registerQueueFlushHandler(new MyFlushHandler());  // the engine owns it
//
// Handle classes: ZavuvivivuInterface (events, context ids, blocking,
// thread-ended handlers, the engine's services), PrivateZavuvivivuInterface
// (the build check), PersistentZavuvivivuInterface (flush handler,
// persistence callbacks, chunk bookkeeping, tables). Their only state is
// the host pointer; they are copied freely. Every operation whose host
// function answers false throws std::runtime_error with the operation's
// text ("Failed to ...").
//
// Thread safety: the handle is immutable once set and may be used from any
// thread; the engine does its own locking.
#ifndef EPLPLUGIN_EPL_ZAVUVIVIVU_H
#define EPLPLUGIN_EPL_ZAVUVIVIVU_H

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "connectivity/custom_t.h"
#include "connectivity/data_t.h"
#include "connectivity/list_t.h"
#include "connectivity/map_t.h"
#include "connectivity/trw_log.h"
#include "connectivity/vq_plugin.h"
#include "eplplugin/ZavuvivivuServices.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuInterface;
}

namespace com::veloq::epl10_11_1 {

using com::tarnwell::connectivity10_11_1::custom_t;
using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::list_t;
using com::tarnwell::connectivity10_11_1::map_t;

namespace detail {

// Throws text when the host function answered false.
inline void require(bool answered, const char* text) {
  if (!answered) throw std::runtime_error(text);
}

// One ERROR line on "EPLPlugin" for an exception caught in an adaptor:
// prefix + ": %s" with a standard exception's text, else the unknown form.
inline void logCaught(std::exception_ptr caught, const char* prefix, const char* unknown) {
  try {
    std::rethrow_exception(caught);
  } catch (const std::exception& e) {
    trw_log_at("EPLPlugin", TRW_LOG_ERROR, "%s: %s", prefix, e.what());
  } catch (...) {
    trw_log_at("EPLPlugin", TRW_LOG_ERROR, "%s", unknown);
  }
}

}  // namespace detail

// A plug-in's handler of ending engine threads; the engine owns it once
// registered and deletes it when the plug-in unloads.
class ThreadEndedHandler {
 public:
  virtual ~ThreadEndedHandler() {}
  // Runs on the engine thread that ends.
  virtual void threadEnded() = 0;
};

// A plug-in's handler of queue flushes; the engine owns it once registered.
class QueueFlushHandler {
 public:
  virtual ~QueueFlushHandler() {}
  // Returns once the plug-in's own queues have drained; nothing by default.
  virtual void flushAllQueues() {}
  // The engine's flush with its options; by default flushAllQueues().
  virtual void flushSomeQueues(const map_t& /*options*/) { flushAllQueues(); }
};

// A plug-in's persistence callbacks: CB the derived class, T the plug-in's
// chunk base class. The engine owns them once registered.
template <typename CB, typename T>
class PersistentCallbacks {
 public:
  virtual ~PersistentCallbacks() {}
  // The persistent id of the chunk that chunk holds.
  virtual uint64_t getChunkObjectID(const custom_t<T>& chunk) const = 0;
  // Writes the chunks created or changed since the last call and forgets
  // the ids of those deleted since.
  virtual void persistState(T** changedFirst, T** changedLast, uint64_t* deletedFirst, uint64_t* deletedLast) = 0;
};

class ZavuvivivuInterface {
 public:
  explicit ZavuvivivuInterface(void* host = nullptr) : host_(host) {}

  // The engine's host object of the plug-in.
  void* getHost() const { return host_; }
  void setHost(void* host) { host_ = host; }

  // Queues the event text on the context contextId. std::runtime_error
  // "Failed to send event to context" when there is no such context or the
  // text is no event (the engine logs why); a null text throws the data
  // model's null-text error without reaching the engine.
  void sendEventTo(const char* event, unsigned long contextId) const {
    data_t text(event);
    detail::require(vq_send_data_ctx(host_, "", text.release(), contextId), "Failed to send event to context");
  }
  // The id of the context whose thread calls; 0 elsewhere.
  uint64_t getContextId() const { return vq_get_contextid(host_); }
  // The running plug-in method may block from now on.
  void pluginMethodBlocking() const { vq_plugin_method_blocking(host_); }
  // The engine object itself, for code compiled with the engine's own
  // headers; a plug-in asks getServices instead.
  com::veloq::zavuvivivu::ZavuvivivuInterface* getZavuvivivuInternal() const {
    return static_cast<com::veloq::zavuvivivu::ZavuvivivuInterface*>(vq_get_zavuvivivu_internal(host_));
  }
  // The engine's services (ZavuvivivuServices.h); null from a host without
  // an engine.
  ZavuvivivuServices* getServices() const {
    return static_cast<ZavuvivivuServices*>(vq_get_zavuvivivu_services(host_));
  }

  // Registers handler (the engine owns it from here, also when it refuses a
  // second one: it is then deleted at once). std::runtime_error "Failed to
  // register ThreadEndedHandler" when refused.
  void registerThreadEndedHandler(ThreadEndedHandler* handler) const {
    detail::require(
        vq_register_plugin_threadhandler(host_, handler, &callThreadEndedHandler, &deleteThreadEndedHandler),
        "Failed to register ThreadEndedHandler");
  }

  // The adaptors the engine calls.
  static bool callThreadEndedHandler(void* handler) {
    try {
      static_cast<ThreadEndedHandler*>(handler)->threadEnded();
      return true;
    } catch (...) {
      detail::logCaught(std::current_exception(), "Caught exception in ROZ plugin thread-ended handler",
                        "Caught unknown exception in ROZ plugin thread-ended handler");
      return false;
    }
  }
  static void deleteThreadEndedHandler(void* handler) { delete static_cast<ThreadEndedHandler*>(handler); }

 protected:
  void* host_;
};

class PrivateZavuvivivuInterface : public ZavuvivivuInterface {
 public:
  using ZavuvivivuInterface::ZavuvivivuInterface;

  // Returns when the engine is the build whose full version text expected
  // names; otherwise std::runtime_error "Incorrect zavuvivivu version,
  // expecting <expected> but actually <engine's>".
  void checkZavuvivivuVersion(const char* expected) const {
    if (const char* actual = vq_check_zavuvivivu_version(host_, expected))
      throw std::runtime_error(std::string("Incorrect zavuvivivu version, expecting ") +
                               (expected == nullptr ? "" : expected) + " but actually " + actual);
  }
};

class PersistentZavuvivivuInterface : public PrivateZavuvivivuInterface {
 public:
  using PrivateZavuvivivuInterface::PrivateZavuvivivuInterface;

  // A persistence table of the engine: rows of values by id.
  class PersistentTable {
   public:
    PersistentTable(void* host, void* table) : host_(host), table_(table) {}

    // Writes row rowId (one value per column; the list passes to the
    // engine whatever the outcome). "Failed to update row".
    void updateRow(uint64_t rowId, list_t&& values) const {
      detail::require(vq_persistence_updaterow(host_, table_, rowId, values.release()), "Failed to update row");
    }
    // "Failed to remove row".
    void removeRow(uint64_t rowId) const {
      detail::require(vq_persistence_removerow(host_, table_, rowId), "Failed to remove row");
    }
    // Calls visitor(rowId, row) for every stored row, at once; the row is
    // lent for the call. A visitor's exception ends that row's call only.
    // "Failed to visit rows" when the engine fails.
    template <typename V>
    void visitAllRows(V& visitor) const;

    void* getTable() const { return table_; }

   private:
    void* host_;
    void* table_;
  };

  // --- registrations: the engine owns the object from here ---
  // "Failed to register QueueFlushHandler" when refused (a second one is
  // deleted at once; the first stays).
  void registerQueueFlushHandler(QueueFlushHandler* handler) const {
    detail::require(vq_register_plugin_flushhandler(host_, handler, &callQueueFlushHandler, &deleteQueueFlushHandler),
                    "Failed to register QueueFlushHandler");
  }
  // "Failed to register PersistentCallbacks" when refused.
  template <typename CB, typename T>
  void registerPersistentCallbacks(PersistentCallbacks<CB, T>* callbacks) const {
    detail::require(vq_register_plugin_persistentcallbacks(host_, callbacks, &callPersistState<CB, T>,
                                                           &callGetChunkID<CB, T>, &deletePersistentCallbacks<CB, T>),
                    "Failed to register PersistentCallbacks");
  }

  // --- the engine's persistence ---
  bool isPersistentZavuvivivu() const { return vq_persistence_ispersistentzavuvivivu(host_); }
  // Only on a monitor instance's thread.
  bool isPersistentMonitor() const { return vq_persistence_ispersistentmonitor(host_); }
  uint64_t getUniqueID() const { return vq_persistence_getunique(host_); }
  template <typename T>
  void chunkCreated(T* chunk, uint64_t id) const {
    detail::require(vq_persistence_chunk_created(host_, id, chunk), "Failed to mark chunk created");
  }
  template <typename T>
  void chunkDirty(T* chunk) const {
    detail::require(vq_persistence_chunk_dirty(host_, chunk), "Failed to mark chunk dirty");
  }
  template <typename T>
  void chunkDeleted(T* chunk, uint64_t id) const {
    detail::require(vq_persistence_chunk_deleted(host_, id, chunk), "Failed to mark chunk deleted");
  }
  // holder moves to the engine, which keeps it while it recovers; when the
  // engine refuses it, it is the caller's again.
  template <typename T>
  void chunkRecovered(uint64_t id, custom_t<T>&& holder) const {
    const trw_underlying_custom_t raw = holder.release();
    if (!vq_persistence_chunk_recovered(host_, id, raw)) {
      holder = custom_t<T>(raw);
      throw std::runtime_error("Failed to mark chunk created");
    }
  }
  // Opens (creating when needed) the table name with columns of the given
  // names and type names ("String", "Float", "Integer", "Boolean",
  // "Decimal"); both lists pass to the engine. "Failed to open table".
  PersistentTable openTable(const char* name, list_t&& columnNames, list_t&& columnTypes) const {
    void* table = nullptr;
    detail::require(vq_persistence_opentable(host_, name, columnNames.release(), columnTypes.release(), &table),
                    "Failed to open table");
    return PersistentTable(host_, table);
  }

  // --- the adaptors the engine calls ---
  static bool callQueueFlushHandler(void* handler, trw_underlying_map_t options) {
    map_t owned(options);  // freed on every path
    try {
      static_cast<QueueFlushHandler*>(handler)->flushSomeQueues(owned);
      return true;
    } catch (...) {
      detail::logCaught(std::current_exception(), "Caught exception in ROZ plugin flush-queue handler",
                        "Caught unknown exception in ROZ plugin flush-queue handler");
      return false;
    }
  }
  static void deleteQueueFlushHandler(void* handler) { delete static_cast<QueueFlushHandler*>(handler); }

  template <typename CB, typename T>
  static bool callPersistState(void* callbacks, void** changedFirst, void** changedLast, uint64_t* deletedFirst,
                               uint64_t* deletedLast) {
    try {
      static_cast<PersistentCallbacks<CB, T>*>(callbacks)->persistState(
          reinterpret_cast<T**>(changedFirst), reinterpret_cast<T**>(changedLast), deletedFirst, deletedLast);
      return true;
    } catch (...) {
      detail::logCaught(std::current_exception(), "Caught exception in ROZ plugin persistState",
                        "Caught unknown exception in ROZ plugin persistState");
      return false;
    }
  }
  template <typename CB, typename T>
  static bool callGetChunkID(void* callbacks, trw_underlying_custom_t holder, uint64_t* id) {
    try {
      // A view: the holder stays the engine's.
      const custom_t<T>& chunk = reinterpret_cast<const custom_t<T>&>(holder);
      *id = static_cast<const PersistentCallbacks<CB, T>*>(callbacks)->getChunkObjectID(chunk);
      return true;
    } catch (...) {
      return false;
    }
  }
  template <typename CB, typename T>
  static void deletePersistentCallbacks(void* callbacks) {
    delete static_cast<PersistentCallbacks<CB, T>*>(callbacks);
  }
};

namespace detail {

// The row visitor the engine calls: visitor(rowId, row) with a view of the
// lent row; false when the visitor throws or answers false.
template <typename V>
bool applyRowVisitor(const void* visitor, uint64_t rowId, trw_underlying_vector_t values) {
  list_t row(values);
  bool answer = false;
  try {
    answer = (*static_cast<V*>(const_cast<void*>(visitor)))(rowId, static_cast<const list_t&>(row));
  } catch (...) {
    answer = false;
  }
  row.release();  // the engine keeps the row
  return answer;
}

}  // namespace detail

template <typename V>
void PersistentZavuvivivuInterface::PersistentTable::visitAllRows(V& visitor) const {
  detail::require(vq_persistence_visitallrows(host_, table_, &visitor, &detail::applyRowVisitor<V>),
                  "Failed to visit rows");
}

// The base of a plug-in's persistent chunk objects.
class BasePersistentChunk {
 public:
  virtual ~BasePersistentChunk() {}
  virtual uint64_t getObjectID() const = 0;
};

// A persistent chunk of the plug-in's chunk base class T (which derives
// from PersistentChunk<T>): its id, and its life reported to the engine.
// A new chunk takes a fresh id and is reported created; a recovered one
// keeps its id and is handed to the engine in a holder of its own;
// destruction reports it deleted. The refusals "Failed to mark chunk
// created" throw; a refused deletion is logged at ERROR on "EPLPlugin"
// with the id, since it cannot leave a destructor.
template <typename T>
class PersistentChunk : public BasePersistentChunk {
 public:
  explicit PersistentChunk(const PersistentZavuvivivuInterface& zavuvivivu)
      : id_(zavuvivivu.getUniqueID()), zavuvivivu_(zavuvivivu) {
    zavuvivivu_.chunkCreated(self(), id_);
  }
  PersistentChunk(const PersistentZavuvivivuInterface& zavuvivivu, uint64_t recoveredId)
      : id_(recoveredId), zavuvivivu_(zavuvivivu) {
    // The holder deletes and copies the object as custom_t<T> does.
    custom_t<T> holder(self());
    try {
      zavuvivivu_.chunkRecovered(id_, std::move(holder));
    } catch (...) {
      // Refused: the holder goes without the object, whose construction
      // fails with this exception.
      trw_underlying_custom_t raw = holder.release();
      raw.holder->object = nullptr;
      trw_free_custom(raw);
      throw;
    }
  }
  ~PersistentChunk() override {
    if (!vq_persistence_chunk_deleted(zavuvivivu_.getHost(), id_, self()))
      trw_log_at("EPLPlugin", TRW_LOG_ERROR, "Failed to mark chunk deleted (object id %llu)",
                 static_cast<unsigned long long>(id_));
  }
  PersistentChunk(const PersistentChunk&) = delete;
  PersistentChunk& operator=(const PersistentChunk&) = delete;

  uint64_t getObjectID() const override { return id_; }
  const PersistentZavuvivivuInterface& getZavuvivivu() const { return zavuvivivu_; }

 private:
  // The chunk as T, the address the engine keeps and hands back. Used while
  // T is not yet (or no longer) alive, where only the address is taken:
  // the dynamic-type check does not apply.
  __attribute__((no_sanitize("vptr"))) T* self() { return static_cast<T*>(this); }

  uint64_t id_;
  PersistentZavuvivivuInterface zavuvivivu_;
};

}  // namespace com::veloq::epl10_11_1

#endif
