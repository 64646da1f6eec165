#include "runtime/Schema.h"

#include <unordered_set>

#include "persistence/CoerceCellValue.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::persistence {

Schema::Schema(const char* name, HeaderType header) : Schema(std::string(name), header) {}

Schema::Schema(const std::string& name, HeaderType header) : name_(name), header_(header) {
  const HeaderInfo* info = HeaderInfo::infos[header];
  types_.assign(info->types, info->types + info->count);
  names_.assign(info->names, info->names + info->count);
}

void Schema::addUserColumn(const char* name, TypeDisc kind) { addUserColumn(std::string(name), kind); }

void Schema::addUserColumn(const std::string& name, TypeDisc kind) {
  types_.push_back(kind);
  names_.push_back(name);
}

void Schema::addUserColumn(const char* name, ZavuvivivuType* type) { addUserColumn(name, getType(type)); }

TypeDisc Schema::getType(ZavuvivivuType* type) {
  if (type == nullptr) return REFERENCE;
  if (type == ZavuvivivuType::stringType) return STRING;
  if (type == ZavuvivivuType::floatType) return FLOAT;
  if (type == ZavuvivivuType::integerType) return INTEGER;
  if (type == ZavuvivivuType::boolType) return BOOLEAN;
  if (type == ZavuvivivuType::decimalType) return DECIMAL;
  if (type == ZavuvivivuType::anyType) return REFERENCE_OR_STRING;
  return REFERENCE;
}

std::string Schema::typeDiscToString(TypeDisc kind) {
  static const char* const names[] = {"String", "Float", "Integer", "Boolean",  "Reference",
                                      "Type",   "Any",   nullptr,   "Decimal", "ReferenceOrString"};
  if (kind >= 0 && kind <= LAST_TYPE_DISC && names[kind] != nullptr) return names[kind];
  return std::to_string(static_cast<int32_t>(kind));
}

std::string Schema::toString() const {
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

bool Schema::isEquivalent(const Schema& other) const {
  if (header_ != other.header_ || names_ != other.names_ || types_.size() != other.types_.size()) return false;
  // A stored column is kept when its cells read as the requested kind.
  for (size_t i = 0; i < types_.size(); ++i) {
    if (!typeEquivalent(types_[i], other.types_[i])) return false;
  }
  return true;
}

int Schema::findColumn(const std::string& name) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return static_cast<int>(i);
  }
  return -1;
}

bool Schema::checkDuplicateNames() const {
  std::unordered_set<std::string> seen;
  for (const auto& name : names_) {
    if (!seen.insert(name).second) return true;
  }
  return false;
}

}  // namespace com::veloq::zavuvivivu::persistence
