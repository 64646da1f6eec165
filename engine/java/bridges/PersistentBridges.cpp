// The persistent bridges: their rows, destruction announcements, the output
// bridges' queue operations, recovery and the bridge factory.
#include <stdexcept>

#include "java/bridges/BridgeTables.h"
#include "java/bridges/JZavuvivivuTransport.h"
#include "java/bridges/NonPersistentZavuvivivuInputBridge.h"
#include "java/bridges/NonPersistentZavuvivivuOutputBridge.h"
#include "java/bridges/PersistentZavuvivivuInputBridge.h"
#include "java/bridges/PersistentZavuvivivuOutputBridge.h"
#include "javalink/JAPI.h"
#include "logging/LoggingService.h"
#include "persistence/PersistInterface.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu::jtransport {

using logging::LoggingService;
using persistence::PersistInterface;

namespace details {

// Dereferences PersistInterface::singleton with no test, so the store has to exist before a table
// is opened.
std::shared_ptr<BridgeTable> openBridgeTable(const char* name) {
  return PersistInterface::singleton->openTable<persistence::IndependentObjectHeader>(bridgeSchema(name), {}, false);
}

// Builds a complete row from the bridge's present state and hands it to updateRow under key. Each
// of the five columns is set on every call, so a caller need not know which value changed.
void writeBridgeRow(BridgeTable& table, uint32_t key, const ZavuvivivuBridge& bridge) {
  persistence::TypedValuesImpl<8, 1> row(table.getSchema().userTypes());
  row.checkSize(kBridgeColumnCount);
  persistence::CellValue isStatic{};
  isStatic.b = bridge.isStatic();
  persistence::CellValue deletePending{};
  // Of the bridge's flags only deletePending is stored. destroyNotified, which the output bridge's
  // destructor tests, does not go into the row.
  deletePending.b = bridge.hasFlag(ZavuvivivuBridge::deletePending);
  // Name and configuration go in as C strings, so a text with an embedded NUL would end there in
  // the store.
  row.setValue(kBridgeUniqueId, persistence::STRING, persistence::cellOfText(bridge.getName().c_str()));
  row.setValue(kBridgeConfig, persistence::STRING, persistence::cellOfText(bridge.getConfiguration().c_str()));
  row.setValue(kBridgeIsStatic, persistence::BOOLEAN, isStatic);
  // The column is a signed 64-bit integer and RowCollector casts it back to uint64_t. A number of
  // 2^63 or more is negative in the table and comes back unchanged: 2^64-1 is stored as -1.
  row.setValue(kBridgeMessageSequenceNo, persistence::INTEGER,
               persistence::cellOf(static_cast<int64_t>(bridge.getMessageSequenceNo())));
  row.setValue(kBridgeIsDeletePending, persistence::BOOLEAN, deletePending);
  persistence::IndependentObjectHeader header(key);
  table.updateRow(header, std::move(row));
}

// The header built from key is enough to name the row; no cell values are needed.
void removeBridgeRow(BridgeTable& table, uint32_t key) {
  persistence::IndependentObjectHeader header(key);
  table.removeRow(header);
}

namespace {

// Collects the rows recoverObjects hands over.
struct RowCollector {
  // Borrowed from readBridgeRows, whose local vector outlives the collector.
  std::vector<RecoveredBridgeRow>& rows;
  void recover(const persistence::IndependentObjectHeader& header, const persistence::TypedValuesImpl<8, 1>& cells,
               const BridgeTable& table) {
    // Counted before the cells are checked, so an unreadable row advances the progress too.
    PersistInterface::singleton->advanceRecoveryProgress();
    // The size is tested first, which keeps the cell accesses after it in range for a short row. A
    // null text is refused while an empty one passes, and cells beyond kBridgeColumnCount are
    // ignored.
    if (cells.size() < kBridgeColumnCount || cells[kBridgeUniqueId].s == nullptr ||
        cells[kBridgeConfig].s == nullptr) {
      // readBridgeRows does not catch this, so one unreadable row ends the whole read and the rows
      // collected so far are dropped.
      throw std::runtime_error("Unreadable row " + std::to_string(header.objId) + " of table " +
                               table.getSchema().getName());
    }
    // The narrowing to 32 bits loses nothing for rows written by writeBridgeRow, whose key is a
    // uint32_t.
    rows.push_back({static_cast<uint32_t>(header.objId), cells[kBridgeUniqueId].s, cells[kBridgeConfig].s,
                    cells[kBridgeIsStatic].b ? 1u : 0u, static_cast<uint64_t>(cells[kBridgeMessageSequenceNo].i),
                    cells[kBridgeIsDeletePending].b});
  }
};

}  // namespace

// Works in two passes: all rows are loaded first because startRecoveryStep wants their number,
// then each goes through RowCollector, which advances the progress by one. An empty table gives a
// step of size 0 and an empty vector.
std::vector<RecoveredBridgeRow> readBridgeRows(BridgeTable& table) {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "PersistentBridge::recover()");
  std::vector<RecoveredBridgeRow> rows;
  const auto stored = table.readAllRows();
  PersistInterface::singleton->startRecoveryStep("PersistentBridge", stored.size());
  RowCollector collector{rows};
  for (const auto& row : stored) table.recoverRow(collector, row);
  return rows;
}

