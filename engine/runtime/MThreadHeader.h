// MThreadHeader: the key of the row of one persistent monitor instance in
// its monitor's instance table (header kind MTHREAD_HEADER): the id of the
// instance's context ("+ctxId"), then the instance's persistent id
// ("+mthreadId").
//
// Thread safety: plain values.
#ifndef VQENGINE_RUNTIME_MTHREADHEADER_H
#define VQENGINE_RUNTIME_MTHREADHEADER_H

#include <cstdint>

#include "runtime/HeaderInfo.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class MThreadHeader {
 public:
  static constexpr HeaderType headerType = MTHREAD_HEADER;

  MThreadHeader(uint64_t ctxId, uint64_t mthreadId) : ctxId(ctxId), mthreadId(mthreadId) {}
  static MThreadHeader fromCells(const CellValue* cells) { return {cells[0].u, cells[1].u}; }

  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(2);
    row.setValue(0, REFERENCE, cellOf(static_cast<int64_t>(ctxId)));
    row.setValue(1, REFERENCE, cellOf(static_cast<int64_t>(mthreadId)));
  }

  uint64_t ctxId;
  uint64_t mthreadId;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
