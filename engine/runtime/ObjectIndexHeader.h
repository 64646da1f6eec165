// ObjectIndexHeader: the key of a row of an indexed container's contents
// table (header kind OBJECT_INDEX_HEADER): the container's persistent object
// id, then the element's stored index (signed; a sequence's stored indexes
// may go below 0).
//
// Thread safety: plain values.
#ifndef VQENGINE_RUNTIME_OBJECTINDEXHEADER_H
#define VQENGINE_RUNTIME_OBJECTINDEXHEADER_H

#include <cstdint>

#include "runtime/HeaderInfo.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class ObjectIndexHeader {
 public:
  static constexpr HeaderType headerType = OBJECT_INDEX_HEADER;

  ObjectIndexHeader(uint64_t objId, int64_t index) : objId(objId), index(index) {}

  // The header of a recovered row, from its decoded header cells.
  static ObjectIndexHeader fromCells(const CellValue* cells) { return {cells[0].u, cells[1].i}; }

  // Writes the id and the index into cells 0 and 1 of a full row or key.
  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(2);
    row.setValue(0, REFERENCE, cellOf(static_cast<int64_t>(objId)));
    row.setValue(1, INTEGER, cellOf(index));
  }

  uint64_t objId;
  int64_t index;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
