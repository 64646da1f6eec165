// ContextIndexHeader: the key of a row kept per context and position
// (header kind CONTEXT_INDEX_HEADER): a context id and an index, as in
// "+ContextQueues".
//
// Thread safety: plain value.
#ifndef VQENGINE_RUNTIME_CONTEXTINDEXHEADER_H
#define VQENGINE_RUNTIME_CONTEXTINDEXHEADER_H

#include <cstdint>

#include "runtime/HeaderInfo.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class ContextIndexHeader {
 public:
  static constexpr HeaderType headerType = CONTEXT_INDEX_HEADER;

  ContextIndexHeader(uint64_t ctxId, uint64_t index) : ctxId(ctxId), index(index) {}
  static ContextIndexHeader fromCells(const CellValue* cells) { return ContextIndexHeader(cells[0].u, cells[1].u); }

  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(2);
    row.setValue(0, REFERENCE, cellOf(static_cast<int64_t>(ctxId)));
    row.setValue(1, INTEGER, cellOf(static_cast<int64_t>(index)));
  }

  uint64_t ctxId;
  uint64_t index;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
