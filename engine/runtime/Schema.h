// Schema: the layout of one persisted table.
//
// A schema holds, in order, the column kinds, the column names (same length),
// the table name and the header kind. The header columns of
// HeaderInfo::infos[header] come first; user columns follow in the order in
// which they were added. Column names are unique within a schema: the store
// checks that when a table is opened (PersistInterface::checkSchema through
// checkDuplicateNames), not addUserColumn. A schema is a value; every table keeps its own copy, and
// rows borrow pointers into that copy's kinds, so a table's schema is never
// changed after the table is opened.
//
// The two members that take an ROZ type (addUserColumn of a type, getType)
// compare it with the built-in type objects, so they are compiled with the
// conversions between ROZ values and cells (types/TypedValuesConversion.cpp).
//
// Thread safety: none; built by one thread, then only copied and read.
#ifndef VQENGINE_RUNTIME_SCHEMA_H
#define VQENGINE_RUNTIME_SCHEMA_H

#include <string>
#include <vector>

#include "runtime/HeaderInfo.h"
#include "runtime/TypeDisc.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuType;
}

namespace com::veloq::zavuvivivu::persistence {

class Schema {
 public:
  // The table name, the header kind and its header columns.
  Schema(const char* name, HeaderType header);
  Schema(const std::string& name, HeaderType header);
  // Exactly the columns given, pairwise, as many as the shorter list has;
  // no header columns are added (a stored table's columns as the store
  // reads them back).
  Schema(const char* name, HeaderType header, const std::vector<std::string>& names,
         const std::vector<TypeDisc>& kinds);

  // Appends a user column; nothing is checked here.
  void addUserColumn(const char* name, TypeDisc kind);
  void addUserColumn(const std::string& name, TypeDisc kind);
  // Appends a user column of the kind that getType gives for type (this
  // and getType are in types/TypedValuesConversion.cpp, which knows the
  // types).
  void addUserColumn(const char* name, ZavuvivivuType* type);
  // Sets the kind of header column index, for header kinds whose key kind
  // depends on the table (the "+key" of a dictionary's contents table).
  void setHeaderColumnKind(unsigned index, TypeDisc kind) { types_[index] = kind; }

  // The kind of the column that holds values of an ROZ type: string STRING,
  // float FLOAT, integer INTEGER, boolean BOOLEAN, decimal DECIMAL, any
  // REFERENCE_OR_STRING, every other type REFERENCE (the id of the
  // referenced persistent object). In types/TypedValuesConversion.cpp.
  static TypeDisc getType(ZavuvivivuType* type);
  // "String", "Float", "Integer", "Boolean", "Reference", "Type", "Any",
  // "Decimal", "ReferenceOrString" for the kinds 0-6, 8 and 9; any other
  // number (7 included) as decimal text.
  static std::string typeDiscToString(TypeDisc kind);

  // The table name, " : ", then every column as name, ":" and its kind's
  // text, separated by ", ".
  std::string toString() const;

  // Equal: all four fields. Equivalent: the same table name, header kind
  // and column names, and each kind of this schema compatible with other's
  // kind at the same position (typeEquivalent(this kind, other kind): not
  // symmetric, so a stored Any column serves an expected String one but not
  // the other way round).
  bool operator==(const Schema& other) const;
  bool equivalent(const Schema& other) const;
  // Same length and pairwise typeEquivalent(a[i], b[i]).
  static bool typesEquivalent(const std::vector<TypeDisc>& a, const std::vector<TypeDisc>& b);
  // The index (header columns included) of the first column named name, or
  // -1.
  int findColumn(const std::string& name) const;
  // The index of the first column named name whose kind serves kind
  // (typeEquivalent(kind, column kind)), or -1: a request for ANY matches a
  // column of that name whatever its kind.
  int findColumn(const std::string& name, TypeDisc kind) const;
  // Raises PersistenceException "Duplicate column names" (with this
  // schema's text) when two columns, header columns included, share a name.
  void checkDuplicateNames() const;

  const std::string& getName() const { return name_; }
  HeaderType getHeaderType() const { return header_; }
  const std::vector<TypeDisc>& getTypes() const { return types_; }
  const std::vector<std::string>& getNames() const { return names_; }
  unsigned columnCount() const { return static_cast<unsigned>(types_.size()); }
  unsigned headerCount() const { return HeaderInfo::infos[header_]->count; }
  unsigned userColumnCount() const { return columnCount() - headerCount(); }
  // The kinds of the user columns (where the kinds of a user row point).
  const TypeDisc* userTypes() const { return types_.data() + headerCount(); }

 private:
  std::vector<TypeDisc> types_;
  std::vector<std::string> names_;
  std::string name_;
  HeaderType header_;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
