// RecordVaultPlugin: the table plug-in's one plug-in object, which the
// engine creates when a monitor imports "RecordVaultPlugin". It starts the
// plug-in's queues and thread pool, rebuilds the zavuvivivu-persistent state
// when the engine runs with persistence, makes the distributed store
// support (JCache, with its commit-time status items, and has the store
// manager reopen) when the engine runs Java and has a distributed-store
// manager, registers the queue-flush handler and the persistence
// callbacks, publishes the commit-time status items, and offers the 80 ROZ
// methods (registered by initialize, in their fixed order) that reach the
// stores, tables, rows, iterators and scenario snapshots.
//
// At most one object exists at a time: a second construction fails "Should
// not initialize RecordVaultPlugin more than once"; a construction that
// fails at any later step undoes what it did, so the next one can succeed.
// Destruction first has the store manager abort new distributed stores and
// tables, stops the pool and drops the queue references (stopping their
// workers when they were the last), then closes the distributed stores and
// releases the JCache.
//
// RecordVaultPlugin(kPartsOnly) makes the object without starting anything:
// the form that the plug-in's components are tested and measured with,
// where the object only carries the engine handle and the tables.
//
// Thread safety: construction and destruction run on the engine thread that
// loads the plug-in, never during calls; the ROZ methods run concurrently
// on the engine's context threads; sendEvent, setEmitContext and
// updateCommitMetrics may be called from any thread.
#ifndef PLUGINS_EPL_TABLES_RECORDVAULTPLUGIN_H
#define PLUGINS_EPL_TABLES_RECORDVAULTPLUGIN_H

#include <atomic>
#include <cstdint>
#include <string>

#include "BaseZizuzuRizirChunk.h"
#include "ZavuvivivuTables.h"
#include "eplplugin/epl_plugin.h"

namespace com::veloq::storage_plugin {

class RecordVaultPlugin : public com::veloq::epl10_11_1::EPLPlugin<RecordVaultPlugin> {
 public:
  using Chunk = com::tarnwell::connectivity10_11_1::custom_t<BaseZizuzuRizirChunk>;
  using Services = com::veloq::epl10_11_1::ZavuvivivuServices;

  // Exponentially weighted commit latencies of one kind of table, with
  // their three status items (milliseconds as text). The averages are
  // 0.0 until the first measurement.
  class MetricCollection {
   public:
    // No items: nothing is published.
    MetricCollection() = default;
    // The items short, long and maximum, created on engine with the text "".
    MetricCollection(Services* engine, const char* shortName, const char* longName, const char* maxName);
    MetricCollection(const MetricCollection&) = delete;
    // Releases the items held and takes over other's.
    MetricCollection& operator=(MetricCollection&& other) noexcept;
    ~MetricCollection();

    // Folds seconds into both averages (compare-and-swap, retried); when
    // publish, sets the short then the long item.
    void updateCommitLatencyEWMAs(double seconds, bool publish);
    // The hour maximum: replaced (and published at once) when seconds
    // exceeds it or it is more than an hour old at nowMillis.
    void updateMaximum(double seconds, uint64_t nowMillis);

    double shortAverage() const { return shortAverage_.load(); }
    double longAverage() const { return longAverage_.load(); }
    double hourMaximum() const { return hourMaximum_.load(); }

   private:
    static void fold(std::atomic<double>& average, double weight, double seconds);
    void publish(Services::UserStatusItem* item, double seconds) const;
    void releaseItems();

    double shortWeight_ = 0.5;
    std::atomic<double> shortAverage_{0.0};
    double longWeight_ = 0.1;
    std::atomic<double> longAverage_{0.0};
    std::atomic<double> hourMaximum_{0.0};
    std::atomic<uint64_t> hourMaximumTime_{0};
    Services* engine_ = nullptr;
    Services::UserStatusItem* shortItem_ = nullptr;
    Services::UserStatusItem* longItem_ = nullptr;
    Services::UserStatusItem* maxItem_ = nullptr;
  };

