// Schema: the fixed list of typed fields of a table. ROZ describes it when
// it prepares a table, as two parallel lists of field names and type names
// plus the options of the table's two scenario views; Schema::Spec turns
// that into the lookups the rest of the plug-in uses (field index of a
// name, type of each index, position of a field among the fields of its
// type). Schema is the immutable, shared form that a table, its rows and
// its maker point to; for a zavuvivivu-persistent table it also writes its
// field rows into "+Schemas" and opens the engine table "SchemaId:<id>"
// that holds the table's rows.
//
// Field names compare without regard to ASCII case and keep the case in
// which they were first given; type names compare exactly. A
// zavuvivivu-persistent Spec carries one more, hidden trailing
// slot (the row's persistence id): traits longer than the names is how a
// zavuvivivu-persistent schema is recognised.
//
// Failures are std::runtime_error with fixed texts (see the .cpp).
// Thread safety: a Spec is built by one thread; a Schema is immutable and
// read from any thread, only its reference count changes (atomically).
#ifndef PLUGINS_EPL_TABLES_SCHEMA_H
#define PLUGINS_EPL_TABLES_SCHEMA_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "CStringMap.h"
#include "OurString.h"
#include "ZavuvivivuTables.h"
#include "connectivity/list_t.h"
#include "platform/RefCountedObject.h"

namespace com::veloq::storage_plugin {

class RecordVaultPlugin;

// The numbers index the per-type lookups of the plug-in.
enum FieldType : uint32_t {
  kFieldInteger = 0,
  kFieldFloat = 1,
  kFieldBoolean = 2,
  kFieldString = 3,
  kFieldPersistentID = 4,
  kFieldDecimal = 5,
};

// The hidden last slot of a row of a zavuvivivu-persistent table: the row's
// persistence id, 0 while it has none.
struct PersistentID {
  int64_t id;
};

class Schema : public com::veloq::RefCountedObject {
 public:
  // One field type. Exactly six exist, compared by address.
  struct Traits {
    FieldType type;
    const char* eplName;          // null for the persistent id
    const char* sqlType;          // column type in SQLite files
    const std::type_info* valueType;
    const char* persistenceType;  // column type in the engine's persistence
  };

  // The five value types in their fixed order: integer, float, boolean,
  // string, decimal.
  static const std::array<Traits, 5> traitDescriptors;
  static const Traits persistenceIdTraits;

  class Spec {
   public:
    struct View {
      bool expose = false;
      std::string displayName;  // empty: the scenario makes one up
      std::string description;  // empty: the scenario makes one up
      // Equal when neither is exposed, or both are with equal texts.
      bool operator==(const View& other) const;
    };

    // An empty Spec, for recovery's addField calls.
    Spec() = default;
    // names and types: lists of strings of equal length.
    Spec(const com::tarnwell::connectivity10_11_1::list_t& names,
         const com::tarnwell::connectivity10_11_1::list_t& types, bool exposeMemoryView, bool exposePersistentView,
         const char* memoryDisplayName, const char* memoryDescription, const char* persistentDisplayName,
         const char* persistentDescription, bool zavuvivivuPersistent);
    Spec(const Spec& other);
    Spec& operator=(const Spec&) = delete;

    void addName(size_t index, const char* name);
    // Recovery: entry index (growing the slots) gets the type's traits.
    void addField(size_t index, const char* name, const char* typeName);
    void finalise(bool zavuvivivuPersistent);

    // Fields of one of the five value types (integer 0, float 1, boolean 2,
    // string 3, decimal 4 in traitDescriptors order).
    uint64_t fieldsByType(size_t descriptor) const { return countByType[descriptor]; }
    // names resized to the field count, each name at its index.
    void getFields(std::vector<std::string>& names) const;

    CStringMap<size_t, false> nameIndex;
    CStringMap<std::pair<size_t, FieldType>, false> typeIndex;
    std::vector<const Traits*> traits;
    View memoryView;
    View persistentView;
    std::array<uint64_t, 5> countByType{};
  };

  // plugin's "+Schemas" table receives the field rows of a new
  // zavuvivivu-persistent schema (schemaId 0); recovery passes the stored
  // id, and then nothing is written.
  Schema(const Spec& spec, const RecordVaultPlugin& plugin, int64_t schemaId);

  const Spec& spec() const { return spec_; }
  // Recovery, before the schema is shared: the memory view's options from
  // its table's stored row.
  void recoverMemoryView(bool expose, const std::string& displayName, const std::string& description);
  int64_t getSchemaId() const { return schemaId_; }
  bool isZavuvivivuPersistent() const { return spec_.traits.size() > spec_.nameIndex.size(); }
  // The engine table of the rows; zavuvivivu-persistent schemas only.
  const ZavuvivivuTables::PersistentTable* engineTable() const { return engineTable_ ? &*engineTable_ : nullptr; }

  // The field index of name, without regard to case. "Name '<name>' not
  // found in Schema".
  size_t lookupName(const char* name) const;
  // Throws that error for name.
  [[noreturn]] static void nameNotFound(const char* name);
  // Whether rows of both schemas take each other's values slot for slot:
  // the same schema, or the same names (without regard to case) at the
  // same indexes and the same types.
  bool sameFields(const Schema& other) const;

 private:
  Spec spec_;
  int64_t schemaId_ = 0;
  std::optional<ZavuvivivuTables::PersistentTable> engineTable_;
};

// The exact, case-sensitive traits of a ROZ type name, or null.
const Schema::Traits* findTraits(const char* typeName);

// A typed accessor of one field; only strings have one.
template <typename T>
class Column;

template <>
class Column<com::veloq::SQLite::OurString> {
 public:
  // "Name '<name>' not found in Schema", or "Incompatible column type" when
  // the field does not hold strings.
  Column(const Schema& schema, const char* name);
  size_t index() const { return index_; }

 private:
  size_t index_;
};

}  // namespace com::veloq::storage_plugin

#endif
