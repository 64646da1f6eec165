#include "persistence/DatabaseInterface.h"

namespace com::veloq::zavuvivivu::persistence {

DatabaseInterface::~DatabaseInterface() = default;

}  // namespace com::veloq::zavuvivivu::persistence
