// ContextStringHeader: the key of a row kept per context and name (header
// kind CONTEXT_STRING_HEADER): a context id and a name text, such as the
// engine's globals in "+Globals" (context id 0, "IntegerUnique").
//
// The header borrows its text; setValues writes an owned copy into the row.
//
// Thread safety: plain value.
#ifndef VQENGINE_RUNTIME_CONTEXTSTRINGHEADER_H
#define VQENGINE_RUNTIME_CONTEXTSTRINGHEADER_H

#include <cstdint>

#include "runtime/HeaderInfo.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class ContextStringHeader {
 public:
  static constexpr HeaderType headerType = CONTEXT_STRING_HEADER;

  ContextStringHeader(uint64_t ctxId, const char* name) : ctxId(ctxId), name(name) {}
  // The text stays the recovered row's: valid while the row is handed over.
  static ContextStringHeader fromCells(const CellValue* cells) { return ContextStringHeader(cells[0].u, cells[1].s); }

  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(2);
    row.setValue(0, REFERENCE, cellOf(static_cast<int64_t>(ctxId)));
    row.setValue(1, STRING, cellOfText(name));
  }

  uint64_t ctxId;
  const char* name;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
