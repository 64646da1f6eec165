#include "interpreter/InterpreterCasts.h"

#include "events/ZavuvivivuBoxedPrimitiveType.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuPrimitiveType.h"

namespace com::veloq::zavuvivivu {

bool InterpreterCasts::matches(const ZavuvivivuObjectBase* held, const ZavuvivivuType* target) {
  if (held == nullptr) return false;
  const ZavuvivivuType* type = held->getType();
  if (type == target) return true;
  return target->isPrimitive && type == static_cast<const ZavuvivivuPrimitiveType*>(target)->getBoxedType();
}

const std::string& InterpreterCasts::shownTypeName(const ZavuvivivuObjectBase* held) {
  return ZavuvivivuAnyType::heldType(const_cast<ZavuvivivuObjectBase*>(held))->getFullName();
}

bool InterpreterCasts::isActionType(const ZavuvivivuType* target) {
  return dynamic_cast<const ZavuvivivuDynamicCallableType*>(target) != nullptr;
}

}  // namespace com::veloq::zavuvivivu
