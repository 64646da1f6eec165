#include "persistence/RecoveryViewCache.h"

#include <cstdio>

namespace com::veloq::zavuvivivu::persistence {

std::string recoveryKeyText(const CellValue& cell, TypeDisc kind) {
  switch (kind) {
    case STRING:
    case TYPE:
    case REFERENCE_OR_STRING:
      return cell.s == nullptr ? std::string() : std::string(cell.s);
    case INTEGER:
      return std::to_string(cell.i);
    case BOOLEAN:
      return (cell.u & 1) != 0 ? "true" : "false";
    case FLOAT: {
      char text[32];
      std::snprintf(text, sizeof(text), "%.17g", cell.f);
      return text;
    }
    default:
      return std::to_string(cell.u);
  }
}

RecoveryViewCache::RecoveryViewCache() = default;

RecoveryViewCache::~RecoveryViewCache() = default;

}  // namespace com::veloq::zavuvivivu::persistence
