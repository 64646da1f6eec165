// JoinedItemHeader: the key of a row of a joined stream query's join table
// (header kind JOINED_ITEM_HEADER): the query's persistent object id, then
// the ordinals of the left and the right item of the join.
//
// Thread safety: plain values.
#ifndef VQENGINE_RUNTIME_JOINEDITEMHEADER_H
#define VQENGINE_RUNTIME_JOINEDITEMHEADER_H

#include <cstdint>

#include "runtime/HeaderInfo.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class JoinedItemHeader {
 public:
  static constexpr HeaderType headerType = JOINED_ITEM_HEADER;

  JoinedItemHeader(uint64_t queryId, uint64_t leftItemId, uint64_t rightItemId) : queryId(queryId), leftItemId(leftItemId), rightItemId(rightItemId) {}

  // The header of a recovered row, from its decoded header cells.
  static JoinedItemHeader fromCells(const CellValue* cells) { return {cells[0].u, static_cast<uint64_t>(cells[1].i), static_cast<uint64_t>(cells[2].i)}; }

  // Writes the key cells into a full row or key.
  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(3);
    row.setValue(0, REFERENCE, cellOf(static_cast<int64_t>(queryId)));
    row.setValue(1, INTEGER, cellOf(static_cast<int64_t>(leftItemId)));
    row.setValue(2, INTEGER, cellOf(static_cast<int64_t>(rightItemId)));
  }

  uint64_t queryId;
  uint64_t leftItemId;
  uint64_t rightItemId;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