// With no engine object set, nothing is registered and the caller is not told.
void registerCallback(const std::shared_ptr<PersistenceSnapshotCallback>& callback) {
  if (JZavuvivivuTransport::zavuvivivu != nullptr) JZavuvivivuTransport::zavuvivivu->addPersistenceSnapshotCallback(callback);
}

// Makes the same null test as registerCallback, so it can also be called when there is no engine
// object.
void unregisterCallback(const std::shared_ptr<PersistenceSnapshotCallback>& callback) {
  if (JZavuvivivuTransport::zavuvivivu != nullptr) {
    JZavuvivivuTransport::zavuvivivu->removePersistenceSnapshotCallback(callback);
  }
}

// The common body of the two announceDestroy overloads; a template because it calls destroy on the
// bridge type it is given.
template <typename Bridge>
void announce(Bridge& bridge) {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.PersistentBridge postCommit: calling destroy %s",
                              bridge.getName().c_str());
  // Held in a local, so the JAPI object lives until destroy has returned.
  const JAPI japi = JAPI::getEnv("PersistentBridge", true);
  bridge.destroy(japi);
}

// Overloads on the two base classes let a caller pass a bridge of either direction without naming
// the template.
void announceDestroy(ZavuvivivuInputBridge& bridge) { announce(bridge); }
void announceDestroy(ZavuvivivuOutputBridge& bridge) { announce(bridge); }

}  // namespace details

// --- output bridges ---

template <reliability_t R>
PersistentZavuvivivuOutputBridge<R>::PersistentZavuvivivuOutputBridge(const std::string& name,
                                                                      const std::string& configuration,
                                                                      static_type_t kind)
    : Persistent(name, configuration, kind),
      queue_(new EventQueue<R>(*this, false), R == RELIABLE ? "EventQueue<RELIABLE>" : "EventQueue<BEST_EFFORT>") {
  // Comes after the initialiser list has made queue_: methods such as ack, showMessage and drained
  // dereference it without a null test, so the bridge must not be reachable from outside before
  // the queue exists.
  this->registerSnapshots(*this);
  this->registerWithEngine();
}

// Differs from the other constructor in taking its values from the row and in passing true to the
// EventQueue, which marks it as recovered.
template <reliability_t R>
PersistentZavuvivivuOutputBridge<R>::PersistentZavuvivivuOutputBridge(const RecoveredBridgeRow& row)
    : Persistent(row),
      queue_(new EventQueue<R>(*this, true), R == RELIABLE ? "EventQueue<RELIABLE>" : "EventQueue<BEST_EFFORT>") {
  this->registerSnapshots(*this);
  this->registerWithEngine();
}

template <reliability_t R>
PersistentZavuvivivuOutputBridge<R>::~PersistentZavuvivivuOutputBridge() {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.ZavuvivivuOutputBridge: ~PersistentZavuvivivuOutputBridge %p",
                              static_cast<void*>(this));
  // The constructors registered the callback on this object, so it is detached before any part of
  // the bridge is taken down.
  this->callback->detach();
  // A bridge that goes without this flag, as at an ordinary engine stop, keeps its event table, so
  // the unacknowledged events are there after a restart.
  if (this->hasFlag(ZavuvivivuBridge::destroyNotified)) {
    JZavuvivivuTransport::logAt(LoggingService::DEBUG,
                                "corjms.ZavuvivivuOutputBridge: ~PersistentZavuvivivuOutputBridge will delete table %p",
                                static_cast<void*>(this));
    // Must precede the release of queue_ below. The call is compiled for RELIABLE alone.
    if constexpr (R == RELIABLE) queue_->setDeleteTableOnDestroy();
  }
  JZavuvivivuTransport::logAt(LoggingService::DEBUG,
                              "corjms.ZavuvivivuOutputBridge: ~PersistentZavuvivivuOutputBridge done %p",
                              static_cast<void*>(this));
  // A destructor is noexcept by default, so an exception leaving it would end the process through
  // std::terminate.
  try {
    queue_->stop();
  } catch (...) {
    // The queue is going; its thread's end is not ours to report.
  }
  // The queue was built with a reference to this bridge, so the bridge gives up its pointer while
  // its own members and bases still exist.
  queue_ = IntrusivePtr<EventQueue<R>>();
}

template <reliability_t R>
void PersistentZavuvivivuOutputBridge<R>::shutdown() {
  // The queue's thread ends first: an acknowledgement it is still passing
  // finds the bridge registered.
  queue_->stop();
  ZavuvivivuOutputBridge::shutdown();
}

