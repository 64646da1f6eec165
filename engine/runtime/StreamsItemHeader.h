// StreamsItemHeader: the key of a row of a stream query's item tables
// (header kind STREAMS_ITEM_HEADER): the query's persistent object id
// (without its dirty mark), then the item's ordinal in that query.
//
// Thread safety: plain values.
#ifndef VQENGINE_RUNTIME_STREAMSITEMHEADER_H
#define VQENGINE_RUNTIME_STREAMSITEMHEADER_H

#include <cstdint>

#include "runtime/HeaderInfo.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class StreamsItemHeader {
 public:
  static constexpr HeaderType headerType = STREAMS_ITEM_HEADER;

  StreamsItemHeader(uint64_t queryId, uint64_t itemId) : queryId(queryId), itemId(itemId) {}

  // The header of a recovered row, from its decoded header cells.
  static StreamsItemHeader fromCells(const CellValue* cells) { return {cells[0].u, static_cast<uint64_t>(cells[1].i)}; }

  // Writes the key cells into a full row or key.
  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(2);
    row.setValue(0, REFERENCE, cellOf(static_cast<int64_t>(queryId)));
    row.setValue(1, INTEGER, cellOf(static_cast<int64_t>(itemId)));
  }

  uint64_t queryId;
  uint64_t itemId;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
