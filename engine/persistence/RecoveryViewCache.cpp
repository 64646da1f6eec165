/*
 * Turns key cells into the texts that index a table's rows during recovery. Equal keys must give
 * equal text, because rows are found by comparing strings.
 */
#include "persistence/RecoveryViewCache.h"

#include <cstdio>

#include "runtime/PersistenceException.h"
#include "runtime/Schema.h"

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
      // Seventeen significant digits keep different doubles apart, and the longest such text fits
      // in the 32 bytes.
      char text[32];
      std::snprintf(text, sizeof(text), "%.17g", cell.f);
      return text;
    }
    default:
      return std::to_string(cell.u);
  }
}

std::string recoveryHeaderKeyText(const CellValue& cell, const Schema& schema, unsigned column) {
  const TypeDisc kind = schema.getTypes()[column];
  if (kind != REFERENCE_OR_STRING) return recoveryKeyText(cell, kind);
  uint64_t id = 0;
  if (!detail::parseReferenceText(cell.s, id)) {
    throw PersistenceException(schema, std::string("Malformed reference in key column ") + schema.getNames()[column] +
                                           ": \"" + (cell.s == nullptr ? "null" : cell.s) + "\"");
  }
  // Plain decimal matches the std::to_string that RecoveryView::recoverObjects applies to a
  // numeric key, so a reference to id 42 is found under "42".
  return std::to_string(id);
}

RecoveryViewCache::RecoveryViewCache() = default;

RecoveryViewCache::~RecoveryViewCache() = default;

}  // namespace com::veloq::zavuvivivu::persistence
