// IndependentObjectHeader: the key of a row of a plug-in or of an object
// without owner (header kind INDEPENDENT_OBJECT_HEADER): one object id.
//
// Thread safety: plain value.
#ifndef VQENGINE_RUNTIME_INDEPENDENTOBJECTHEADER_H
#define VQENGINE_RUNTIME_INDEPENDENTOBJECTHEADER_H

#include <cstdint>

#include "runtime/HeaderInfo.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class IndependentObjectHeader {
 public:
  static constexpr HeaderType headerType = INDEPENDENT_OBJECT_HEADER;

  explicit IndependentObjectHeader(uint64_t objId) : objId(objId) {}
  static IndependentObjectHeader fromCells(const CellValue* cells) { return IndependentObjectHeader(cells[0].u); }

  // Writes the id into cell 0.
  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(1);
    row.setValue(0, REFERENCE, cellOf(static_cast<int64_t>(objId)));
  }

  uint64_t objId;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
