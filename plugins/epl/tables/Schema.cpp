#include "Schema.h"

#include <strings.h>

#include <cstring>
#include <stdexcept>
#include <utility>

#include "RecordVaultPlugin.h"
#include "connectivity/get.h"
#include "platform/Decimal64.h"

namespace com::veloq::storage_plugin {

using com::tarnwell::connectivity10_11_1::get;
using com::tarnwell::connectivity10_11_1::list_t;

const std::array<Schema::Traits, 5> Schema::traitDescriptors = {{
    {kFieldInteger, "integer", "INTEGER", &typeid(long), "Integer"},
    {kFieldFloat, "float", "NUMERIC", &typeid(double), "Float"},
    {kFieldBoolean, "boolean", "INTEGER", &typeid(bool), "Boolean"},
    {kFieldString, "string", "TEXT", &typeid(com::veloq::SQLite::OurString), "String"},
    {kFieldDecimal, "decimal", "DECIMAL", &typeid(decimal64), "Decimal"},
}};

const Schema::Traits Schema::persistenceIdTraits = {kFieldPersistentID, nullptr, nullptr, &typeid(PersistentID),
                                                    nullptr};

namespace {

// The entry of traits in traitDescriptors.
size_t descriptorOf(const Schema::Traits* traits) {
  return static_cast<size_t>(traits - Schema::traitDescriptors.data());
}

std::string text(const char* value) { return value == nullptr ? std::string() : std::string(value); }

}  // namespace

const Schema::Traits* findTraits(const char* typeName) {
  if (typeName == nullptr) return nullptr;
  for (const Schema::Traits& traits : Schema::traitDescriptors) {
    if (strcmp(traits.eplName, typeName) == 0) return &traits;
  }
  return nullptr;
}

bool Schema::Spec::View::operator==(const View& other) const {
  if (!expose && !other.expose) return true;
  return expose == other.expose && displayName == other.displayName && description == other.description;
}

Schema::Spec::Spec(const list_t& names, const list_t& types, bool exposeMemoryView, bool exposePersistentView,
                   const char* memoryDisplayName, const char* memoryDescription, const char* persistentDisplayName,
                   const char* persistentDescription, bool zavuvivivuPersistent) {
  if (names.size() != types.size()) throw std::runtime_error("Number of names and types differ in Schema construction");
  memoryView.expose = exposeMemoryView;
  persistentView.expose = exposePersistentView;
  if (exposePersistentView && zavuvivivuPersistent) {
    throw std::runtime_error("Cannot expose persistent view of zavuvivivu-persistent tables");
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const char* typeName = get<const char*>(types.at(i));
    const Traits* traits = findTraits(typeName);
    if (traits == nullptr) throw std::runtime_error("Unrecognised type '" + text(typeName) + "'");
    this->traits.push_back(traits);
    addName(i, get<const char*>(names.at(i)));
  }
  finalise(zavuvivivuPersistent);
  memoryView.displayName = text(memoryDisplayName);
  memoryView.description = text(memoryDescription);
  persistentView.displayName = text(persistentDisplayName);
  persistentView.description = text(persistentDescription);
}

Schema::Spec::Spec(const Spec& other)
    : traits(other.traits),
      memoryView(other.memoryView),
      persistentView(other.persistentView),
      countByType(other.countByType) {
  for (const auto& [name, index] : other.nameIndex) nameIndex.insert(name, &index);
  for (const auto& [name, position] : other.typeIndex) typeIndex.insert(name, &position);
}

void Schema::Spec::addName(size_t index, const char* name) {
  if (name == nullptr || *name == '\0') throw std::runtime_error("\"\" is not a valid field name in Schema");
  if (!nameIndex.insert(name, &index).second) {
    throw std::runtime_error("Field name '" + std::string(name) + "' duplicated in Schema");
  }
}

void Schema::Spec::addField(size_t index, const char* name, const char* typeName) {
  if (traits.size() < index + 1) traits.resize(index + 1, nullptr);
  traits[index] = findTraits(typeName);
  addName(index, name);
}

void Schema::Spec::finalise(bool zavuvivivuPersistent) {
  for (const Traits* entry : traits) {
    if (entry == nullptr) throw std::runtime_error("Missing field description in schema during recovery");
  }
  countByType.fill(0);
  std::vector<std::string> names;
  getFields(names);
  for (size_t i = 0; i < names.size(); ++i) {
    size_t k = descriptorOf(traits[i]);
    std::pair<size_t, FieldType> position{countByType[k], traits[i]->type};
    typeIndex.insert(names[i].c_str(), &position);
    ++countByType[k];
  }
  if (zavuvivivuPersistent) traits.push_back(&persistenceIdTraits);
}

void Schema::Spec::getFields(std::vector<std::string>& names) const {
  names.assign(nameIndex.size(), std::string());
  for (const auto& [name, index] : nameIndex) {
    if (index < names.size()) names[index] = name;
  }
}

Schema::Schema(const Spec& spec, const RecordVaultPlugin& plugin, int64_t schemaId) : spec_(spec) {
  if (!isZavuvivivuPersistent()) return;
  const auto& engine = RecordVaultPlugin::zavuvivivu;
  schemaId_ = schemaId != 0 ? schemaId : static_cast<int64_t>(engine.getUniqueID());
  std::vector<std::string> names;
  spec_.getFields(names);
  list_t columnNames;
  list_t columnTypes;
  for (size_t i = 0; i < names.size(); ++i) {
    const Traits* traits = spec_.traits[i];
    if (schemaId == 0) {
      list_t row;
      row.emplace_back(static_cast<long>(schemaId_));
      row.emplace_back(static_cast<long>(i));
      row.emplace_back(names[i].c_str());
      row.emplace_back(traits->eplName);
      plugin.zavuvivivuTables.schemas().updateRow(engine.getUniqueID(), std::move(row));
    }
    columnNames.emplace_back(names[i].c_str());
    columnTypes.emplace_back(traits->persistenceType);
  }
  std::string table = "SchemaId:" + std::to_string(schemaId_);
  engineTable_ = engine.openTable(table.c_str(), std::move(columnNames), std::move(columnTypes));
}

void Schema::recoverMemoryView(bool expose, const std::string& displayName, const std::string& description) {
  spec_.memoryView.expose = expose;
  spec_.memoryView.displayName = displayName;
  spec_.memoryView.description = description;
}

size_t Schema::lookupName(const char* name) const {
  if (name == nullptr) nameNotFound(name);
  auto at = spec_.nameIndex.find(name);
  if (at == spec_.nameIndex.end()) nameNotFound(name);
  return at->second;
}

void Schema::nameNotFound(const char* name) {
  throw std::runtime_error("Name '" + text(name) + "' not found in Schema");
}

bool Schema::sameFields(const Schema& other) const {
  if (this == &other) return true;
  const Spec& left = spec_;
  const Spec& right = other.spec_;
  if (left.nameIndex.size() != right.nameIndex.size() || left.traits.size() != right.traits.size()) return false;
  for (auto l = left.nameIndex.begin(), r = right.nameIndex.begin(); l != left.nameIndex.end(); ++l, ++r) {
    if (strcasecmp(l->first, r->first) != 0 || l->second != r->second) return false;
  }
  return left.traits == right.traits;
}

Column<com::veloq::SQLite::OurString>::Column(const Schema& schema, const char* name)
    : index_(schema.lookupName(name)) {
  if (*schema.spec().traits[index_]->valueType != typeid(com::veloq::SQLite::OurString)) {
    throw std::runtime_error("Incompatible column type");
  }
}

}  // namespace com::veloq::storage_plugin
