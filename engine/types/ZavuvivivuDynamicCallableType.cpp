#include "types/ZavuvivivuDynamicCallableType.h"

#include <utility>

namespace com::veloq::zavuvivivu {

ZavuvivivuDynamicCallableType::ZavuvivivuDynamicCallableType(const char* name, NamedParent* parent,
                                                             ZavuvivivuType* returnType,
                                                             std::vector<ZavuvivivuType*> paramTypes)
    : ZavuvivivuType(name, parent, true), returnType_(returnType), paramTypes_(std::move(paramTypes)) {
  hasReferences = true;
  mayContainAny = true;
  isMutable = false;
  perContextConstants = false;
}

bool ZavuvivivuDynamicCallableType::hasIndependentLifetime() { return false; }

}  // namespace com::veloq::zavuvivivu