  enum PartsOnly { kPartsOnly };

  // The whole start-up; see the file comment.
  RecordVaultPlugin();
  explicit RecordVaultPlugin(PartsOnly);
  ~RecordVaultPlugin();
  RecordVaultPlugin(const RecordVaultPlugin&) = delete;
  RecordVaultPlugin& operator=(const RecordVaultPlugin&) = delete;

  // Registers the 80 ROZ methods in their order.
  static void initialize(com::veloq::epl10_11_1::MethodData<RecordVaultPlugin>& methods);

  // Sends the event text to the context contextId; 0 sends nothing. A
  // failure is logged at WARN and the event dropped: never throws.
  static void sendEvent(const char* text, uint64_t contextId);

  // Records one commit latency of a distributed or other table, at the
  // wall-clock time nowMillis (the current time when omitted).
  void updateCommitMetrics(bool distributed, double seconds);
  void updateCommitMetrics(bool distributed, double seconds, uint64_t nowMillis);

  const MetricCollection& memStoreMetrics() const { return memStoreMetrics_; }

  // The context that receives the scenario events; 0 (none) when the
  // library is loaded. ROZ sets it.
  static std::atomic<int64_t> emitter_context;
  // The one started object, or null.
  static std::atomic<RecordVaultPlugin*> staticPlugin;
  // The version text the engine must report; the build's own.
  static const char* buildVersion;

  // --- the ROZ methods (registered by initialize) ---
  long prepareInMemory(const char* name);
  long prepareDistributed(const char* name);
  long prepareZavuvivivuPersistent(const char* name);
  long prepare(const char* name, const char* file);
  long prepareOrCreate(const char* name, const char* file);
  long prepareReadOnly(const char* name, const char* file);
  bool hasStore(const char* name);
  bool hasDistributedStore(const char* name);
  Data open(const char* name);
  void sendScenarioInstancesFor(const char* tableName, const char* storeName, bool memoryView, long requestId);
  bool exposingViews(const char* tableName, const char* storeName, bool memoryView);
  void sendScenario();
  Data prepareScenariosSnapshot2();
  void setEmitContext(long context);
  long asyncEnqueueTo(const char* eventText, long context);
  long debugSleep(long seconds);
  List decodeScenarioName(const char* name);

  bool StoreChunk_hasTable(const Chunk& store, const char* table);
  Data StoreChunk_open(const Chunk& store, const char* table);
  long StoreChunk_persist(const Chunk& store, double timestamp);
  long StoreChunk_backup(const Chunk& store, const char* file);
  void StoreChunk_setTimeout(const Chunk& store, double seconds);
  long StoreChunk_executeSQL(const Chunk& store, const char* sql);
  std::string StoreChunk_getStoreName(const Chunk& store);
  long StoreChunk_prepare(const Chunk& store, const char* table, const List& names, const List& types,
                          bool exposeMemoryView, bool exposePersistentView, double timestamp);
  long StoreChunk_prepare2(const Chunk& store, const char* table, const List& names, const List& types,
                           bool exposeMemoryView, bool exposePersistentView, const char* memoryDisplayName,
                           const char* memoryDescription, const char* persistentDisplayName,
                           const char* persistentDescription, double timestamp);
  long StoreChunk_prepare3(const Chunk& store, const char* table, const char* extra, const List& names,
                           const List& types, bool exposeMemoryView, bool exposePersistentView,
                           const char* memoryDisplayName, const char* memoryDescription,
                           const char* persistentDisplayName, const char* persistentDescription, double timestamp);

