// OptionallyPersistentObject: a persistent object that takes its id only
// once it is made persistent (an object that lives in memory until
// something persistent comes to hold it).
//
// Thread safety: none; used by the thread that runs its owner.
#ifndef VQENGINE_RUNTIME_OPTIONALLYPERSISTENTOBJECT_H
#define VQENGINE_RUNTIME_OPTIONALLYPERSISTENTOBJECT_H

#include <cstdint>

#include "runtime/PersistentObject.h"

namespace com::veloq::zavuvivivu::persistence {

class OptionallyPersistentObject : public PersistentObject {
 public:
  using PersistentObject::PersistentObject;

  // Gives the object the next id of Context::nextObjId; returns it.
  uint64_t makePersistent(Context& context) {
    init(context);
    return getObjId();
  }
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
