#include <vector>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "threads/AutoMutex.h"

// A context's registry of its monitor instances. Its listener indexes are
// defined in events/ContextMatchers.cpp and its constant tables in
// types/ContextConstants.cpp, beside the classes they hold.

namespace com::veloq::zavuvivivu {

// ------------------------------------------------------------ instance registry

void Context::addMThread(MThread* instance) {
  {
    AutoMutex held(&lock_);
    instances_.add(instance);
  }
  noteNewInstance(instance);
  // From now on the context holds the instance: it ends itself when nothing
  // can wake it, and its changes mark it dirty.
  instance->addedToContext();
}

void Context::removeMThread(MThread* instance) {
  AutoMutex held(&lock_);
  instances_.remove(instance);
}

std::vector<MThread*> Context::copyMThreads() {
  AutoMutex held(&lock_);
  return {instances_.begin(), instances_.end()};
}

MThread* Context::findMThread(uint64_t id) {
  AutoMutex held(&lock_);
  return instances_.find(id);
}

}  // namespace com::veloq::zavuvivivu
