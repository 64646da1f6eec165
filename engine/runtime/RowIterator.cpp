/*
 * Anchors the abstract row iterator's virtual destructor in one translation unit.
 */
#include "runtime/RowIterator.h"

namespace com::veloq::zavuvivivu::persistence {

RowIterator::~RowIterator() = default;

}  // namespace com::veloq::zavuvivivu::persistence
