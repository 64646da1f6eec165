// TypedValuesIterator: a position in a user row. Readers take the current
// cell of a recovered row as an ROZ value with getValue, then advance index;
// writers fill a row sized and typed for its table with put, which moves on.
//
//   TypedValuesIterator it{0, &row};
//   ZavuvivivuValue count = it.getValue(args, recovered); ++it.index;
//   it.put(ZavuvivivuValue::fromFloat(2.5));   // cell index, column's kind
//
// Thread safety: none; used by the thread that recovers.
#ifndef VQENGINE_RUNTIME_TYPEDVALUESITERATOR_H
#define VQENGINE_RUNTIME_TYPEDVALUESITERATOR_H

#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

// Defined in types/TypedValuesConversion.cpp, which knows the ROZ types.
struct TypedValuesIterator {
  unsigned index;
  TypedValuesImpl<8, 1>* row;

  // The current cell as an ROZ value (an ANY cell by the kind the TYPE cell
  // before it names); see TypedValuesImpl::getValue. A position past the
  // row's cells raises PersistenceException.
  ZavuvivivuValue getValue(const CorrObjBaseConstructorArgs& args, RecoveredObjects* recovered) const;
  // The same, a reference held to slot's type (a damaged one refused
  // naming slot, as TypedValuesImpl::getValue with a slot does).
  ZavuvivivuValue getValue(const CorrObjBaseConstructorArgs& args, RecoveredObjects* recovered,
                           const RecoveredSlot& slot) const;

  // Writes value into the current cell as the cell's column kind (objects
  // as their persistent ids), then moves on. A position past the row's
  // cells raises PersistenceException.
  void put(ZavuvivivuValue value);
  // Writes a persistent id into the current cell, a Reference column, for
  // a writer that holds the id rather than the object; then moves on. A
  // position past the row's cells, or a cell of another kind, raises
  // PersistenceException.
  void putId(uint64_t id);
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
