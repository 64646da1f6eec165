// CodeSourceManifestHeader: the key of a row of the code-source manifest
// (header kind CODE_SOURCE_MANIFEST_HEADER): a name text.
//
// The header borrows its text; setValues writes an owned copy into the row
// (a null name stays null).
//
// Thread safety: plain value.
#ifndef VQENGINE_RUNTIME_CODESOURCEMANIFESTHEADER_H
#define VQENGINE_RUNTIME_CODESOURCEMANIFESTHEADER_H

#include "runtime/HeaderInfo.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class CodeSourceManifestHeader {
 public:
  static constexpr HeaderType headerType = CODE_SOURCE_MANIFEST_HEADER;

  explicit CodeSourceManifestHeader(const char* name) : name(name) {}
  // The text stays the recovered row's: valid while the row is handed over.
  static CodeSourceManifestHeader fromCells(const CellValue* cells) { return CodeSourceManifestHeader(cells[0].s); }

  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(1);
    row.setValue(0, STRING, cellOfText(name));
  }

  const char* name;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
