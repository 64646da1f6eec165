/*
 * Builds the placeholder row from the schema's kinds and sizes it to the full column count, header
 * columns included.
 */
#include "persistence/DummyRowIterator.h"

namespace com::veloq::zavuvivivu::persistence {


DummyRowIterator::~DummyRowIterator() = default;

TypedValuesImpl<8, 3> DummyRowIterator::values() const {
  TypedValuesImpl<8, 3> row(schema_.getTypes().data());
  row.checkSize(schema_.columnCount());
  return row;
}

}  // namespace com::veloq::zavuvivivu::persistence
