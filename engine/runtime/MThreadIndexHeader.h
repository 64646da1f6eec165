// MThreadIndexHeader: the key of a row that belongs to a monitor instance
// at a position (header kind MTHREAD_INDEX_HEADER): the instance's
// persistent id ("+mthreadId"), then the position ("+index").
//
// Thread safety: plain values.
#ifndef VQENGINE_RUNTIME_MTHREADINDEXHEADER_H
#define VQENGINE_RUNTIME_MTHREADINDEXHEADER_H

#include <cstdint>

#include "runtime/HeaderInfo.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class MThreadIndexHeader {
 public:
  static constexpr HeaderType headerType = MTHREAD_INDEX_HEADER;

  MThreadIndexHeader(uint64_t mthreadId, int64_t index) : mthreadId(mthreadId), index(index) {}

  // The header of a recovered row, from its decoded header cells.
  static MThreadIndexHeader fromCells(const CellValue* cells) { return {cells[0].u, cells[1].i}; }

  // Writes the id and the position into cells 0 and 1 of a full row or key.
  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(2);
    row.setValue(0, REFERENCE, cellOf(static_cast<int64_t>(mthreadId)));
    row.setValue(1, INTEGER, cellOf(index));
  }

  uint64_t mthreadId;
  int64_t index;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
