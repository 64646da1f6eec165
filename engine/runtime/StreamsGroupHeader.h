// StreamsGroupHeader: the key of a row of a stream query's group table
// (header kind STREAMS_GROUP_HEADER): the query's persistent object id,
// then the persistent object id of the group's key.
//
// Thread safety: plain values.
#ifndef VQENGINE_RUNTIME_STREAMSGROUPHEADER_H
#define VQENGINE_RUNTIME_STREAMSGROUPHEADER_H

#include <cstdint>

#include "runtime/HeaderInfo.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class StreamsGroupHeader {
 public:
  static constexpr HeaderType headerType = STREAMS_GROUP_HEADER;

  StreamsGroupHeader(uint64_t queryId, uint64_t keyObj) : queryId(queryId), keyObj(keyObj) {}

  // The header of a recovered row, from its decoded header cells.
  static StreamsGroupHeader fromCells(const CellValue* cells) { return {cells[0].u, cells[1].u}; }

  // Writes the key cells into a full row or key.
  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(2);
    row.setValue(0, REFERENCE, cellOf(static_cast<int64_t>(queryId)));
    row.setValue(1, REFERENCE, cellOf(static_cast<int64_t>(keyObj)));
  }

  uint64_t queryId;
  uint64_t keyObj;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
