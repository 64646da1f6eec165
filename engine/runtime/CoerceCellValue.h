// coerceCellValue and typeEquivalent: how a stored cell is carried from one
// column kind to another when an upgrader changes a column's kind; and
// anyCellKind, the kind of what an Any cell holds.
//
// typeEquivalent(a, b) (not symmetric): equal kinds; a Integer, Boolean or
// Reference with b Integer, Boolean, Reference or Any; or a Any, whatever b.
//
// coerceCellValue(value, from, to): equal kinds give the value unchanged
// (texts are not copied: the caller stores the result with setValue, which
// copies). Otherwise:
//   to String/Type:  only from String or Type (the text unchanged)
//   to Float:        text read as a number; Integer converted; Boolean 1.0/0.0
//   to Integer:      text read as a signed integer (trailing text allowed);
//                    Float truncated toward zero; Boolean 1/0
//   to Boolean:      text exactly "true"; Float/Integer not zero
//   to Reference:    text read as an unsigned integer; Float converted to
//                    unsigned; Integer's 64 bits; Boolean 1/0
//   to Decimal:      text read as a decimal; the nearest decimal of a Float;
//                    an Integer exactly; Boolean 1/0
// A Decimal source gives a Float its nearest double and an Integer or
// Reference its value rounded toward zero. Every other pair (Any, blobs,
// ReferenceOrString, Reference as a source) raises TypeMismatchException.
// Unreadable text and numbers beyond the target's range read as 0.
//
// Thread safety: pure functions.
#ifndef VQENGINE_RUNTIME_COERCECELLVALUE_H
#define VQENGINE_RUNTIME_COERCECELLVALUE_H

#include "runtime/PersistenceException.h"
#include "runtime/TypeDisc.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

// A cell that cannot be converted: "Cannot convert from type <from> to <to>"
// with the kinds' names as Schema::typeDiscToString gives them.
class TypeMismatchException : public PersistenceException {
 public:
  TypeMismatchException(TypeDisc from, TypeDisc to);
  ~TypeMismatchException() override;
};

bool typeEquivalent(TypeDisc a, TypeDisc b);

CellValue coerceCellValue(CellValue value, TypeDisc from, TypeDisc to);

// The kind of the value an Any cell holds, by the ANY_TYPE_NAMES name in the
// Type cell before it: Float, Integer, Boolean, Reference or Decimal, and
// String for every other name.
TypeDisc anyCellKind(const char* typeName);

}  // namespace com::veloq::zavuvivivu::persistence

#endif
