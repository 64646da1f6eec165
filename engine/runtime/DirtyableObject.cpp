#include "runtime/DirtyableObject.h"

#include <cstdlib>

#include "execution/MThread.h"
#include "persistence/PersistInterface.h"
#include "runtime/EngineLogger.h"
#include "types/CorrObjBaseConstructorArgs.h"

namespace com::veloq::zavuvivivu::persistence {

DirtyableObject::~DirtyableObject() = default;

void DirtyableObject::initDirty(const CorrObjBaseConstructorArgs& args) {
  if (args.owner == nullptr || !args.persistent) return;
  args.owner->addNewObject(this);
}

}  // namespace com::veloq::zavuvivivu::persistence

namespace com::veloq::zavuvivivu::persistence {

void DirtyableObject::checkRecovering() {
  const int state = PersistInterface::singleton->getState();
  if (state == PersistInterface::RECOVERING) return;
  engineLog(logging::LoggingService::FATAL, "Objects are being recovered while the store is in state %d, not recovering",
            state);
  std::abort();
}

}  // namespace com::veloq::zavuvivivu::persistence
