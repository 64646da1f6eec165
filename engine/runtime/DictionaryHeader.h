// DictionaryHeader: the key of a row of a dictionary's contents table
// (header kind DICTIONARY_HEADER): the dictionary's persistent object id,
// then the entry's key cell, whose kind is the key kind of the table (the
// "+key" column of its schema).
//
// Thread safety: plain values.
#ifndef VQENGINE_RUNTIME_DICTIONARYHEADER_H
#define VQENGINE_RUNTIME_DICTIONARYHEADER_H

#include <cstdint>

#include "runtime/HeaderInfo.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class DictionaryHeader {
 public:
  static constexpr HeaderType headerType = DICTIONARY_HEADER;

  // key is borrowed: a text cell must outlive the header.
  DictionaryHeader(uint64_t objId, CellValue key, TypeDisc keyKind) : objId(objId), key(key), keyKind(keyKind) {}

  // The header of a recovered row; the key kind is the table's.
  static DictionaryHeader fromCells(const CellValue* cells) { return {cells[0].u, cells[1], ANY}; }

  // Writes the id and a copy of the key cell into cells 0 and 1.
  template <typename Row>
  void setValues(Row& row) const {
    row.checkSize(2);
    row.setValue(0, REFERENCE, cellOf(static_cast<int64_t>(objId)));
    row.setValue(1, keyKind, key);
  }

  uint64_t objId;
  CellValue key;
  TypeDisc keyKind;
};

// The header class of kind DICTIONARY_HEADER: one class serves both as
// the kind's base and as the header the dictionary tables use.
using DictionaryHeaderBase = DictionaryHeader;

}  // namespace com::veloq::zavuvivivu::persistence

#endif
