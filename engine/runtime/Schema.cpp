/*
 * Builds, compares, prints and searches the column layout of a persisted table. Kinds and names
 * live in two parallel vectors that the constructors and addUserColumn fill in step, and the other
 * methods index both with one position. Two comparisons exist: exact equality, and a directional
 * one that accepts compatible kinds.
 */
#include "runtime/Schema.h"

#include <unordered_set>

#include "runtime/CoerceCellValue.h"
#include "runtime/PersistenceException.h"

namespace com::veloq::zavuvivivu::persistence {

Schema::Schema(const char* name, HeaderType header) : Schema(std::string(name), header) {}

Schema::Schema(const std::string& name, HeaderType header) : name_(name), header_(header) {
  // The header kind indexes the table of header layouts directly, so it must be a valid one.
  const HeaderInfo* info = HeaderInfo::infos[header];
  types_.assign(info->types, info->types + info->count);
  names_.assign(info->names, info->names + info->count);
}

Schema::Schema(const char* name, HeaderType header, const std::vector<std::string>& names,
               const std::vector<TypeDisc>& kinds)
    : name_(name), header_(header) {
  // Cutting both lists to the shorter length keeps the vectors parallel: three names with two
  // kinds give two columns.
  const size_t count = names.size() < kinds.size() ? names.size() : kinds.size();
  names_.assign(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(count));
  types_.assign(kinds.begin(), kinds.begin() + static_cast<std::ptrdiff_t>(count));
}

void Schema::addUserColumn(const char* name, TypeDisc kind) { addUserColumn(std::string(name), kind); }

void Schema::addUserColumn(const std::string& name, TypeDisc kind) {
  types_.push_back(kind);
  names_.push_back(name);
}

std::string Schema::typeDiscToString(TypeDisc kind) {
  static const char* const names[] = {"String", "Float", "Integer", "Boolean",  "Reference",
                                      "Type",   "Any",   nullptr,   "Decimal", "ReferenceOrString"};
  // The range test comes first because kind is used as an index; kind 7 passes it but has a null
  // entry, and so prints as "7".
  if (kind >= 0 && kind <= LAST_TYPE_DISC && names[kind] != nullptr) return names[kind];
  return std::to_string(static_cast<int32_t>(kind));
}

std::string Schema::toString() const {
  // A table t with columns a (STRING) and b (INTEGER) gives "t : a:String, b:Integer".
  std::string out = name_ + " : ";
  for (size_t i = 0; i < types_.size(); ++i) {
    if (i != 0) out += ", ";
    out += names_[i];
    out += ":";
    out += typeDiscToString(types_[i]);
  }
  return out;
}

bool Schema::operator==(const Schema& other) const {
  return name_ == other.name_ && header_ == other.header_ && types_ == other.types_ && names_ == other.names_;
}

bool Schema::equivalent(const Schema& other) const {
  return name_ == other.name_ && header_ == other.header_ && names_ == other.names_ &&
         typesEquivalent(types_, other.types_);
}

bool Schema::typesEquivalent(const std::vector<TypeDisc>& a, const std::vector<TypeDisc>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Argument order matters, as typeEquivalent is not symmetric: a holds the requested kinds and
    // b those that must serve them.
    if (!typeEquivalent(a[i], b[i])) return false;
  }
  return true;
}

int Schema::findColumn(const std::string& name) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return static_cast<int>(i);
  }
  return -1;
}

int Schema::findColumn(const std::string& name, TypeDisc kind) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    // A column with the right name but an unsuitable kind does not end the search.
    if (names_[i] == name && typeEquivalent(kind, types_[i])) return static_cast<int>(i);
  }
  return -1;
}

void Schema::checkDuplicateNames() const {
  std::unordered_set<std::string> seen;
  for (const auto& name : names_) {
    // insert reports false in second when the name is already in the set, so the first repeat
    // throws.
    if (!seen.insert(name).second) throw PersistenceException(*this, "Duplicate column names");
  }
}

}  // namespace com::veloq::zavuvivivu::persistence
