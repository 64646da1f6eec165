// TypedValuesIterator: a read position in a recovered user row. Readers take
// the current cell as an ROZ value with getValue, then advance index.
//
//   TypedValuesIterator it{0, &row};
//   ZavuvivivuValue count = it.getValue(args, recovered); ++it.index;
//
// Thread safety: none; used by the thread that recovers.
#ifndef VQENGINE_RUNTIME_TYPEDVALUESITERATOR_H
#define VQENGINE_RUNTIME_TYPEDVALUESITERATOR_H

#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

struct TypedValuesIterator {
  unsigned index;
  const TypedValuesImpl<8, 1>* row;

  // The current cell as an ROZ value (an ANY cell by the kind the TYPE cell
  // before it names); see TypedValuesImpl::getValue. A position past the
  // row's cells raises PersistenceException.
  ZavuvivivuValue getValue(const CorrObjBaseConstructorArgs& args, RecoveredObjects* recovered) const;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
