// ExpressionResult: what the semantic checker learns from one expression or
// name: the type it has, the member or named object it denotes, and whether
// it is a run-time value. A value type; it owns nothing.
#ifndef VQENGINE_COMPILER_EXPRESSIONRESULT_H
#define VQENGINE_COMPILER_EXPRESSIONRESULT_H

#include <iosfwd>
#include <string>

namespace com::veloq::zavuvivivu {

class NamedObject;
class ZavuvivivuMember;
class ZavuvivivuType;
class ZavuvivivuTypeDependent;

struct ExpressionResult {
  // Nothing resolved: type is the compiler's error type, the rest cleared.
  ExpressionResult();
  // A value of type (isInstance true) or the type itself.
  ExpressionResult(ZavuvivivuType* type, bool isInstance);
  // What a name found in the name store denotes: a type names itself, any
  // other object (a namespace, a monitor) has no type. Not a value.
  explicit ExpressionResult(NamedObject* named);
  // A member of dependent (none for a local), as a value. A non-static
  // action constant reached through an instance is the action with that
  // instance bound: its type is the action type without the first
  // parameter. Otherwise a built-in method whose action type event types
  // share is given its own signature's type first, dependent as the
  // receiver (ZavuvivivuRoutine::takeOwnType).
  ExpressionResult(ZavuvivivuTypeDependent* dependent, ZavuvivivuMember* member, bool hasChildInstance);

  // The member's name; else the full name of object; else "null type".
  std::string name() const;
  bool isLocal() const;
  bool isConstant() const;

  NamedObject* object = nullptr;                 // the type or namespace named; a value's type
  ZavuvivivuType* type = nullptr;                // the expression's type
  ZavuvivivuMember* member = nullptr;            // the field, local, constant or action denoted
  ZavuvivivuTypeDependent* dependent = nullptr;  // the type that holds member
  bool isInstance = false;                       // a value computed or held at run time
  bool hasChildInstance = false;                 // member reached through an instance
};

// "ExpressionResult(type = <full name or null>, isConstant = ..., isInstance
// = ..., hasChildInstance = ...)", the flags in the stream's bool format.
std::ostream& operator<<(std::ostream& out, const ExpressionResult& result);

}  // namespace com::veloq::zavuvivivu

#endif
