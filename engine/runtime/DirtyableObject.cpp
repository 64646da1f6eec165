#include "runtime/DirtyableObject.h"

#include "execution/MThread.h"
#include "types/CorrObjBaseConstructorArgs.h"

namespace com::veloq::zavuvivivu::persistence {

DirtyableObject::~DirtyableObject() = default;

void DirtyableObject::initDirty(const CorrObjBaseConstructorArgs& args) {
  if (args.owner == nullptr || !args.persistent) return;
  args.owner->addNewObject(this);
}

}  // namespace com::veloq::zavuvivivu::persistence
