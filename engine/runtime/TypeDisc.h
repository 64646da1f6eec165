// TypeDisc: the value kind of one persisted column or cell.
//
// Every column of a table schema and every cell of a row has one kind; the
// kind says what the cell's 8 bytes hold:
//   STRING            pointer to a NUL-terminated text owned by the row, or null
//   FLOAT             the bits of a 64-bit IEEE double
//   INTEGER           a 64-bit signed integer
//   BOOLEAN           0 or 1 in the lowest byte (readers use bit 0 only)
//   REFERENCE         the id of a persistent object, 0 for no object
//   TYPE              owned text naming the kind of the ANY cell after it
//   ANY               a value whose kind the TYPE cell before it names
//   BLOB              pointer to a Blob owned by the row (no text name)
//   DECIMAL           the 64 bits of a decimal64
//   REFERENCE_OR_STRING owned text: "s:" and a string's text, or "r:" and
//                     the decimal id of a persistent object
// Any other number is not a kind: writing a cell with it changes nothing and
// reading one gives null. The numbers are persisted and must not change.
//
// Thread safety: plain values.
#ifndef VQENGINE_RUNTIME_TYPEDISC_H
#define VQENGINE_RUNTIME_TYPEDISC_H

#include <cstdint>

namespace com::veloq::zavuvivivu::persistence {

enum TypeDisc : int32_t {
  STRING = 0,
  FLOAT = 1,
  INTEGER = 2,
  BOOLEAN = 3,
  REFERENCE = 4,
  TYPE = 5,
  ANY = 6,
  BLOB = 7,
  DECIMAL = 8,
  REFERENCE_OR_STRING = 9,
};

// The highest number that is a kind.
constexpr int32_t LAST_TYPE_DISC = REFERENCE_OR_STRING;

}  // namespace com::veloq::zavuvivivu::persistence

#endif
