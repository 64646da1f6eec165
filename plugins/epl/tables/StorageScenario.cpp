/*
 * Builds the event texts that present a table's rows as scenario instances and sends them to the
 * plug-in's emit context. The constructor fixes the names and renders the definition text once,
 * and the send methods then write one event each and pass it to send(). The instance id map is the
 * state that changes afterwards: the first event naming a row key gives it an id, and sendDeleted
 * drops it. The two subclasses differ in the view settings, wording and name suffix they pass up,
 * and in which rows of the table they visit.
 */
#include "StorageScenario.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Field.h"
#include "RecordVaultPlugin.h"
#include "ScenarioChunk.h"
#include "Table.h"
#include "VQ_EventWriter.h"

namespace com::veloq::storage_plugin {

namespace {

// Must match the length of the literal that scenarioName puts first, because decodeScenarioName
// starts reading at this index.
constexpr size_t kPrefixLength = 9;  // "DV_MEMST_"

// Escaping keeps the separators unambiguous: without it, store "a_b" with table "c" and store "a"
// with table "b_c" would both give "a_b_c". With it they give "a\_b_c" and "a_b\_c".
std::string escape(const std::string& name) {
  std::string escaped;
  escaped.reserve(name.size());
  for (char c : name) {
    if (c == '_' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Owns a writer until its text is taken.
class Writer {
 public:
  explicit Writer(const char* type) : writer_(VQ_EventWriter_ctor(VQ_EVENT_VALUE_EVENT, type)) {}
  ~Writer() { VQ_EventWriter_dtor(writer_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  VQ_EventWriter* get() const { return writer_; }
  Writer& add(const std::string& text) {
    VQ_EventWriter_addString(writer_, text.c_str());
    return *this;
  }
  Writer& add(int64_t value) {
    VQ_EventWriter_addInt(writer_, value);
    return *this;
  }
  // Has its own name because a double passed to add would convert silently to int64_t and lose its
  // fraction.
  Writer& addFloat(double value) {
    VQ_EventWriter_addFloat(writer_, value);
    return *this;
  }
  // Hands nested (a sequence or dictionary) to the event.
  Writer& add(VQ_EventWriter* nested) {
    VQ_EventWriter_addRefValue(writer_, nested);
    return *this;
  }
  // The text is released with free, so a caller that needs it beyond the returned pointer's life
  // has to copy it.
  std::unique_ptr<char, decltype(&free)> text() const { return {VQ_EventWriter_toString(writer_), &free}; }

 private:
  VQ_EventWriter* writer_;
};

VQ_EventWriter* sequence() { return VQ_EventWriter_ctor(VQ_EVENT_VALUE_SEQUENCE, nullptr); }

VQ_EventWriter* strings(const std::vector<std::string>& texts) {
  VQ_EventWriter* list = sequence();
  for (const std::string& text : texts) VQ_EventWriter_addString(list, text.c_str());
  return list;
}

// The named fields of row as texts; the persistent-id slot is not one.
VQ_EventWriter* rowValues(const Row& row) {
  VQ_EventWriter* list = sequence();
  // Slots from this count upwards hold no named field and are left out, so the values line up with
  // the list from typeNames, which uses the same bound.
  size_t named = row.schema().spec().nameIndex.size();
  for (size_t slot = 0; slot < named; ++slot) Field::AddToEventWriterVisitor(list, row.typeOf(slot), row[slot]);
  return list;
}

std::vector<std::string> typeNames(const Schema::Spec& spec) {
  std::vector<std::string> types;
  size_t named = spec.nameIndex.size();
  for (size_t slot = 0; slot < named; ++slot) types.emplace_back(spec.traits[slot]->eplName);
  return types;
}

std::vector<std::string> fieldNames(const Schema::Spec& spec) {
  std::vector<std::string> names;
  spec.getFields(names);
  return names;
}

// Dictionary entries take their keys and values as 64-bit payloads, so a string travels as its
// address. The callers here pass string literals, which stay valid for the whole run.
uint64_t payload(const char* text) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text)); }

}  // namespace

StorageScenario::StorageScenario(Table& table, const std::string& tableName, const std::string& storeName,
                                 const Schema::Spec::View& view, const char* displayKind, const char* descriptionKind,
                                 const char* nameSuffix)
    : table_(&table),
      storeName_(storeName),
      tableName_(tableName),
      scenarioName_(scenarioName(storeName, tableName, nameSuffix)),
      displayName_(!view.displayName.empty() ? view.displayName
                                             : "DataView of " + tableName + " in store " + storeName + " (" +
                                                   displayKind + ")"),
      description_(!view.description.empty() ? view.description
                                             : "DataView showing the " + std::string(descriptionKind) +
                                                   " state of table " + tableName + " in store " + storeName +
                                                   " in the ZizuzuRizir plugin.") {
  const Schema::Spec& spec = table.getSchema().spec();
  // The order of the add calls is the field order of the event. The table's schema is read here,
  // so the table must have its schema in place before it builds its scenarios.
  Writer definition("com.veloq.scenario.Scenario");
  definition.add(scenarioName_).add(displayName_).add(description_);
  for (int i = 0; i < 4; ++i) definition.add(sequence());
  // The braces matter: a plain 0 could convert to an integer or to a null writer pointer, and the
  // call would be ambiguous.
  definition.add(strings(fieldNames(spec))).add(strings(typeNames(spec))).add(int64_t{0});
  VQ_EventWriter* options = VQ_EventWriter_ctor(VQ_EVENT_VALUE_DICTIONARY, nullptr);
  VQ_EventWriter_addDictValue(options, VQ_EVENT_VALUE_STRING, payload("isReadOnly"), VQ_EVENT_VALUE_STRING,
                              payload("true"));
  VQ_EventWriter_addDictValue(options, VQ_EVENT_VALUE_STRING, payload("type"), VQ_EVENT_VALUE_STRING,
                              payload("dataview"));
  definition.add(options);
  // The temporary text lives until the end of this statement, long enough for the string to copy
  // it. sendScenario later repeats this copy without reading the schema again.
  definition_ = definition.text().get();
}

StorageScenario::~StorageScenario() = default;

// The context is loaded anew for every event, so a change of emitter takes effect from the next
// send.
void StorageScenario::send(const char* text) const {
  RecordVaultPlugin::sendEvent(text, static_cast<uint64_t>(RecordVaultPlugin::emitter_context.load()));
}

void StorageScenario::sendScenario() const { send(definition_.c_str()); }

void StorageScenario::sendEvents(const RowPtr& oldRow, const RowPtr& newRow, int64_t rowKey, double timestamp) {
  // InstanceDied has to come before Deleted: both look the id up, and Deleted then erases it, so
  // in the reverse order InstanceDied would carry a newly made id.
  if (oldRow && !newRow) {
    sendInstanceDied(rowKey);
    sendDeleted(rowKey);
  }
  if (!oldRow && newRow) sendCreated(rowKey, newRow);
  // Runs in every case and relies on sendUpdate ignoring a null row. After a removal, or when both
  // rows are null, it therefore sends nothing.
  sendUpdate(rowKey, newRow, timestamp);
}

// Unlike sendUpdate and sendInstance, this throws on a null row, and does so before an id is
// handed out.
void StorageScenario::sendCreated(int64_t rowKey, const RowPtr& row) {
  if (!row) throw std::runtime_error("Attempt to read from removed Row");
  Writer event("com.veloq.scenario.Created");
  event.add(scenarioName_).add(int64_t{-1}).add(getInstanceId(rowKey)).add("*").add("RUNNING");
  event.add(sequence()).add(rowValues(*row));
  send(event.text().get());
}

void StorageScenario::sendUpdate(int64_t rowKey, const RowPtr& row, double timestamp) {
  if (!row) return;
  Writer event("com.veloq.scenario.Update");
  event.add(scenarioName_).add(getInstanceId(rowKey)).addFloat(timestamp).add(rowValues(*row));
  send(event.text().get());
}

void StorageScenario::sendInstance(const RowPtr& row, int64_t requestId, int64_t rowKey) {
  if (!row) return;
  Writer event("com.veloq.scenario.Instance");
  event.add(scenarioName_).add(requestId).add(getInstanceId(rowKey)).add("*").add("RUNNING");
  event.add(sequence()).add(rowValues(*row));
  send(event.text().get());
}

void StorageScenario::sendRequestInstancesDone(int64_t requestId) const {
  Writer event("com.veloq.scenario.RequestInstancesDone");
  event.add(scenarioName_).add(requestId);
  send(event.text().get());
}

void StorageScenario::sendInstanceDied(int64_t rowKey) {
  Writer event("com.veloq.scenario.InstanceDied");
  event.add(scenarioName_).add(getInstanceId(rowKey));
  send(event.text().get());
}

void StorageScenario::sendDeleted(int64_t rowKey) {
  Writer event("com.veloq.scenario.Deleted");
  event.add(scenarioName_).add(int64_t{-1}).add(getInstanceId(rowKey));
  send(event.text().get());
  // Erased only after the event has been written, since the event needs the id. A key never seen
  // before is given an id for this one event, which uses up a number.
  removeInstanceId(rowKey);
}

void StorageScenario::sendScenarioUnloaded() const {
  Writer event("com.veloq.scenario.ScenarioUnloaded");
  event.add(scenarioName_);
  send(event.text().get());
}

// Inserts the next number only when the key is absent, and the counter moves on only then. From a
// new scenario, keys 7, 3, 7 give 0, 1, 0; once 7 is deleted, its next event gets 2, because
// numbers are not reused.
int64_t StorageScenario::getInstanceId(int64_t rowKey) {
  auto [position, added] = instanceIds_.try_emplace(rowKey, nextInstanceId_);
  if (added) ++nextInstanceId_;
  return position->second;
}

void StorageScenario::removeInstanceId(int64_t rowKey) { instanceIds_.erase(rowKey); }

void StorageScenario::scenarioSnapshot(ScenarioChunk& chunk) const {
  const Schema::Spec& spec = table_->getSchema().spec();
  chunk.addInfo(scenarioName_, displayName_, description_, fieldNames(spec), typeNames(spec));
}

std::string StorageScenario::scenarioName(const std::string& storeName, const std::string& tableName,
                                          const char* suffix) {
  return "DV_MEMST_" + escape(storeName) + "_" + escape(tableName) + suffix;
}

// Reverses the escaping while splitting at bare underscores. After the prefix, "a\_b_t_memory"
// gives store "a_b" and table "t", and the suffix is dropped. A name without a bare underscore
// after the prefix leaves the table name empty.
std::pair<std::string, std::string> StorageScenario::decodeScenarioName(const std::string& name) {
  std::pair<std::string, std::string> names;
  if (name.size() <= kPrefixLength) return names;
  std::string* into = &names.first;
  for (size_t i = kPrefixLength; i < name.size(); ++i) {
    char c = name[i];
    // A backslash counts as an escape just before an underscore or another backslash; anywhere
    // else, also at the very end, it is kept as an ordinary character.
    if (c == '\\' && i + 1 < name.size() && (name[i + 1] == '_' || name[i + 1] == '\\')) {
      *into += name[++i];
    } else if (c == '_') {
      // The second bare underscore begins the suffix, so reading stops there.
      if (into == &names.second) break;
      into = &names.second;
    } else {
      *into += c;
    }
  }
  return names;
}

MemoryScenario::MemoryScenario(Table& table, const std::string& tableName, const std::string& storeName)
    : StorageScenario(table, tableName, storeName, table.getSchema().spec().memoryView, "in memory", "in-memory",
                      kMemorySuffix) {}

// Visiting can hand out ids for rows not yet named in an event, which is why this method is not
// const and needs the write lock.
void MemoryScenario::sendAllInstances(int64_t requestId) { table().visit_all(SendInstanceFunctor{*this, requestId}); }

PersistedScenario::PersistedScenario(Table& table, const std::string& tableName, const std::string& storeName)
    : StorageScenario(table, tableName, storeName, table.getSchema().spec().persistentView, "persistent",
                      "persistent", kPersistedSuffix) {}

// Visits the persisted rows rather than the current ones, so the answer agrees with the Update
// events of this view.
void PersistedScenario::sendAllInstances(int64_t requestId) { table().visit_all_persisted(SendInstanceFunctor{*this, requestId}); }

}  // namespace com::veloq::storage_plugin
