#include "compiler/ExpressionResult.h"

#include <ostream>

#include "compiler/Compiler.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

ExpressionResult::ExpressionResult() : type(dynamic_cast<ZavuvivivuType*>(Compiler::errorType)) {}

ExpressionResult::ExpressionResult(ZavuvivivuType* type, bool isInstance)
    : object(type), type(type), isInstance(isInstance) {}

ExpressionResult::ExpressionResult(NamedObject* named) : object(named), type(dynamic_cast<ZavuvivivuType*>(named)) {}

ExpressionResult::ExpressionResult(ZavuvivivuTypeDependent* dependent, ZavuvivivuMember* member, bool hasChildInstance)
    : object(member->type),
      type(member->type),
      member(member),
      dependent(dependent),
      isInstance(true),
      hasChildInstance(hasChildInstance) {
  if (!member->isConstant) return;
  auto* callable = dynamic_cast<ZavuvivivuDynamicCallableType*>(member->type);
  if (callable == nullptr) return;
  if (hasChildInstance && !member->isStatic) {
    type = ZavuvivivuDynamicCallableType::getType(callable->getSig().closed(), dependent);
    return;
  }
  // A built-in method whose action type event types share, named on its
  // type without an instance, is held as a value itself: from now on it
  // has the type of its own signature, with the type as receiver.
  if (dependent == nullptr || member->index < 0 || !callable->getSig().namesReceiver()) return;
  auto* routine =
      dynamic_cast<ZavuvivivuRoutine*>(dependent->getConstant(static_cast<unsigned>(member->index), nullptr).o);
  if (routine == nullptr) return;
  routine->takeOwnType();
  object = routine->getType();
  type = routine->getType();
}

std::string ExpressionResult::name() const {
  if (member != nullptr) return member->name != nullptr ? member->name : "";
  if (object != nullptr) return object->getFullName();
  return "null type";
}

bool ExpressionResult::isLocal() const { return member != nullptr && member->isLocal; }

bool ExpressionResult::isConstant() const { return member != nullptr && member->isConstant; }

std::ostream& operator<<(std::ostream& out, const ExpressionResult& result) {
  out << "ExpressionResult(type = ";
  if (result.type != nullptr) {
    out << result.type->getFullName();
  } else {
    out << "null";
  }
  return out << ", isConstant = " << result.isConstant() << ", isInstance = " << result.isInstance
             << ", hasChildInstance = " << result.hasChildInstance << ")";
}

}  // namespace com::veloq::zavuvivivu
