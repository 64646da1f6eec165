#include "compiler/ExpressionResult.h"

#include <ostream>

#include "compiler/Compiler.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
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
  if (!hasChildInstance || !member->isConstant || member->isStatic) return;
  if (auto* callable = dynamic_cast<ZavuvivivuDynamicCallableType*>(member->type)) {
    type = ZavuvivivuDynamicCallableType::getType(callable->getSig().closed(), dependent);
  }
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
