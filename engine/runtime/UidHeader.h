// UidHeader: the key of a row kept per numbered object, its 32-bit uid (one
// "+uid" Integer column). CodeSourceUIDHeader keys a code source's contents
// row (header kind CODE_SOURCE_UID_HEADER), CDPackageUIDHeader a stored
// package's row (CD_PACKAGE_UID_HEADER). CodeSourceManifestHeader, keyed by
// a type's full name, sits here beside the contents row's key.
//
// Thread safety: plain value.
#ifndef VQENGINE_RUNTIME_UIDHEADER_H
#define VQENGINE_RUNTIME_UIDHEADER_H

#include <cstdint>
#include <string>
#include <utility>

#include "runtime/HeaderInfo.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

template <HeaderType kind>
class UidHeader {
 public:
  static constexpr HeaderType headerType = kind;

  explicit UidHeader(uint32_t uid) : uid(uid) {}
  static UidHeader fromCells(const CellValue* cells) { return UidHeader(static_cast<uint32_t>(cells[0].i)); }

  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(1);
    row.setValue(0, INTEGER, cellOf(static_cast<int64_t>(uid)));
  }

  uint32_t uid;
};

using CodeSourceUIDHeader = UidHeader<CODE_SOURCE_UID_HEADER>;
using CDPackageUIDHeader = UidHeader<CD_PACKAGE_UID_HEADER>;

// --- code-source manifests (types/CodeSource) ---
// The key of a row of "+CodeSourceManifest": the full name of a type a code
// source produced (header kind CODE_SOURCE_MANIFEST_HEADER, one "+name"
// String column).
class CodeSourceManifestHeader {
 public:
  static constexpr HeaderType headerType = CODE_SOURCE_MANIFEST_HEADER;

  explicit CodeSourceManifestHeader(std::string name) : name(std::move(name)) {}
  // The header of a recovered row (a null text reads as "").
  static CodeSourceManifestHeader fromCells(const CellValue* cells) {
    return CodeSourceManifestHeader(cells[0].s == nullptr ? std::string() : std::string(cells[0].s));
  }

  // Writes a copy of the name into cell 0 of a full row or removal key.
  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(1);
    row.setValue(0, STRING, cellOfText(name.c_str()));
  }

  std::string name;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
