// ObjectHeaderBase / ObjectHeader: the key of a row of an object that a
// monitor instance owns (header kind OBJECT_HEADER): the owning instance's
// persistent id, then the object's id. Objects without an owning instance
// carry 0 as their first key.
//
// Thread safety: plain values.
#ifndef VQENGINE_RUNTIME_OBJECTHEADER_H
#define VQENGINE_RUNTIME_OBJECTHEADER_H

#include <cstddef>
#include <cstdint>

#include "runtime/HeaderInfo.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class ObjectHeaderBase {
 public:
  static constexpr HeaderType headerType = OBJECT_HEADER;

  ObjectHeaderBase(uint64_t mthreadId, uint64_t objId) : mthreadId(mthreadId), objId(objId) {}

  // The header of a recovered row, from its (already decoded) header cells.
  static ObjectHeaderBase fromCells(const CellValue* cells) { return {cells[0].u, cells[1].u}; }

  // Writes the two ids into cells 0 and 1 of a full row or removal key.
  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(2);
    row.setValue(0, REFERENCE, cellOf(static_cast<int64_t>(mthreadId)));
    row.setValue(1, REFERENCE, cellOf(static_cast<int64_t>(objId)));
  }

  uint64_t mthreadId;
  uint64_t objId;
};

class ObjectHeader : public ObjectHeaderBase {
 public:
  ObjectHeader(uint64_t mthreadId, uint64_t objId) : ObjectHeaderBase(mthreadId, objId) {}
  // The row of object id owned by instance (any persistent object with
  // getObjId(), normally a monitor instance); null gives 0.
  template <typename Owner>
  ObjectHeader(const Owner* instance, uint64_t objId)
      : ObjectHeaderBase(instance == nullptr ? 0 : instance->getObjId(), objId) {}
  ObjectHeader(std::nullptr_t, uint64_t objId) : ObjectHeaderBase(0, objId) {}

  static ObjectHeader fromCells(const CellValue* cells) { return {cells[0].u, cells[1].u}; }
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
