// ZavuvivivuAnyType: the type object of `any`, whose values hold a value of
// any other type, or nothing.
//
// An any value is one slot holding a reference to the held object itself
// (no wrapper), or null for the empty any. Primitive values are not objects:
// boxIfNeeded wraps them in a fresh box of the primitive's boxed event type
// (events/ZavuvivivuBoxedPrimitiveType), and every place that stores a
// primitive into an any goes through it. The held type of a box is its
// primitive, so a boxed 5 prints "any(integer,5)".
//
// Equality needs the same held type; the order puts the empty any first and
// values of different held types in the byte order of the held types'
// names. Parsing any text or connectivity data is not supported yet (both
// throw ZavuvivivuRuntimeException).
//
// One instance, ZavuvivivuType::anyType ("any" in the root namespace), lives
// from start-up to the end of the process.
//
// Thread safety: the type object does not change after start-up; an any
// value belongs to the thread that holds it.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUANYTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUANYTYPE_H

#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuAnyType final : public ZavuvivivuType {
 public:
  ZavuvivivuAnyType(const char* name, NamedParent* parent);

  // The reference an any holds for value declared with type: null for no
  // type; a new box owned as args say for a primitive type (never shared);
  // otherwise the value itself as an object reference.
  static ZavuvivivuValue boxIfNeeded(ZavuvivivuValue value, ZavuvivivuType* type,
                                     const CorrObjBaseConstructorArgs& args);
  // The type whose name and operations stand for the held object: the
  // primitive for a box, else the object's own type.
  static ZavuvivivuType* heldType(ZavuvivivuObjectBase* held);

  llvm::Type* getLLVMType() override;
  // The empty any.
  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) override;
  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  uint64_t hashImpl(ZavuvivivuValue v) override;
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  // "any()" or "any(<held type>,<held value>)"; an object already numbered
  // by the counter is written "@n" instead.
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  // An empty datum for the empty any, else the held value's form.
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
