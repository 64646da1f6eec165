// TypedValuesImpl: one row of typed 8-byte cells on its way to or from the
// persistence store.
//
// A row holds N cells inline, then its cell count, its capacity and a pointer
// to the kinds of its cells. The kinds are borrowed: they point into the
// column kinds of a Schema that outlives the row, so cell i has the i-th kind
// of that array. While the capacity is at most N the cells live inline; above
// N they live in a heap array of exactly `capacity` cells whose pointer takes
// the place of the first inline cell. Cells at and beyond the count are zero.
// M only makes rows of different roles distinct types:
//   TypedValuesImpl<8, 1>  the user cells of one row (kinds point at the
//                          schema's first user column)
//   TypedValuesImpl<8, 3>  a full row: header cells, then user cells
//   TypedValuesImpl<2, 2>  the key of a row to delete
//   TypedValuesImpl<1, 1>  the row a persistent container keeps for a
//                          changed object until the next snapshot
//
// Ownership: a row owns the texts of its STRING, TYPE and REFERENCE_OR_STRING
// cells, the texts of ANY cells whose kind resolves to STRING, and the Blobs
// of its BLOB cells. Copying a row is always deep; destroying it clears it.
// The kind of an ANY cell is named by the TYPE cell just before it (one of
// ANY_TYPE_NAMES); "String", "None", "Null" and unknown names mean STRING.
// Growth is exact (checkSize), so a row built with a known size is allocated
// at most once. Exhausted memory ends the process (vq_outOfMemory).
//
// The members that take or give an ROZ value (setValue of a value,
// setValueType, getValue, and TypedValuesIterator's getValue, put and putId)
// know the type system's strings and types and the recovery's objects, so
// they are compiled with them (types/TypedValuesConversion.cpp).
//
// Thread safety: none; a row is used by one thread at a time and crosses
// threads only as a deep copy inside a table's queued entries.
#ifndef VQENGINE_RUNTIME_TYPEDVALUES_H
#define VQENGINE_RUNTIME_TYPEDVALUES_H

#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/TypeDisc.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {
struct CorrObjBaseConstructorArgs;
class ZavuvivivuType;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::persistence {

class RecoveredObjects;
class RecoveredSlot;
class Schema;

// A binary value: a byte buffer and its length. A BLOB cell owns its Blob,
// which owns its buffer.
struct Blob {
  unsigned char* data;
  uint64_t length;
};

// The 8 bytes of one cell; its kind says which member is meant.
union CellValue {
  int64_t i;
  uint64_t u;
  double f;
  bool b;
  char* s;
  Blob* blob;
  void* p;
};
static_assert(sizeof(CellValue) == 8, "a cell is 8 bytes");

inline CellValue cellOf(int64_t v) { CellValue c; c.i = v; return c; }
inline CellValue cellOfText(const char* text) { CellValue c; c.s = const_cast<char*>(text); return c; }

// The kind names a TYPE cell may hold, by index: "String", "Float",
// "Integer", "Boolean", "Reference", "None", "Null", "Decimal".
extern const char* const ANY_TYPE_NAMES[8];

namespace detail {

// The operations of every row instance, on the row's fields by reference, so
// that one compiled body serves all of them.
struct RowRef {
  CellValue* inlineCells;
  uint32_t inlineCount;
  uint32_t& count;
  uint32_t& capacity;
  const TypeDisc*& types;

  CellValue* cells() const {
    return capacity > inlineCount ? static_cast<CellValue*>(inlineCells[0].p) : inlineCells;
  }
  void checkSize(unsigned n);
  void setValue(unsigned index, TypeDisc kind, CellValue value);
  void setBlob(unsigned index, const Blob* blob);
  // The cells of ROZ values and types (types/TypedValuesConversion.cpp,
  // which knows the types).
  void setRozValue(unsigned index, unsigned kind, ZavuvivivuValue value);
  void setValueType(unsigned index, ZavuvivivuType* type);
  // Empties this row, then copies cells deeply (kinds pointer included).
  void copyFrom(const CellValue* source, uint32_t sourceCount, const TypeDisc* sourceTypes);
  // Moves the other row's cells here; the other row is left empty.
  void takeFrom(RowRef other);
  void clear();
  // The kind of the ANY cell at index, from the TYPE cell before it.
  TypeDisc anyKind(unsigned index) const;
  std::string toString(const Schema* schema) const;
};

}  // namespace detail

template <unsigned N, unsigned M>
class TypedValuesImpl {
  static_assert(N >= 1, "a row has at least one inline cell");

 public:
  TypedValuesImpl() { std::memset(cells_, 0, sizeof(cells_)); }
  // An empty row whose cells take their kinds from `types`.
  explicit TypedValuesImpl(const TypeDisc* types) : TypedValuesImpl() { types_ = types; }
  TypedValuesImpl(const TypedValuesImpl& other) : TypedValuesImpl() { copyFrom(other); }
  // A deep copy of a row of another role.
  template <unsigned N2, unsigned M2>
  explicit TypedValuesImpl(const TypedValuesImpl<N2, M2>& other) : TypedValuesImpl() {
    copyFrom(other);
  }
  TypedValuesImpl(TypedValuesImpl&& other) noexcept : TypedValuesImpl() { ref().takeFrom(other.ref()); }
  TypedValuesImpl& operator=(const TypedValuesImpl& other) {
    if (this != &other) copyFrom(other);
    return *this;
  }
  TypedValuesImpl& operator=(TypedValuesImpl&& other) noexcept {
    if (this != &other) ref().takeFrom(other.ref());
    return *this;
  }
  ~TypedValuesImpl() { clear(); }

