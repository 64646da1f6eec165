// PersistentBridge<Derived, Base>: what every bridge of an engine with the
// persistence store adds to its input or output base: one row in its
// class's table (BridgeTables.h; key "+objId" = rowKey), a snapshot
// callback, and the persisted destruction protocol, so that Java never
// learns of a bridge or of its pending destruction before the store holds it:
//
//   Java asks to destroy -> destroyOrQueue marks deletePending, rewrites the row
//   next snapshot        -> deletePersisted
//   after its commit     -> (output: once disconnected and drained) destroyNotified,
//                           Java told onDestroy...BridgePending
//   Java confirms        -> the manager drops the bridge; the destructor removes the row
//
// A bridge destroyed without destroyNotified (engine shutdown) keeps its row.
//
// Row keys are the low 32 bits of the name's hash; a new bridge whose key
// another bridge of its table holds takes the next free key (a recovered
// bridge keeps its stored key), so two bridges never share a row.
//
// Derived supplies: static constexpr const char* kTableName, for output
// bridges bool drained() (no batch with Java, nothing queued), and calls
// registerSnapshots(*this) in the body of each of its constructors.
//
// Thread safety: the callback's mutex "PB::Callback" orders snapshot,
// postCommit and the bridge's destruction (which clears the callback's
// bridge pointer); the key registry has a mutex of its own.
#ifndef VQENGINE_JAVA_PERSISTENTBRIDGE_H
#define VQENGINE_JAVA_PERSISTENTBRIDGE_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "java/bridges/ZavuvivivuInputBridge.h"
#include "java/bridges/ZavuvivivuOutputBridge.h"
#include "persistence/PersistenceSnapshotCallback.h"
#include "runtime/IndependentObjectHeader.h"
#include "runtime/Table.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu::jtransport {

// A bridge row as read back from its table.
struct RecoveredBridgeRow {
  uint32_t key;
  std::string name;
  std::string configuration;
  static_type_t kind;
  uint64_t messageSequenceNo;
  bool deletePending;
};

namespace details {
using BridgeTable = persistence::Table<persistence::IndependentObjectHeader>;
// Opens (creating when missing) the bridge table called name.
std::shared_ptr<BridgeTable> openBridgeTable(const char* name);
// Queues the row of a bridge under key for the next snapshot.
void writeBridgeRow(BridgeTable& table, uint32_t key, const ZavuvivivuBridge& bridge);
void removeBridgeRow(BridgeTable& table, uint32_t key);
// Every row of the table: a recovery step "PersistentBridge" of the row
// count, each row counted as recovered; a row without its texts fails.
std::vector<RecoveredBridgeRow> readBridgeRows(BridgeTable& table);
void registerCallback(const std::shared_ptr<PersistenceSnapshotCallback>& callback);
void unregisterCallback(const std::shared_ptr<PersistenceSnapshotCallback>& callback);
// Announces an input or output bridge's pending destruction on the persistence thread.
void announceDestroy(ZavuvivivuInputBridge& bridge);
void announceDestroy(ZavuvivivuOutputBridge& bridge);
}  // namespace details

template <typename Derived, typename Base>
class PersistentBridge : public Base {
 public:
  using Pending = std::vector<Base*>;

  class Callback : public PersistenceSnapshotCallback {
   public:
    explicit Callback(Derived* bridge) : bridge_(bridge) {}
    // A scheduled destruction is captured by this snapshot.
    void snapshot() override {
      AutoMutex held(&mutex_);
      if (bridge_ != nullptr && bridge_->hasFlag(ZavuvivivuBridge::deletePending) &&
          !bridge_->hasFlag(ZavuvivivuBridge::deletePersisted)) {
        bridge_->setFlag(ZavuvivivuBridge::deletePersisted);
      }
    }
    // Announces a committed pending destruction once the bridge was
    // announced (and, for output, once disconnected and drained).
    void postCommit() override {
      Derived* bridge;
      {
        AutoMutex held(&mutex_);
        bridge = bridge_;
        if (bridge == nullptr || bridge->hasFlag(ZavuvivivuBridge::creationPending) ||
            !bridge->hasFlag(ZavuvivivuBridge::deletePersisted)) {
          return;
        }
        if constexpr (std::is_same_v<Base, ZavuvivivuOutputBridge>) {
          bridge->disconnect();
          if (!bridge->drained()) return;
        }
        if (bridge->hasFlag(ZavuvivivuBridge::destroyNotified)) return;
        bridge->setFlag(ZavuvivivuBridge::destroyNotified);
      }
      details::announceDestroy(*bridge);
    }
    // The stop's last snapshot is taken: an output bridge's queue takes
    // nothing more, since no snapshot would hold it.
    void lastSnapshotTaken() override {
      if constexpr (std::is_same_v<Base, ZavuvivivuOutputBridge>) {
        AutoMutex held(&mutex_);
        if (bridge_ != nullptr) bridge_->queue().seal();
      }
    }
    void detach() {
      AutoMutex held(&mutex_);
      bridge_ = nullptr;
    }

