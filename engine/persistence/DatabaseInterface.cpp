/*
 * Holds the out-of-line destructor and the abandon that does nothing.
 */
#include "persistence/DatabaseInterface.h"

namespace com::veloq::zavuvivivu::persistence {

DatabaseInterface::~DatabaseInterface() = default;

void DatabaseInterface::abandon() {}

}  // namespace com::veloq::zavuvivivu::persistence