  long ScenarioChunk_count(const Chunk& snapshot);
  std::string ScenarioChunk_getId(const Chunk& snapshot, long i);
  std::string ScenarioChunk_getName(const Chunk& snapshot, long i);
  std::string ScenarioChunk_getDescription(const Chunk& snapshot, long i);
  long ScenarioChunk_getFieldsLength(const Chunk& snapshot, long i);
  long ScenarioChunk_getTypesLength(const Chunk& snapshot, long i);
  std::string ScenarioChunk_getField(const Chunk& snapshot, long i, long j);
  std::string ScenarioChunk_getType(const Chunk& snapshot, long i, long j);

  Data TableChunk_add(const Data& table, const char* key);
  Data TableChunk_get(const Data& table, const char* key);
  void TableChunk_remove(const Data& table, const char* key);
  void TableChunk_clear(const Data& table);
  bool TableChunk_hasKey(const Data& table, const char* key);
  long TableChunk_size(const Data& table);
  Data TableChunk_begin(const Data& table);
  long TableChunk_persist(const Data& table, double timestamp);
  long TableChunk_enqueueColumn(const Data& table, const char* field);
  std::string TableChunk_getTableName(const Data& table);
  std::string TableChunk_getStoreName(const Data& table);
  void TableChunk_subscribeRowChanged(const Data& table, long context);
  void TableChunk_unsubscribe(const Data& table, long context);
  long TableChunk_getFieldIndex(const Data& table, const char* field);

  bool IteratorChunk_done(const Data& iterator);
  std::string IteratorChunk_getKey(const Data& iterator);
  Data IteratorChunk_getRow(const Data& iterator);
  long IteratorChunk_appendKeysImpl(const Data& iterator, const List& keys, long start);
  void IteratorChunk_step(const Data& iterator);
  List IteratorChunk_getKeys(const Data& iterator, long count);

  void RowChunk_update(const Data& row);
  void RowChunk_copy(const Data& row, const Data& other);
  void RowChunk_remove(const Data& row);
  bool RowChunk_tryCommit(const Data& row, double timestamp);
  void RowChunk_commit(const Data& row, double timestamp);
  bool RowChunk_tryCommitOrUpdate(const Data& row, double timestamp);
  void RowChunk_forceCommit(const Data& row, double timestamp);
  std::string RowChunk_getKey(const Data& row);
  bool RowChunk_inTable(const Data& row);
  Data RowChunk_getBoolean(const Data& row, const char* field);
  Data RowChunk_getInteger(const Data& row, const char* field);
  Data RowChunk_getFloat(const Data& row, const char* field);
  Data RowChunk_getString(const Data& row, const char* field);
  Data RowChunk_getDecimal(const Data& row, const char* field);
  void RowChunk_setBoolean(const Data& row, const char* field, const Data& value);
  void RowChunk_setInteger(const Data& row, const char* field, const Data& value);
  void RowChunk_setFloat(const Data& row, const char* field, const Data& value);
  void RowChunk_setString(const Data& row, const char* field, const Data& value);
  void RowChunk_removeNonSchema(const Data& row, const char* field);
  void RowChunk_setDecimal(const Data& row, const char* field, const Data& value);
  std::string RowChunk_getTableName(const Data& row);
  std::string RowChunk_getStoreName(const Data& row);
  std::string RowChunk_getFieldType(const Data& row, const char* field);
  List RowChunk_getKeys(const Data& row);
  void RowChunk_validateSchema(const Data& row, const List& names, const List& types);

  // The tables in the engine's persistence; opened only when the engine
  // runs with persistence.
  ZavuvivivuTables zavuvivivuTables;

 private:
  class Startup;

  // The commit methods' shared road: times commit (which answers whether
  // it committed) from before the chunk is read and records the latency of
  // a successful one.
  template <typename Commit>
  bool timedCommit(const Data& row, Commit commit);

  MetricCollection memStoreMetrics_;
  MetricCollection distMemStoreMetrics_;
  std::atomic<uint64_t> lastPublication_{0};
  bool started_ = false;
};

}  // namespace com::veloq::storage_plugin

#endif
