/*
 * Gives the abstract provider its destructor, defined out of line.
 */
#include "persistence/DatabaseProvider.h"

namespace com::veloq::zavuvivivu::persistence {

DatabaseProvider::~DatabaseProvider() = default;

}  // namespace com::veloq::zavuvivivu::persistence