   private:
    Derived* bridge_;
    Mutex mutex_{"PB::Callback"};
  };

  PersistentBridge(const PersistentBridge&) = delete;
  PersistentBridge& operator=(const PersistentBridge&) = delete;

  // Persistent bridges are announced after the next committed snapshot.
  void activateOrQueue(Pending& pending) override { pending.push_back(this); }
  void destroyOrQueue() override {
    this->setFlag(ZavuvivivuBridge::deletePending);
    updateRow();
  }

  void updateRow() { details::writeBridgeRow(*table(), rowKey, *this); }
  uint32_t getRowKey() const { return rowKey; }

  // The class's table, opened on first use and kept for the process.
  static const std::shared_ptr<details::BridgeTable>& table() {
    if (!bridgeTable) bridgeTable = details::openBridgeTable(Derived::kTableName);
    return bridgeTable;
  }
  // The bridges of the class's table, rebuilt and appended to out.
  template <typename Into>
  static void recoverAll(std::vector<Into*>& out) {
    for (const RecoveredBridgeRow& row : details::readBridgeRows(*table())) {
      reserveKey(row.key);
      out.push_back(new Derived(row));
    }
  }
  // Forgets the table and the keys in use (a new engine life).
  static void resetTable() {
    bridgeTable.reset();
    AutoMutex held(&keysMutex);
    keysInUse.clear();
  }

 protected:
  // A new bridge's row is queued at once; its snapshot callback waits for
  // the derived part (registerSnapshots).
  PersistentBridge(const std::string& name, const std::string& configuration, static_type_t kind)
      : Base(name, configuration, kind), rowKey(takeFreeKey(static_cast<uint32_t>(this->getIds().logicalId))) {
    updateRow();
  }
  explicit PersistentBridge(const RecoveredBridgeRow& row)
      : Base(row.name, row.configuration, row.kind, row.messageSequenceNo, row.deletePending), rowKey(row.key) {}
  ~PersistentBridge() override {
    if (callback) {
      callback->detach();
      details::unregisterCallback(callback);
    }
    if (this->hasFlag(ZavuvivivuBridge::destroyNotified) && bridgeTable) {
      details::removeBridgeRow(*bridgeTable, rowKey);
      AutoMutex held(&keysMutex);
      keysInUse.erase(rowKey);
    }
  }

  // Registers the bridge's snapshot callback, which reaches the derived
  // part: called from the body of the derived constructor, once that part
  // is built (while the base's constructor runs it does not exist yet). A
  // bridge whose construction fails before then never had a callback.
  void registerSnapshots(Derived& self) {
    callback = std::make_shared<Callback>(&self);
    details::registerCallback(callback);
  }

  const uint32_t rowKey;
  std::shared_ptr<Callback> callback;  // null until registerSnapshots

 private:
  static uint32_t takeFreeKey(uint32_t wanted) {
    AutoMutex held(&keysMutex);
    while (!keysInUse.insert(wanted).second) ++wanted;
    return wanted;
  }
  static void reserveKey(uint32_t key) {
    AutoMutex held(&keysMutex);
    keysInUse.insert(key);
  }

  static inline std::shared_ptr<details::BridgeTable> bridgeTable;
  static inline Mutex keysMutex{"PersistentBridge::keysMutex"};
  // The keys of the table's rows, live or kept for a bridge not yet destroyed.
  static inline std::set<uint32_t> keysInUse;
};

// Forgets the four classes' tables and row keys (a new engine life).
void resetPersistentBridgeTables();
// The persistent bridges of one direction (best-effort table, then reliable), appended to out.
void recoverPersistentBridges(std::vector<ZavuvivivuInputBridge*>& out);
void recoverPersistentBridges(std::vector<ZavuvivivuOutputBridge*>& out);

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
