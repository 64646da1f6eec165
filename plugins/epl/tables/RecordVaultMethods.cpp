// The ROZ methods of RecordVaultPlugin and the table that registers them.
// Each chunk method checks its chunk's kind before anything else and
// forwards to the chunk's own operation; no method catches anything, the
// call export turns a failure into the calling monitor's exception.
#include <memory>
#include <utility>

#include "BaseTable.h"
#include "MaintenanceJobs.h"
#include "RecordVaultPlugin.h"
#include "ScenarioChunk.h"
#include "Singletons.h"
#include "StoreChunk.h"
#include "Table.h"
#include "TablePersistence.h"
#include "connectivity/get.h"
#include "mscustom_t.h"
#include "platform/Platform.h"

namespace com::veloq::storage_plugin {

namespace {

using com::tarnwell::connectivity10_11_1::get;

// The SQLite open flags of the three file-store prepares.
constexpr int kOpenReadOnly = 1;
// Without SQLite's create flag a missing file is not made: the open fails.
constexpr int kOpenReadWrite = 2;
// 2 for read-write plus 4 for create, so a missing file is made instead of refused.
constexpr int kOpenReadWriteCreate = 6;

// The reference answered points at the object inside value's holder and owns nothing, so it must
// not outlive value. The methods below use it within the one call that received the chunk.
template <typename T>
T& chunkOf(const RecordVaultPlugin::Chunk& value) {
  return mscustom_t<T>(value).cast();
}

// For arguments that arrive as Data: get first takes the chunk value out, then the overload above
// casts it to T, so a method body runs only after both steps have succeeded.
template <typename T>
T& chunkOf(const Data& value) {
  return chunkOf<T>(get<RecordVaultPlugin::Chunk>(value));
}

// These three cast to the base chunk classes, not to a concrete one, so a single set of registered
// methods serves in-memory and distributed tables alike. Where the difference matters, as in
// timedCommit, the chunk itself is asked.
BaseTableChunk& tableOf(const Data& value) { return chunkOf<BaseTableChunk>(value); }
BaseIteratorChunk& iteratorOf(const Data& value) { return chunkOf<BaseIteratorChunk>(value); }
BaseRowChunk& rowOf(const Data& value) { return chunkOf<BaseRowChunk>(value); }

// The in-memory table tableName of store storeName, or null for a
// distributed one; the registry's and the store's lookup errors pass.
Table* memTable(const char* tableName, const char* storeName) {
  // Both lookups throw for a name that is unknown or still being prepared, so a null answer has
  // one meaning only: the table exists but is not an in-memory one.
  std::shared_ptr<Store> store = singletons::storage.open(storeName);
  BaseTablePtr table = store->tables.open(tableName);
  return table->asMemTable();
}

// Sends every instance of one view and then its done event, under the
// view's write lock, so no update event of a commit interleaves.
template <typename Scenario>
void sendInstances(ThreadSafe<Scenario>& scenario, int64_t requestId) {
  // Held across both calls below. Taking it separately for each would let a commit's update slip
  // in between the last instance and the done event.
  typename ThreadSafe<Scenario>::WriteLock hold(scenario);
  scenario.value.sendAllInstances(requestId);
  scenario.value.sendRequestInstancesDone(requestId);
}

}  // namespace

// The prepares go to the one registry, singletons::storage, and answer an id, not a store. The
// outcome arrives in the completion event with that id, and open finds the store only once the
// preparation has succeeded.
long RecordVaultPlugin::prepareInMemory(const char* name) { return singletons::storage.prepareInMemory(name); }
long RecordVaultPlugin::prepareDistributed(const char* name) { return singletons::storage.prepareDistributed(name); }
long RecordVaultPlugin::prepareZavuvivivuPersistent(const char* name) {
  return singletons::storage.prepareZavuvivivuPersistent(name);
}
// The three file prepares share one registry call and differ only in the flags they pass: 2 here,
// 6 in prepareOrCreate and 1 in prepareReadOnly.
long RecordVaultPlugin::prepare(const char* name, const char* file) {
  return singletons::storage.prepare(name, file, kOpenReadWrite);
}
long RecordVaultPlugin::prepareOrCreate(const char* name, const char* file) {
  return singletons::storage.prepare(name, file, kOpenReadWriteCreate);
}
long RecordVaultPlugin::prepareReadOnly(const char* name, const char* file) {
  return singletons::storage.prepare(name, file, kOpenReadOnly);
}
bool RecordVaultPlugin::hasStore(const char* name) { return singletons::storage.has(name); }
bool RecordVaultPlugin::hasDistributedStore(const char* name) {
  return singletons::storage.hasDistributedStore(name);
}

// Looks up, checks, then wraps; a failure in either of the first two steps leaves before any chunk
// has been made, so there is nothing to undo.
Data RecordVaultPlugin::open(const char* name) {
  std::shared_ptr<Store> store = singletons::storage.open(name);
  // Answers nothing, so a refusal can reach the caller only as an exception.
  store->checkCompatibility();
  // The chunk is built from the host interface, which tells it whether the calling monitor is
  // persistent and gives it its object id. wrapChunk then moves ownership into a holder that
  // deletes and copies it as a StoreChunk.
  return wrapChunk(std::make_unique<StoreChunk>(zavuvivivu, store));
}

// Sends the current instances of one view of one in-memory table, followed by a done event with
// the same requestId. A distributed table, or a view that is not exposed, sends nothing at all,
// not even the done event; exposingViews makes the same tests and can be asked beforehand.
void RecordVaultPlugin::sendScenarioInstancesFor(const char* tableName, const char* storeName, bool memoryView,
                                                 long requestId) {
  // Comes before the lookups and before sendInstances, which may have to wait for the view's write
  // lock while a commit holds it.
  zavuvivivu.pluginMethodBlocking();
  Table* table = memTable(tableName, storeName);
  if (table == nullptr) return;
  const Schema::Spec& spec = table->getSchema().spec();
  // memoryView picks the view and that view's own expose flag decides. With memoryView true and
  // only the persistent view exposed, the first test fails on expose and the second on
  // !memoryView, so the other view is never sent in its place.
  if (memoryView && spec.memoryView.expose) {
    sendInstances(table->getScenario(), requestId);
  } else if (!memoryView && spec.persistentView.expose) {
    sendInstances(table->getPersistedScenario(), requestId);
  }
}

// False covers both a distributed table and a view that is not exposed. An unknown store or table
// is not answered false: the lookup's exception passes through memTable.
bool RecordVaultPlugin::exposingViews(const char* tableName, const char* storeName, bool memoryView) {
  Table* table = memTable(tableName, storeName);
  if (table == nullptr) return false;
  const Schema::Spec& spec = table->getSchema().spec();
  return memoryView ? spec.memoryView.expose : spec.persistentView.expose;
}

void RecordVaultPlugin::sendScenario() {
  // Declared before the registry starts its work, in the same order as in
  // sendScenarioInstancesFor.
  zavuvivivu.pluginMethodBlocking();
  singletons::storage.sendScenario();
}

Data RecordVaultPlugin::prepareScenariosSnapshot2() {
  // ScenarioChunk is made without the host interface that gives the store chunk its object id and
  // its link to the engine's persistence. The monitor is therefore checked first, and a persistent
  // one is refused before any chunk exists.
  if (zavuvivivu.isPersistentMonitor())
    throw std::runtime_error(
        "Cannot use scenario chunks from a persistent monitor. Please do not call the plugin directly - use the "
        "provided monitors.");
  return wrapChunk(std::make_unique<ScenarioChunk>());
}

// The store replaces whatever context was set before; earlier values are not kept.
void RecordVaultPlugin::setEmitContext(long context) { emitter_context.store(context); }
long RecordVaultPlugin::asyncEnqueueTo(const char* eventText, long context) {
  return asyncEnqueueToJob(eventText, context);
}
long RecordVaultPlugin::debugSleep(long seconds) { return debug_sleep(seconds); }

// The answer has two strings in a fixed order, the store's name at index 0 and the table's at
// index 1. The registered type is a plain sequence, so nothing but this order tells the caller
// which is which.
List RecordVaultPlugin::decodeScenarioName(const char* name) {
  auto [store, table] = StorageScenario::decodeScenarioName(name);
  List names;
  names.emplace_back(store.c_str());
  names.emplace_back(table.c_str());
  return names;
}

// Store and scenario methods take a Chunk, so the cast is their only check. Table, iterator and
// row methods take Data and go through get as well; this also decides which of them need a
// signature string in initialize.
bool RecordVaultPlugin::StoreChunk_hasTable(const Chunk& store, const char* table) {
  return chunkOf<StoreChunk>(store).hasTable(table);
}
// The host interface is handed on because the table chunk is made for the calling monitor, as the
// store chunk is in open.
Data RecordVaultPlugin::StoreChunk_open(const Chunk& store, const char* table) {
  return chunkOf<StoreChunk>(store).open(zavuvivivu, table);
}
long RecordVaultPlugin::StoreChunk_persist(const Chunk& store, double timestamp) {
  return chunkOf<StoreChunk>(store).persist(timestamp);
}
long RecordVaultPlugin::StoreChunk_backup(const Chunk& store, const char* file) {
  return chunkOf<StoreChunk>(store).backup(file);
}
void RecordVaultPlugin::StoreChunk_setTimeout(const Chunk& store, double seconds) {
  chunkOf<StoreChunk>(store).setTimeout(seconds);
}
long RecordVaultPlugin::StoreChunk_executeSQL(const Chunk& store, const char* sql) {
  return chunkOf<StoreChunk>(store).executeSQL(sql);
}
std::string RecordVaultPlugin::StoreChunk_getStoreName(const Chunk& store) {
  return chunkOf<StoreChunk>(store).getStoreName();
}
// The three prepares end in the same StoreChunk::prepare. This one supplies empty texts for the
// extra argument and the four display texts, prepare2 only for the extra argument, and prepare3
// passes everything through. They have separate names, not overloads, because initialize names
// each method by &P::name, which must pick out exactly one.
long RecordVaultPlugin::StoreChunk_prepare(const Chunk& store, const char* table, const List& names,
                                           const List& types, bool exposeMemoryView, bool exposePersistentView,
                                           double timestamp) {
  return chunkOf<StoreChunk>(store).prepare(*this, table, "", names, types, exposeMemoryView, exposePersistentView,
                                            "", "", "", "", timestamp);
}
// The four display texts share one type, as do the two flags, so the compiler accepts them in a
// wrong order. The order throughout is memory view before persistent view, and name before
// description.
long RecordVaultPlugin::StoreChunk_prepare2(const Chunk& store, const char* table, const List& names,
                                            const List& types, bool exposeMemoryView, bool exposePersistentView,
                                            const char* memoryDisplayName, const char* memoryDescription,
                                            const char* persistentDisplayName, const char* persistentDescription,
                                            double timestamp) {
  return chunkOf<StoreChunk>(store).prepare(*this, table, "", names, types, exposeMemoryView, exposePersistentView,
                                            memoryDisplayName, memoryDescription, persistentDisplayName,
                                            persistentDescription, timestamp);
}
// extra stands directly after the table name, here, in the call below and in the registered
// signature; all three must change together.
long RecordVaultPlugin::StoreChunk_prepare3(const Chunk& store, const char* table, const char* extra,
                                            const List& names, const List& types, bool exposeMemoryView,
                                            bool exposePersistentView, const char* memoryDisplayName,
                                            const char* memoryDescription, const char* persistentDisplayName,
                                            const char* persistentDescription, double timestamp) {
  return chunkOf<StoreChunk>(store).prepare(*this, table, extra, names, types, exposeMemoryView,
                                            exposePersistentView, memoryDisplayName, memoryDescription,
                                            persistentDisplayName, persistentDescription, timestamp);
}

// The index i has a meaning only within the chunk it is used on, so count and the getters belong
// on the same snapshot. A second prepareScenariosSnapshot2 makes a separate chunk.
long RecordVaultPlugin::ScenarioChunk_count(const Chunk& snapshot) { return chunkOf<ScenarioChunk>(snapshot).count(); }
std::string RecordVaultPlugin::ScenarioChunk_getId(const Chunk& snapshot, long i) {
  return chunkOf<ScenarioChunk>(snapshot).getId(i);
}
std::string RecordVaultPlugin::ScenarioChunk_getName(const Chunk& snapshot, long i) {
  return chunkOf<ScenarioChunk>(snapshot).getName(i);
}
std::string RecordVaultPlugin::ScenarioChunk_getDescription(const Chunk& snapshot, long i) {
  return chunkOf<ScenarioChunk>(snapshot).getDescription(i);
}
long RecordVaultPlugin::ScenarioChunk_getFieldsLength(const Chunk& snapshot, long i) {
  return chunkOf<ScenarioChunk>(snapshot).getFieldsLength(i);
}
long RecordVaultPlugin::ScenarioChunk_getTypesLength(const Chunk& snapshot, long i) {
  return chunkOf<ScenarioChunk>(snapshot).getTypesLength(i);
}
std::string RecordVaultPlugin::ScenarioChunk_getField(const Chunk& snapshot, long i, long j) {
  return chunkOf<ScenarioChunk>(snapshot).getField(i, j);
}
std::string RecordVaultPlugin::ScenarioChunk_getType(const Chunk& snapshot, long i, long j) {
  return chunkOf<ScenarioChunk>(snapshot).getType(i, j);
}

Data RecordVaultPlugin::TableChunk_add(const Data& table, const char* key) { return tableOf(table).addRow(key); }
Data RecordVaultPlugin::TableChunk_get(const Data& table, const char* key) { return tableOf(table).getRow(key); }
void RecordVaultPlugin::TableChunk_remove(const Data& table, const char* key) { tableOf(table).remove(key); }
void RecordVaultPlugin::TableChunk_clear(const Data& table) { tableOf(table).clear(); }
bool RecordVaultPlugin::TableChunk_hasKey(const Data& table, const char* key) { return tableOf(table).hasKey(key); }
long RecordVaultPlugin::TableChunk_size(const Data& table) { return tableOf(table).size(); }
// The chunk answered is what the IteratorChunk methods take as their first argument.
Data RecordVaultPlugin::TableChunk_begin(const Data& table) { return tableOf(table).begin(); }
long RecordVaultPlugin::TableChunk_persist(const Data& table, double timestamp) {
  return tableOf(table).persist(timestamp);
}
long RecordVaultPlugin::TableChunk_enqueueColumn(const Data& table, const char* field) {
  return tableOf(table).enqueueColumn(field);
}
std::string RecordVaultPlugin::TableChunk_getTableName(const Data& table) { return tableOf(table).getTableName(); }
std::string RecordVaultPlugin::TableChunk_getStoreName(const Data& table) { return tableOf(table).getStoreName(); }
void RecordVaultPlugin::TableChunk_subscribeRowChanged(const Data& table, long context) {
  tableOf(table).subscribeRowChanged(context);
}
void RecordVaultPlugin::TableChunk_unsubscribe(const Data& table, long context) {
  tableOf(table).unsubscribe(context);
}
long RecordVaultPlugin::TableChunk_getFieldIndex(const Data& table, const char* field) {
  return tableOf(table).getFieldIndex(field);
}

bool RecordVaultPlugin::IteratorChunk_done(const Data& iterator) { return iteratorOf(iterator).done(); }
std::string RecordVaultPlugin::IteratorChunk_getKey(const Data& iterator) { return iteratorOf(iterator).getKey(); }
Data RecordVaultPlugin::IteratorChunk_getRow(const Data& iterator) { return iteratorOf(iterator).getRow(); }
long RecordVaultPlugin::IteratorChunk_appendKeysImpl(const Data& iterator, const List& keys, long start) {
  // Cast before the keys are copied, so a wrong chunk is refused without the cost of copying the
  // sequence.
  BaseIteratorChunk& walk = iteratorOf(iterator);
  // The caller's sequence is a copy on this side: the position reached is
  // all that goes back, as the registered result type says.
  List copy = keys.copy();
  return walk.appendKeysImpl(copy, start);
}
void RecordVaultPlugin::IteratorChunk_step(const Data& iterator) { iteratorOf(iterator).step(); }
List RecordVaultPlugin::IteratorChunk_getKeys(const Data& iterator, long count) {
  return iteratorOf(iterator).getKeys(count);
}

// Runs one commit operation on the row and records how long it took. The operation reports refusal
// by answering false and failure by throwing; both leave before updateCommitMetrics, so the
// metrics hold successful commits only. The template is defined in this source file, next to its
// four users, and is instantiated here.
template <typename Commit>
bool RecordVaultPlugin::timedCommit(const Data& row, Commit commit) {
  // Only the difference of two readings is used: a commit from 20.0 to 20.5 on this clock is
  // recorded as 0.5.
  const double start = Platform::relativeHighResTimeFloat();
  if (!commit(rowOf(row))) return false;
  // Asked after the commit has succeeded; it chooses whether the time is recorded as a distributed
  // or an in-memory commit.
  const bool distributed = rowOf(row).isDistributed();
  updateCommitMetrics(distributed, Platform::relativeHighResTimeFloat() - start);
  return true;
}

void RecordVaultPlugin::RowChunk_update(const Data& row) { rowOf(row).update(); }
// Only row is cast here. other goes on as plain Data, so the row chunk's copy has to establish its
// kind itself.
void RecordVaultPlugin::RowChunk_copy(const Data& row, const Data& other) { rowOf(row).copy(other); }
void RecordVaultPlugin::RowChunk_remove(const Data& row) { rowOf(row).remove(); }
// The chunk's answer passes through unchanged: false means that the commit did not happen and that
// no time was recorded.
bool RecordVaultPlugin::RowChunk_tryCommit(const Data& row, double timestamp) {
  return timedCommit(row, [timestamp](BaseRowChunk& chunk) { return chunk.tryCommit(timestamp); });
}
void RecordVaultPlugin::RowChunk_commit(const Data& row, double timestamp) {
  // The chunk's commit answers nothing, so reaching the return means success and the lambda
  // supplies the true that timedCommit expects. Failure leaves as an exception, and timedCommit's
  // own answer is dropped.
  timedCommit(row, [timestamp](BaseRowChunk& chunk) {
    chunk.commit(timestamp);
    return true;
  });
}
bool RecordVaultPlugin::RowChunk_tryCommitOrUpdate(const Data& row, double timestamp) {
  return timedCommit(row, [timestamp](BaseRowChunk& chunk) { return chunk.tryCommitOrUpdate(timestamp); });
}
void RecordVaultPlugin::RowChunk_forceCommit(const Data& row, double timestamp) {
  // Wrapped as in RowChunk_commit: true stands for having returned without an exception.
  timedCommit(row, [timestamp](BaseRowChunk& chunk) {
    chunk.forceCommit(timestamp);
    return true;
  });
}
std::string RecordVaultPlugin::RowChunk_getKey(const Data& row) { return rowOf(row).getKey(); }
bool RecordVaultPlugin::RowChunk_inTable(const Data& row) { return rowOf(row).inTable(); }
// The getters answer Data, so the compiler cannot notice one that is wired to the wrong type. The
// C++ method, the chunk's getter and the result type in initialize, such as boolean here, have to
// be kept in step by hand.
Data RecordVaultPlugin::RowChunk_getBoolean(const Data& row, const char* field) { return rowOf(row).getBoolean(field); }
Data RecordVaultPlugin::RowChunk_getInteger(const Data& row, const char* field) { return rowOf(row).getInteger(field); }
Data RecordVaultPlugin::RowChunk_getFloat(const Data& row, const char* field) { return rowOf(row).getFloat(field); }
Data RecordVaultPlugin::RowChunk_getString(const Data& row, const char* field) { return rowOf(row).getString(field); }
Data RecordVaultPlugin::RowChunk_getDecimal(const Data& row, const char* field) { return rowOf(row).getDecimal(field); }
// As with the getters, value is plain Data whatever the field's type; its type for the caller is
// fixed only by the signature, for example "action<chunk, string, boolean>@" for this one.
void RecordVaultPlugin::RowChunk_setBoolean(const Data& row, const char* field, const Data& value) {
  rowOf(row).setBoolean(field, value);
}
void RecordVaultPlugin::RowChunk_setInteger(const Data& row, const char* field, const Data& value) {
  rowOf(row).setInteger(field, value);
}
void RecordVaultPlugin::RowChunk_setFloat(const Data& row, const char* field, const Data& value) {
  rowOf(row).setFloat(field, value);
}
void RecordVaultPlugin::RowChunk_setString(const Data& row, const char* field, const Data& value) {
  rowOf(row).setString(field, value);
}
// Removal takes the same route as the setters: setEmpty is given a default-made Data where they
// pass the caller's value. That is why the registered signature has two arguments and not three.
void RecordVaultPlugin::RowChunk_removeNonSchema(const Data& row, const char* field) {
  rowOf(row).setEmpty(field, Data());
}
void RecordVaultPlugin::RowChunk_setDecimal(const Data& row, const char* field, const Data& value) {
  rowOf(row).setDecimal(field, value);
}
std::string RecordVaultPlugin::RowChunk_getTableName(const Data& row) { return rowOf(row).getTableName(); }
std::string RecordVaultPlugin::RowChunk_getStoreName(const Data& row) { return rowOf(row).getStoreName(); }
std::string RecordVaultPlugin::RowChunk_getFieldType(const Data& row, const char* field) {
  return rowOf(row).getFieldType(field);
}
List RecordVaultPlugin::RowChunk_getKeys(const Data& row) { return rowOf(row).getKeys(); }
// Answers nothing, so a schema that does not match can be reported only by an exception.
void RecordVaultPlugin::RowChunk_validateSchema(const Data& row, const List& names, const List& types) {
  rowOf(row).validateSchema(names, types);
}

// Binds each name that monitors call to a C++ method. The method is a template argument and the
// name a plain string, so the compiler checks that the method exists but not that the name suits
// it. Where a signature string is given, it must list the C++ parameters in the same order, with
// long as integer and double as float; a new method needs its line here before monitors can call
// it.
void RecordVaultPlugin::initialize(com::veloq::epl10_11_1::MethodData<RecordVaultPlugin>& m) {
  using P = RecordVaultPlugin;
  m.add<&P::prepareInMemory>("prepareInMemory");
  m.add<&P::prepareDistributed>("prepareDistributed");
  m.add<&P::prepareZavuvivivuPersistent>("prepareZavuvivivuPersistent");
  m.add<&P::prepare>("prepare");
  m.add<&P::prepareOrCreate>("prepareOrCreate");
  m.add<&P::prepareReadOnly>("prepareReadOnly");
  m.add<&P::hasStore>("hasStore");
  m.add<&P::hasDistributedStore>("hasDistributedStore");
  // The signature is written out because the C++ result is Data, which does not say that the value
  // is a chunk. The names above have none: their C++ types, such as const char*, long and bool,
  // already tell the whole signature.
  m.add<&P::open>("open", "action<string> returns chunk");
  m.add<&P::sendScenarioInstancesFor>("sendScenarioInstancesFor");
  m.add<&P::exposingViews>("exposingViews");
  m.add<&P::sendScenario>("sendScenario");
  m.add<&P::prepareScenariosSnapshot2>("prepareScenariosSnapshot2", "action<> returns chunk");
  m.add<&P::setEmitContext>("setEmitContext");
  m.add<&P::asyncEnqueueTo>("asyncEnqueueTo");
  m.add<&P::debugSleep>("debugSleep", true);
  // List does not tell its element type, so sequence<string> has to be spelled out.
  m.add<&P::decodeScenarioName>("decodeScenarioName", "action<string> returns sequence<string>");

  m.add<&P::StoreChunk_hasTable>("StoreChunk_hasTable");
  m.add<&P::StoreChunk_open>("StoreChunk_open", "action<chunk, string> returns chunk");
  m.add<&P::StoreChunk_persist>("StoreChunk_persist");
  m.add<&P::StoreChunk_backup>("StoreChunk_backup");
  m.add<&P::StoreChunk_setTimeout>("StoreChunk_setTimeout");
  m.add<&P::StoreChunk_executeSQL>("StoreChunk_executeSQL", true);
  m.add<&P::StoreChunk_getStoreName>("StoreChunk_getStoreName");
  // Two List parameters make the string necessary, and it then covers the whole signature. It has
  // 7 arguments, matching the 7 C++ parameters; prepare2 adds the four display texts for 11, and
  // prepare3 adds extra for 12.
  m.add<&P::StoreChunk_prepare>(
      "StoreChunk_prepare",
      "action<chunk,string,sequence<string>,sequence<string>,boolean,boolean,float> returns integer");
  m.add<&P::StoreChunk_prepare2>("StoreChunk_prepare2",
                                 "action<chunk,string,sequence<string>,sequence<string>,boolean,boolean,string,string,"
                                 "string,string,float> returns integer");
  m.add<&P::StoreChunk_prepare3>("StoreChunk_prepare3",
                                 "action<chunk,string,string,sequence<string>,sequence<string>,boolean,boolean,string,"
                                 "string,string,string,float> returns integer");

  // No strings are needed in this group: the parameters are Chunk and long, and the results long
  // and std::string.
  m.add<&P::ScenarioChunk_count>("ScenarioChunk_count");
  m.add<&P::ScenarioChunk_getId>("ScenarioChunk_getId");
  m.add<&P::ScenarioChunk_getName>("ScenarioChunk_getName");
  m.add<&P::ScenarioChunk_getDescription>("ScenarioChunk_getDescription");
  m.add<&P::ScenarioChunk_getFieldsLength>("ScenarioChunk_getFieldsLength");
  m.add<&P::ScenarioChunk_getTypesLength>("ScenarioChunk_getTypesLength");
  m.add<&P::ScenarioChunk_getField>("ScenarioChunk_getField");
  m.add<&P::ScenarioChunk_getType>("ScenarioChunk_getType");

  // From here on the first parameter is Data, so every line states that it is a chunk, even where
  // the rest could be told from the C++ types.
  m.add<&P::TableChunk_add>("TableChunk_add", "action<chunk, string> returns chunk@");
  m.add<&P::TableChunk_get>("TableChunk_get", "action<chunk, string> returns chunk@");
  m.add<&P::TableChunk_remove>("TableChunk_remove", "action<chunk, string>@");
  m.add<&P::TableChunk_clear>("TableChunk_clear", "action<chunk>");
  m.add<&P::TableChunk_hasKey>("TableChunk_hasKey", "action<chunk, string> returns boolean@");
  m.add<&P::TableChunk_size>("TableChunk_size", "action<chunk> returns integer");
  m.add<&P::TableChunk_begin>("TableChunk_begin", "action<chunk> returns chunk");
  m.add<&P::TableChunk_persist>("TableChunk_persist", "action<chunk, float> returns integer");
  m.add<&P::TableChunk_enqueueColumn>("TableChunk_enqueueColumn", "action<chunk, string> returns integer");
  m.add<&P::TableChunk_getTableName>("TableChunk_getTableName", "action<chunk> returns string");
  m.add<&P::TableChunk_getStoreName>("TableChunk_getStoreName", "action<chunk> returns string");
  m.add<&P::TableChunk_subscribeRowChanged>("TableChunk_subscribeRowChanged", "action<chunk, integer>");
  m.add<&P::TableChunk_unsubscribe>("TableChunk_unsubscribe", "action<chunk, integer>");
  m.add<&P::TableChunk_getFieldIndex>("TableChunk_getFieldIndex", "action<chunk, string> returns integer");

  m.add<&P::IteratorChunk_done>("IteratorChunk_done", "action<chunk> returns boolean");
  m.add<&P::IteratorChunk_getKey>("IteratorChunk_getKey", "action<chunk> returns string");
  m.add<&P::IteratorChunk_getRow>("IteratorChunk_getRow", "action<chunk> returns chunk");
  // The only result is the integer position; the sequence is an argument and is not handed back.
  m.add<&P::IteratorChunk_appendKeysImpl>("IteratorChunk_appendKeysImpl",
                                          "action<chunk,sequence<string>,integer> returns integer");
  m.add<&P::IteratorChunk_step>("IteratorChunk_step", "action<chunk>");
  m.add<&P::IteratorChunk_getKeys>("IteratorChunk_getKeys", "action<chunk, integer> returns sequence<string>");

  m.add<&P::RowChunk_update>("RowChunk_update", "action<chunk>");
  m.add<&P::RowChunk_copy>("RowChunk_copy", "action<chunk, chunk>");
  m.add<&P::RowChunk_remove>("RowChunk_remove", "action<chunk>");
  // tryCommit and tryCommitOrUpdate have a boolean result, while commit and forceCommit have none,
  // so a caller of the latter two learns of a failure only through the exception.
  m.add<&P::RowChunk_tryCommit>("RowChunk_tryCommit", "action<chunk, float> returns boolean");
  m.add<&P::RowChunk_commit>("RowChunk_commit", "action<chunk, float>");
  m.add<&P::RowChunk_tryCommitOrUpdate>("RowChunk_tryCommitOrUpdate", "action<chunk, float> returns boolean");
  m.add<&P::RowChunk_forceCommit>("RowChunk_forceCommit", "action<chunk, float>");
  m.add<&P::RowChunk_getKey>("RowChunk_getKey", "action<chunk> returns string");
  m.add<&P::RowChunk_inTable>("RowChunk_inTable", "action<chunk> returns boolean");
  m.add<&P::RowChunk_getBoolean>("RowChunk_getBoolean", "action<chunk, string> returns boolean@");
  m.add<&P::RowChunk_getInteger>("RowChunk_getInteger", "action<chunk, string> returns integer@");
  m.add<&P::RowChunk_getFloat>("RowChunk_getFloat", "action<chunk, string> returns float@");
  m.add<&P::RowChunk_getString>("RowChunk_getString", "action<chunk, string> returns string@");
  m.add<&P::RowChunk_getDecimal>("RowChunk_getDecimal", "action<chunk, string> returns decimal@");
  m.add<&P::RowChunk_setBoolean>("RowChunk_setBoolean", "action<chunk, string, boolean>@");
  m.add<&P::RowChunk_setInteger>("RowChunk_setInteger", "action<chunk, string, integer>@");
  m.add<&P::RowChunk_setFloat>("RowChunk_setFloat", "action<chunk, string, float>@");
  m.add<&P::RowChunk_setString>("RowChunk_setString", "action<chunk, string, string>@");
  m.add<&P::RowChunk_removeNonSchema>("RowChunk_removeNonSchema", "action<chunk, string>@");
  m.add<&P::RowChunk_setDecimal>("RowChunk_setDecimal", "action<chunk, string, decimal>@");
  m.add<&P::RowChunk_getTableName>("RowChunk_getTableName", "action<chunk> returns string");
  m.add<&P::RowChunk_getStoreName>("RowChunk_getStoreName", "action<chunk> returns string");
  m.add<&P::RowChunk_getFieldType>("RowChunk_getFieldType", "action<chunk, string> returns string@");
  m.add<&P::RowChunk_getKeys>("RowChunk_getKeys", "action<chunk> returns sequence<string>");
  m.add<&P::RowChunk_validateSchema>("RowChunk_validateSchema",
                                     "action<chunk, sequence<string>, sequence<string> >");
}

}  // namespace com::veloq::storage_plugin
