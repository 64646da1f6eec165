/*
 * Makes the constructor call of an optional type: the base gets the type's element slot as its
 * parameter list, and a call passes the argument's address to the optional's factory.
 */
#include "types/CMOptionalConstructor.h"

#include "persistence/PersistInterface.h"
#include "types/ZavuvivivuOptional.h"
#include "types/ZavuvivivuOptionalType.h"

namespace com::veloq::zavuvivivu {

CMOptionalConstructor::CMOptionalConstructor(ZavuvivivuOptionalType* owner)
    : ZavuvivivuMethod(owner, "::init::", 1, owner, owner->elementTypeSlot(), true, true, getEscapeParams(), nullptr, ZavuvivivuRoutine::noEscapes, false),
      type_(owner) {}

// Runs while the base is still being constructed, which is allowed because it is static and
// touches no member.
const unsigned* CMOptionalConstructor::getEscapeParams() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  return store != nullptr && store->isEnabled() ? nullptr : ZavuvivivuRoutine::noEscapes;
}

ZavuvivivuMethod::CallResult CMOptionalConstructor::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  return {nullptr, ZavuvivivuValue::fromObject(ZavuvivivuOptional::factory(&args[0], type_, instance))};
}

}  // namespace com::veloq::zavuvivivu
