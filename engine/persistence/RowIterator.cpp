/*
 * Gives RowIterator's defaulted destructor its single out-of-line definition.
 */
#include "persistence/RowIterator.h"

namespace com::veloq::zavuvivivu::persistence {

RowIterator::~RowIterator() = default;

}  // namespace com::veloq::zavuvivivu::persistence
