// StreamsMinMaxHeader<Value, Kind, ValueKind> and its three records
// StreamsIntegerMinMaxHeader, StreamsFloatMinMaxHeader and
// StreamsDecimalMinMaxHeader: the key of a row of a bounded min or max
// aggregate's value table (header kinds STREAMS_INTEGER_MIN_MAX_HEADER,
// STREAMS_FLOAT_MIN_MAX_HEADER, STREAMS_DECIMAL_MIN_MAX_HEADER): the
// instance's object id (without its dirty mark), then one distinct value
// of its window.
//
//   StreamsFloatMinMaxHeader header(id, 2.5);
//   table->updateRow(header, std::move(countRow));
//
// setValues writes both as their raw 64 bits into cells 0 and 1 of a full
// row (TypedValuesImpl<8, 3>) or a removal key (TypedValuesImpl<2, 2>), as
// the header columns "+objId" (Reference) and "+value" (ValueKind).
//
// Thread safety: plain values.
#ifndef VQENGINE_RUNTIME_STREAMSMINMAXHEADER_H
#define VQENGINE_RUNTIME_STREAMSMINMAXHEADER_H

#include <bit>
#include <cstdint>

#include "platform/Decimal64.h"
#include "runtime/HeaderInfo.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

template <class Value, HeaderType Kind, TypeDisc ValueKind>
class StreamsMinMaxHeader {
  static_assert(sizeof(Value) == sizeof(uint64_t));

 public:
  static constexpr HeaderType headerType = Kind;

  StreamsMinMaxHeader(uint64_t objId, Value value) : objId(objId), value(value) {}

  // The header of a recovered row, from its decoded header cells.
  static StreamsMinMaxHeader fromCells(const CellValue* cells) {
    return {cells[0].u, std::bit_cast<Value>(cells[1].u)};
  }

  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(2);
    CellValue id;
    id.u = objId;
    row.setValue(0, REFERENCE, id);
    CellValue raw;
    raw.u = std::bit_cast<uint64_t>(value);
    row.setValue(1, ValueKind, raw);
  }

  uint64_t objId;
  Value value;
};

using StreamsIntegerMinMaxHeader = StreamsMinMaxHeader<int64_t, STREAMS_INTEGER_MIN_MAX_HEADER, INTEGER>;
using StreamsFloatMinMaxHeader = StreamsMinMaxHeader<double, STREAMS_FLOAT_MIN_MAX_HEADER, FLOAT>;
using StreamsDecimalMinMaxHeader = StreamsMinMaxHeader<decimal64, STREAMS_DECIMAL_MIN_MAX_HEADER, DECIMAL>;

}  // namespace com::veloq::zavuvivivu::persistence

#endif
