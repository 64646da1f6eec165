/*
 * Defines the virtual destructor out of line, giving the class's vtable one home.
 */
#include "runtime/TableInterface.h"

namespace com::veloq::zavuvivivu::persistence {

TableInterface::~TableInterface() = default;

}  // namespace com::veloq::zavuvivivu::persistence
