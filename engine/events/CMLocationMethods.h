// The built-in methods of ROZ's location, registered by
// ZavuvivivuLocationType::initialiseMethods in this order:
//   expand(float w) returns location: a new rectangle grown by w on every
//     side (shrunk for a negative w), keeping the corner order: where
//     x1 < x2, x1 - w and x2 + w, else x1 + w and x2 - w (likewise y).
//   inside(location b) returns boolean: whether the receiver lies strictly
//     within b on both axes, whatever the corner order; touching an edge is
//     not inside, and any NaN coordinate gives false.
//   hash() returns integer: the location type's hash, 0 given as -1; a NaN
//     coordinate raises MethodRuntimeError ("ArithmeticException",
//     "Illegal use of NaN as all or part of a dictionary key").
// All three take the receiver first, have side effects and let nothing
// escape.
//
// Thread safety: method objects are immutable and shared by every context.
#ifndef VQENGINE_EVENTS_CMLOCATIONMETHODS_H
#define VQENGINE_EVENTS_CMLOCATIONMETHODS_H

#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class CMLocationExpand : public ZavuvivivuMethod {
 public:
  CMLocationExpand();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMLocationInside : public ZavuvivivuMethod {
 public:
  CMLocationInside();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMLocationHash : public ZavuvivivuMethod {
 public:
  CMLocationHash();
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
