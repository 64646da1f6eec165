// ExpressionResult: what the semantic checker learns from one expression or
// name: the type it has, the member or named object it denotes, and whether
// it is a run-time value. A value type; it owns nothing.
#ifndef VQENGINE_COMPILER_EXPRESSIONRESULT_H
#define VQENGINE_COMPILER_EXPRESSIONRESULT_H

namespace com::veloq::zavuvivivu {

class NamedObject;
class ZavuvivivuMember;
class ZavuvivivuType;
class ZavuvivivuTypeDependent;

struct ExpressionResult {
  // Nothing resolved: type is the compiler's error type, the rest cleared.
  ExpressionResult();

  NamedObject* object = nullptr;                 // the type or namespace named; a value's type
  ZavuvivivuType* type = nullptr;                // the expression's type
  ZavuvivivuMember* member = nullptr;            // the field, local, constant or action denoted
  ZavuvivivuTypeDependent* dependent = nullptr;  // the type that holds member
  bool isInstance = false;                       // a value computed or held at run time
  bool hasChildInstance = false;                 // member reached through an instance
};

}  // namespace com::veloq::zavuvivivu

#endif
