// InterpreterCasts: the type tests that the instructions on `any` values
// (CASTCHECK, CASTOPT, ISTYPE, UNMATCHEDSWITCHANY) share. An `any` holds a
// reference to its object, or null when empty; a primitive travels in it as
// an object of the primitive's boxed type. There is no subtyping between ROZ
// types: the tests compare type objects only.
//
// Thread safety: read-only on type objects, which do not change while code
// that names them runs.
#ifndef VQENGINE_INTERPRETER_INTERPRETERCASTS_H
#define VQENGINE_INTERPRETER_INTERPRETERCASTS_H

#include <string>

namespace com::veloq::zavuvivivu {

class ZavuvivivuObjectBase;
class ZavuvivivuType;

namespace InterpreterCasts {

// Whether held (the object an `any` holds, may be null) is a value of
// target: not null, and of type target, or of target's boxed type when
// target is primitive.
bool matches(const ZavuvivivuObjectBase* held, const ZavuvivivuType* target);

// The type name shown in messages for a held object: its type's full name,
// but the primitive's name for a boxed primitive ("integer", not the box).
const std::string& shownTypeName(const ZavuvivivuObjectBase* held);

// Whether target is the type of action values, which may be cast from an
// empty `any`.
bool isActionType(const ZavuvivivuType* target);

}  // namespace InterpreterCasts

}  // namespace com::veloq::zavuvivivu

#endif
