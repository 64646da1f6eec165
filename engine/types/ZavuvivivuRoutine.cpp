#include "types/ZavuvivivuRoutine.h"

#include "types/Compiler.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuRoutine::ZavuvivivuRoutine(ZavuvivivuTypeDependent* owner, const std::string& name,
                                     ZavuvivivuDynamicCallableType* type, bool isStatic)
    : isStatic(isStatic), owner_(owner), name_(name), type_(type) {}

ZavuvivivuRoutine::~ZavuvivivuRoutine() = default;

void ZavuvivivuRoutine::setRoutineId() {
  if (objId_ != 0 || isInternal()) return;
  objId_ = MonCompiler::getCompileTimeObjId();
}

}  // namespace com::veloq::zavuvivivu
