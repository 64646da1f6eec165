// Schema: the layout of one persisted table.
//
// A schema holds, in order, the column kinds, the column names (same length),
// the table name and the header kind. The header columns of
// HeaderInfo::infos[header] come first; user columns follow in the order in
// which they were added. Column names are unique within a schema: the store
// checks that when a table is opened (PersistInterface::checkSchema), not
// addUserColumn. A schema is a value; every table keeps its own copy, and
// rows borrow pointers into that copy's kinds, so a table's schema is never
// changed after the table is opened.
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

  // Appends a user column; nothing is checked here.
  void addUserColumn(const char* name, TypeDisc kind);
  void addUserColumn(const std::string& name, TypeDisc kind);
  // Appends a user column of the kind that getType gives for type.
  void addUserColumn(const char* name, ZavuvivivuType* type);
  // Sets the kind of header column index, for header kinds whose key kind
  // depends on the table (the "+key" of a dictionary's contents table).
  void setHeaderColumnKind(unsigned index, TypeDisc kind) { types_[index] = kind; }

  // The kind of the column that holds values of an ROZ type: string STRING,
  // float FLOAT, integer INTEGER, boolean BOOLEAN, decimal DECIMAL, any
  // REFERENCE_OR_STRING, every other type REFERENCE (the id of the
  // referenced persistent object).
  static TypeDisc getType(ZavuvivivuType* type);
  // "String", "Float", "Integer", "Boolean", "Reference", "Type", "Any",
  // "Decimal", "ReferenceOrString" for the kinds 0-6, 8 and 9; any other
  // number (7 included) as decimal text.
  static std::string typeDiscToString(TypeDisc kind);

  // The table name, " : ", then every column as name, ":" and its kind's
  // text, separated by ", ".
  std::string toString() const;

  // Equal: all four fields. Equivalent: same header kind, the same column
  // names, and each kind of this schema compatible with other's kind at the
  // same position (typeEquivalent(this kind, other kind): not symmetric);
  // the table name may differ.
  bool operator==(const Schema& other) const;
  bool isEquivalent(const Schema& other) const;
  // The index of the column named name, or -1.
  int findColumn(const std::string& name) const;
  // Whether two columns share a name.
  bool checkDuplicateNames() const;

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
