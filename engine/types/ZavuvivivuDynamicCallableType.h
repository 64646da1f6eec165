// ZavuvivivuDynamicCallableType: the action type of one signature (return
// type, parameter types): the type of routines and action values.
//
// Action types exist only because routines or variables use them (no
// independent lifetime); their values are immutable and their constants are
// shared by every context.
//
// Thread safety: as ZavuvivivuType; the signature never changes.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUDYNAMICCALLABLETYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUDYNAMICCALLABLETYPE_H

#include <vector>

#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuDynamicCallableType : public ZavuvivivuType {
 public:
  // returnType is null for an action that returns nothing.
  ZavuvivivuDynamicCallableType(const char* name, NamedParent* parent, ZavuvivivuType* returnType,
                                std::vector<ZavuvivivuType*> paramTypes);

  bool hasIndependentLifetime() override;

  ZavuvivivuType* getReturnType() const { return returnType_; }
  unsigned getParamCount() const { return static_cast<unsigned>(paramTypes_.size()); }
  ZavuvivivuType* getParamType(unsigned i) const { return paramTypes_[i]; }

 private:
  ZavuvivivuType* returnType_;
  std::vector<ZavuvivivuType*> paramTypes_;
};

}  // namespace com::veloq::zavuvivivu

#endif
