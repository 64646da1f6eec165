// StringKeyHeader: the key of a row of a table keyed by one text (header
// kind STRING_KEY_HEADER, single column "+key"), such as the table of
// interned strings.
//
// Thread safety: plain values.
#ifndef VQENGINE_RUNTIME_STRINGKEYHEADER_H
#define VQENGINE_RUNTIME_STRINGKEYHEADER_H

#include <string>

#include "runtime/HeaderInfo.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class StringKeyHeader {
 public:
  static constexpr HeaderType headerType = STRING_KEY_HEADER;

  explicit StringKeyHeader(std::string key) : key(std::move(key)) {}

  // The header of a recovered row (a null text reads as "").
  static StringKeyHeader fromCells(const CellValue* cells) {
    return StringKeyHeader(cells[0].s == nullptr ? std::string() : std::string(cells[0].s));
  }

  // Writes a copy of the key into cell 0 of a full row or removal key.
  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(1);
    row.setValue(0, STRING, cellOfText(key.c_str()));
  }

  std::string key;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