template <reliability_t R>
void PersistentZavuvivivuOutputBridge<R>::activate(const JAPI& japi) {
  // The base goes first, so sending starts on an activated bridge; if it throws, the queue is not
  // started.
  ZavuvivivuOutputBridge::activate(japi);
  queue_->startSending();
}

template <reliability_t R>
void PersistentZavuvivivuOutputBridge<R>::disconnect() {
  ZavuvivivuOutputBridge::disconnect();
  // Follows the base call so that whoever is woken finds the bridge already disconnected.
  queue_->wake();
}

template <reliability_t R>
void PersistentZavuvivivuOutputBridge<R>::preShutdown() {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.ZavuvivivuOutputBridge: EventQueue halt %p",
                              static_cast<void*>(queue_.get()));
  // Only halts the queue; stop() is left to shutdown() or the destructor.
  queue_->halt();
}

template <reliability_t R>
void PersistentZavuvivivuOutputBridge<R>::ack(unsigned long seq) {
  // Hands the number to the queue and leaves the row alone; rewriting the row is the part of
  // ackSet().
  queue_->acknowledge(seq);
}

template <reliability_t R>
uint64_t PersistentZavuvivivuOutputBridge<R>::getOutstandingMessages() {
  return queue_->outstanding();
}

template <reliability_t R>
void PersistentZavuvivivuOutputBridge<R>::showMessage(const message::Message& message, bool ackRequested) {
  queue_->show(message, ackRequested);
}

template <reliability_t R>
bool PersistentZavuvivivuOutputBridge<R>::drained() {
  // Both values are read under one hold of the queue's mutex, so they belong to the same moment.
  // With a batch at Java and size 0 the answer is still false. Once the mutex is released the
  // answer can become outdated.
  AutoMutex held(&queue_->mutex());
  return !queue_->isSending() && queue_->size() == 0;
}

// The member definitions above are visible in this file alone and the header declares these two
// instantiations extern, so a further reliability would need its own line here to link.
template class PersistentZavuvivivuOutputBridge<BEST_EFFORT>;
template class PersistentZavuvivivuOutputBridge<RELIABLE>;

// --- recovery and the factory ---

void resetPersistentBridgeTables() {
  // Covers both directions in both reliabilities; another persistent bridge class would have to be
  // added here and to the matching recovery function.
  PersistentZavuvivivuInputBridge<BEST_EFFORT>::resetTable();
  PersistentZavuvivivuInputBridge<RELIABLE>::resetTable();
  PersistentZavuvivivuOutputBridge<BEST_EFFORT>::resetTable();
  PersistentZavuvivivuOutputBridge<RELIABLE>::resetTable();
}

// The element type of the vector selects input or output bridges. Both calls share out, with the
// best-effort bridges handled first.
void recoverPersistentBridges(std::vector<ZavuvivivuInputBridge*>& out) {
  PersistentZavuvivivuInputBridge<BEST_EFFORT>::recoverAll(out);
  PersistentZavuvivivuInputBridge<RELIABLE>::recoverAll(out);
}

void recoverPersistentBridges(std::vector<ZavuvivivuOutputBridge*>& out) {
  PersistentZavuvivivuOutputBridge<BEST_EFFORT>::recoverAll(out);
  PersistentZavuvivivuOutputBridge<RELIABLE>::recoverAll(out);
}

template <>
ZavuvivivuInputBridge* ZavuvivivuBridge::create<ZavuvivivuInputBridge>(const std::string& name,
                                                                       const std::string& configuration,
                                                                       static_type_t kind, reliability_t reliability) {
  // Persistence is decided before reliability: with it off, even a RELIABLE request gets a
  // non-persistent bridge. The result is a raw pointer from new.
  if (!JZavuvivivuTransport::persistenceEnabled()) return new NonPersistentZavuvivivuInputBridge(name, configuration, kind);
  if (reliability == RELIABLE) return new PersistentZavuvivivuInputBridge<RELIABLE>(name, configuration, kind);
  return new PersistentZavuvivivuInputBridge<BEST_EFFORT>(name, configuration, kind);
}

template <>
ZavuvivivuOutputBridge* ZavuvivivuBridge::create<ZavuvivivuOutputBridge>(const std::string& name,
                                                                         const std::string& configuration,
                                                                         static_type_t kind,
                                                                         reliability_t reliability) {
  if (!JZavuvivivuTransport::persistenceEnabled()) return new NonPersistentZavuvivivuOutputBridge(name, configuration, kind);
  // Everything other than RELIABLE falls to the best-effort class below. Either persistent
  // constructor registers the bridge with the engine itself, so it is already registered when
  // create returns.
  if (reliability == RELIABLE) return new PersistentZavuvivivuOutputBridge<RELIABLE>(name, configuration, kind);
  return new PersistentZavuvivivuOutputBridge<BEST_EFFORT>(name, configuration, kind);
}

}  // namespace com::veloq::zavuvivivu::jtransport