  // Replaces this row by a deep copy of other.
  template <unsigned N2, unsigned M2>
  void copyFrom(const TypedValuesImpl<N2, M2>& other) {
    ref().copyFrom(other.cells(), other.size(), other.getTypes());
  }

  uint32_t size() const { return count_; }
  uint32_t capacity() const { return capacity_; }
  const TypeDisc* getTypes() const { return types_; }
  void setTypes(const TypeDisc* types) { types_ = types; }
  const CellValue* cells() const { return cref().cells(); }
  // Cell i, which must be below size().
  const CellValue& operator[](unsigned i) const { return cells()[i]; }
  // The kind of cell i: its column's kind, or for an ANY cell the kind the
  // TYPE cell before it names.
  TypeDisc kindOf(unsigned i) const {
    return types_[i] == ANY ? cref().anyKind(i) : types_[i];
  }

  // Makes the row hold at least n cells; new cells are zero.
  void checkSize(unsigned n) { ref().checkSize(n); }
  // Stores one cell by kind, copying texts and blobs; a number that is not a
  // kind leaves the row unchanged.
  void setValue(unsigned index, TypeDisc kind, CellValue value) { ref().setValue(index, kind, value); }
  // Stores a private copy of blob (null gives a null cell).
  void setBlob(unsigned index, const Blob* blob) { ref().setBlob(index, blob); }
  // Releases what the row owns and empties it; the kinds pointer stays. A
  // row without kinds owns nothing it can tell, so a row that holds texts
  // or blobs must be given its kinds before its cells.
  void clear() { ref().clear(); }

  // The index in ANY_TYPE_NAMES of a kind name ("Null" gives 5 like "None";
  // an unknown name, or null, gives 6).
  static unsigned stringToType(const char* name);

  // Converts an ROZ value of column kind `kind` into cell index.
  void setValue(unsigned index, unsigned kind, ZavuvivivuValue value)
    requires(N == 8)
  {
    ref().setRozValue(index, kind, value);
  }

  // Writes into cell index the kind name of an `any` value's type and makes
  // room for the value cell after it ("Integer", "Float", "Decimal",
  // "Boolean", "String", "Reference"; nothing for other primitive types).
  void setValueType(unsigned index, ZavuvivivuType* type)
    requires(N == 8 && M == 1)
  {
    ref().setValueType(index, type);
  }

  // Converts a cell back into an ROZ value. New objects are made with args;
  // with recovered, REFERENCE ids resolve to the recovered objects and an id
  // that is not among them raises PersistenceException, and a STRING cell
  // without text reads as the empty string (without, as null). A malformed
  // REFERENCE_OR_STRING text raises PersistenceException.
  static ZavuvivivuValue getValue(CellValue cell, TypeDisc kind, const CorrObjBaseConstructorArgs& args,
                                  RecoveredObjects* recovered)
    requires(N == 8 && M == 1);
  // The same for a cell read into slot: with recovered, a reference the
  // slot's type does not admit (to an object of another type, or to none
  // where the type has no empty value) and an id that is not among the
  // recovered objects raise PersistenceException naming the slot, rather
  // than put into the slot a value its type cannot have.
  static ZavuvivivuValue getValue(CellValue cell, TypeDisc kind, const CorrObjBaseConstructorArgs& args,
                                  RecoveredObjects* recovered, const RecoveredSlot& slot)
    requires(N == 8 && M == 1);

  // The row's text for messages: with a schema, the table name, " : ", then
  // "column = value" for each cell, separated by ", ".
  std::string toString(const Schema* schema) const
    requires(N == 8 && M == 1)
  {
    return cref().toString(schema);
  }

 private:
  detail::RowRef ref() { return detail::RowRef{cells_, N, count_, capacity_, types_}; }
  detail::RowRef cref() const { return const_cast<TypedValuesImpl*>(this)->ref(); }

  CellValue cells_[N];
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  const TypeDisc* types_ = nullptr;
};

namespace detail {
unsigned stringToType(const char* name);
// Reads the id of a reference text: "r:" and 1 to 20 decimal digits that fit
// 64 bits. False for anything else.
bool parseReferenceText(const char* text, uint64_t& id);
ZavuvivivuValue getValue(CellValue cell, TypeDisc kind, const CorrObjBaseConstructorArgs& args,
                         RecoveredObjects* recovered);
ZavuvivivuValue getValue(CellValue cell, TypeDisc kind, const CorrObjBaseConstructorArgs& args,
                         RecoveredObjects* recovered, const RecoveredSlot& slot);
}  // namespace detail

template <unsigned N, unsigned M>
unsigned TypedValuesImpl<N, M>::stringToType(const char* name) {
  return detail::stringToType(name);
}

template <unsigned N, unsigned M>
ZavuvivivuValue TypedValuesImpl<N, M>::getValue(CellValue cell, TypeDisc kind, const CorrObjBaseConstructorArgs& args,
                                                RecoveredObjects* recovered)
  requires(N == 8 && M == 1)
{
  return detail::getValue(cell, kind, args, recovered);
}

template <unsigned N, unsigned M>
ZavuvivivuValue TypedValuesImpl<N, M>::getValue(CellValue cell, TypeDisc kind, const CorrObjBaseConstructorArgs& args,
                                                RecoveredObjects* recovered, const RecoveredSlot& slot)
  requires(N == 8 && M == 1)
{
  return detail::getValue(cell, kind, args, recovered, slot);
}

using UserValues = TypedValuesImpl<8, 1>;
using FullRow = TypedValuesImpl<8, 3>;
using RemovalKey = TypedValuesImpl<2, 2>;
using KeptRow = TypedValuesImpl<1, 1>;

}  // namespace com::veloq::zavuvivivu::persistence

#endif
