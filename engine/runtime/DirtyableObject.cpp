/*
 * Defines the virtual destructor out of line, giving the vtable one home.
 */
#include "runtime/DirtyableObject.h"

namespace com::veloq::zavuvivivu::persistence {

DirtyableObject::~DirtyableObject() = default;

}  // namespace com::veloq::zavuvivivu::persistence
