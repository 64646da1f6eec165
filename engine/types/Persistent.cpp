/*
 * Helpers behind the Persistent template that do not depend on its parameters: they move single
 * field cells between values and rows, request the recovery's third phase and log a failed row
 * removal.
 */
#include "types/Persistent.h"

#include "execution/MThreadRecoverer.h"
#include "runtime/RecoveredSlot.h"
#include "runtime/Schema.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::persistence {

void logRowRemovalFailure(const ZavuvivivuObjectBase& value, const std::exception& e) {
  engineLog(logging::LoggingService::ERROR, "Failed to remove the persisted row of a %s: %s",
            value.getType()->getFullName().c_str(), e.what());
}

void writeFieldCell(TypedValuesImpl<8, 1>& row, unsigned i, ZavuvivivuType* type, ZavuvivivuValue value) {
  row.setValue(i, static_cast<unsigned>(Schema::getType(type)), value);
}

ZavuvivivuValue readFieldCell(const TypedValuesImpl<8, 1>& row, unsigned i, ZavuvivivuType* type,
                              const CorrObjBaseConstructorArgs& args, RecoveredObjects* recovered) {
  // The stored kind, not type, decides how the cell is read; type only supplies the default. With
  // a row of 3 cells and 4 fields, i = 0 to 2 come from the row and i = 3 falls through to
  // initialise.
  if (i < row.size()) return TypedValuesImpl<8, 1>::getValue(row[i], row.kindOf(i), args, recovered);
  ZavuvivivuValue value;
  type->initialise(value, args);
  return value;
}

ZavuvivivuValue readFieldCell(const TypedValuesImpl<8, 1>& row, unsigned i, const CorrObjBaseConstructorArgs& args,
                              RecoveredObjects* recovered, const RecoveredSlot& slot) {
  if (i < row.size()) return TypedValuesImpl<8, 1>::getValue(row[i], row.kindOf(i), args, recovered, slot);
  ZavuvivivuValue value;
  slot.declared()->initialise(value, args);
  return value;
}

void askForPhase3(RecoveredObjects* recovered, PersistentObject* object, const TypedValuesImpl<8, 1>& row) {
  // For null or another kind of recoverer the cast gives null and the request is dropped.
  if (auto* recoverer = dynamic_cast<MThreadRecoverer*>(recovered)) recoverer->needPhase3(object, row);
}

}  // namespace com::veloq::zavuvivivu::persistence
