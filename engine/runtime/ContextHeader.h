// ContextHeader: the key of a row kept per context (header kind
// CONTEXT_HEADER): the context id, as in "+Contexts".
//
// Thread safety: plain value.
#ifndef VQENGINE_RUNTIME_CONTEXTHEADER_H
#define VQENGINE_RUNTIME_CONTEXTHEADER_H

#include <cstdint>

#include "runtime/HeaderInfo.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class ContextHeader {
 public:
  static constexpr HeaderType headerType = CONTEXT_HEADER;

  explicit ContextHeader(uint64_t contextId) : contextId(contextId) {}
  static ContextHeader fromCells(const CellValue* cells) { return ContextHeader(cells[0].u); }

  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(1);
    row.setValue(0, REFERENCE, cellOf(static_cast<int64_t>(contextId)));
  }

  uint64_t contextId;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
