// The conversions between ROZ values and cells, and from ROZ types to column
// kinds: the members of the runtime's rows, iterators and schemas that need
// the type system.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "execution/RecoveredObjects.h"
#include "platform/Platform.h"
#include "runtime/PersistenceException.h"
#include "runtime/PersistentObject.h"
#include "runtime/RecoveredSlot.h"
#include "runtime/Schema.h"
#include "runtime/TypedValues.h"
#include "runtime/TypedValuesIterator.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::persistence {

void Schema::addUserColumn(const char* name, ZavuvivivuType* type) { addUserColumn(name, getType(type)); }

TypeDisc Schema::getType(ZavuvivivuType* type) {
  // The built-in types are told apart by pointer identity. A null type and every type not named
  // here share REFERENCE, while anyType needs a kind of its own because its cell may hold either a
  // string or an object id.
  if (type == nullptr) return REFERENCE;
  if (type == ZavuvivivuType::stringType) return STRING;
  if (type == ZavuvivivuType::floatType) return FLOAT;
  if (type == ZavuvivivuType::integerType) return INTEGER;
  if (type == ZavuvivivuType::boolType) return BOOLEAN;
  if (type == ZavuvivivuType::decimalType) return DECIMAL;
  if (type == ZavuvivivuType::anyType) return REFERENCE_OR_STRING;
  return REFERENCE;
}

namespace {

uint64_t idOf(ZavuvivivuObjectBase* object) {
  // Id 0 stands for null and also for an object that is not a PersistentObject; referenceValue
  // turns 0 back into null during recovery.
  auto* persistent = dynamic_cast<PersistentObject*>(object);
  return persistent == nullptr ? 0 : persistent->getObjId();
}

ZavuvivivuValue stringValue(const char* text, const CorrObjBaseConstructorArgs& args) {
  // An active string recoverer takes every text, null included, so it has to be asked before the
  // null check below.
  if (RecoveredObjects* recoverer = RecoveredObjects::getStringRecoverer()) {
    return ZavuvivivuValue::fromObject(recoverer->recoverString(text, args));
  }
  if (text == nullptr) return ZavuvivivuValue::fromObject(nullptr);
  return ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, args, false));
}

// The value a REFERENCE cell names; slot, where given, names the place of
// a refused id.
ZavuvivivuValue referenceValue(uint64_t id, RecoveredObjects* recovered, const RecoveredSlot* slot) {
  // Without recovered objects there is nothing to look the id up in, so the caller gets the bare
  // number and must not follow it as an object pointer.
  if (recovered == nullptr) return ZavuvivivuValue::fromInt(static_cast<int64_t>(id));
  // Has to come before find: 0 is how a null reference is written, not the id of a lost object.
  if (id == 0) return ZavuvivivuValue::fromObject(nullptr);
  PersistentObject* object = recovered->find(id);
  if (object == nullptr) {
    if (slot == nullptr) {
      throw PersistenceException("No recovered object with id " + std::to_string(id) + " (a damaged row)");
    }
    throw PersistenceException(slot->name() + " refers to object " + std::to_string(id) +
                               ", which the store does not hold (a damaged row)");
  }
  // The lookup yields a PersistentObject, but a slot holds a ZavuvivivuObjectBase; the checked
  // cast moves between the two bases and refuses a persistent object that is no value.
  auto* value = dynamic_cast<ZavuvivivuObjectBase*>(object);
  if (value == nullptr) throw PersistenceException("Recovered object with id " + std::to_string(id) + " is not a value");
  return ZavuvivivuValue::fromObject(value);
}

// Replaces the text of cell by an owned copy of text (null allowed).
void replaceText(CellValue& cell, char* text) {
  // The cell owns its text, so the old one is freed before the pointer is overwritten. The new
  // text must be a separate allocation that the cell may free later in the same way.
  Platform::opt_char8free(cell.s);
  cell.s = text;
}

}  // namespace

namespace detail {

void RowRef::setRozValue(unsigned index, unsigned kind, ZavuvivivuValue value) {
  TypeDisc disc = static_cast<TypeDisc>(kind);
  // ANY is no storage form: it is first resolved to the kind that anyKind gives for this cell, so
  // the switch sees a concrete kind.
  if (disc == ANY) disc = anyKind(index);
  switch (disc) {
    case STRING: {
      checkSize(index + 1);
      auto* string = static_cast<ZavuvivivuString*>(value.o);
      // The copy is made while the argument is evaluated, before replaceText frees the old text. A
      // null string leaves a cell with null text.
      replaceText(cells()[index], string == nullptr ? nullptr : Platform::opt_char8dup(string->v_getText()));
      break;
    }
    case FLOAT:
    case INTEGER:
    case DECIMAL:
      checkSize(index + 1);
      // The raw bits are copied through u without conversion, and getValue copies them back the
      // same way, so one case serves all three kinds.
      cells()[index].u = value.u;
      break;
    case BOOLEAN:
      checkSize(index + 1);
      cells()[index].u = value.asBool() ? 1 : 0;
      break;
    case REFERENCE:
      checkSize(index + 1);
      cells()[index].u = value.o == nullptr ? 0 : idOf(value.o);
      break;
    case REFERENCE_OR_STRING: {
      checkSize(index + 1);
      char* text;
      // A tag keeps the two forms apart: "abc" is stored as "s:abc", an object with id 42 as
      // "r:42". A string that itself reads "r:42" becomes "s:r:42", so it cannot be taken for a
      // reference. Null fails the cast and is written as "r:0".
      if (auto* string = dynamic_cast<ZavuvivivuString*>(value.o)) {
        // The size passed leaves out the terminator, which the code counts on opt_char8alloc to
        // add: for "abc" it asks for 5, then writes 2 tag characters and 4 more including the
        // terminator.
        text = Platform::opt_char8alloc(static_cast<unsigned>(string->length() + 2));
        std::memcpy(text, "s:", 2);
        std::memcpy(text + 2, string->v_getText(), string->length() + 1);
      } else {
        text = Platform::opt_char8alloc(23);
        // The largest 64-bit id has 20 digits, so tag, digits and terminator take 23 characters
        // and nothing is cut off.
        std::snprintf(text, 24, "r:%" PRIu64, value.o == nullptr ? uint64_t{0} : idOf(value.o));
      }
      replaceText(cells()[index], text);
      break;
    }
    default:
      // TYPE cells are written by setValueType; BLOB cells by their owners.
      break;
  }
}

void RowRef::setValueType(unsigned index, ZavuvivivuType* type) {
  const char* name = nullptr;
  switch (Schema::getType(type)) {
    case INTEGER: name = "Integer"; break;
    case FLOAT: name = "Float"; break;
    case DECIMAL: name = "Decimal"; break;
    case BOOLEAN: name = "Boolean"; break;
    case STRING: name = "String"; break;
    default:
      // A primitive type without a case above leaves the cell as it was. Null, anyType and object
      // types go on to be named "Reference".
      if (type != nullptr && type->isPrimitive) return;
      name = "Reference";
      break;
  }
  setValue(index, TYPE, cellOfText(name));
}

ZavuvivivuValue getValue(CellValue cell, TypeDisc kind, const CorrObjBaseConstructorArgs& args,
                         RecoveredObjects* recovered) {
  switch (kind) {
    case STRING:
      // A recovered string is never null: a cell without text (a damaged
      // row) reads as the empty string rather than leave a slot that every
      // use of the value would follow.
      return stringValue(cell.s == nullptr && recovered != nullptr ? "" : cell.s, args);
    case FLOAT:
    case INTEGER:
    case DECIMAL: {
      ZavuvivivuValue v;
      v.u = cell.u;
      return v;
    }
    case BOOLEAN:
      // Only the lowest bit counts, matching the 0 or 1 that setRozValue writes.
      return ZavuvivivuValue::fromBool((cell.u & 1) != 0);
    case REFERENCE:
      return referenceValue(cell.u, recovered, nullptr);
    case TYPE:
      // Type names are made directly and do not go through the string recoverer, unlike the texts
      // of STRING cells.
      return ZavuvivivuValue::fromObject(ZavuvivivuString::create(cell.s, args, false));
    case REFERENCE_OR_STRING: {
      const char* text = cell.s;
      if (text == nullptr) return ZavuvivivuValue::fromObject(nullptr);
      // Skipping the two tag characters leaves the original text; "s:" alone is the empty string.
      // Text without this tag must parse as a reference or it is refused.
      if (text[0] == 's' && text[1] == ':') return stringValue(text + 2, args);
      uint64_t id = 0;
      if (!parseReferenceText(text, id)) {
        throw PersistenceException(std::string("Malformed ReferenceOrString value \"") + text + "\"");
      }
      return referenceValue(id, recovered, nullptr);
    }
    default:
      return ZavuvivivuValue::fromObject(nullptr);
  }
}

ZavuvivivuValue getValue(CellValue cell, TypeDisc kind, const CorrObjBaseConstructorArgs& args,
                         RecoveredObjects* recovered, const RecoveredSlot& slot) {
  // The declared type is checked only for REFERENCE cells during recovery. Without recovered
  // objects the value is a bare id, which has no type to ask for.
  if (recovered == nullptr || kind != REFERENCE) return getValue(cell, kind, args, recovered);
  const ZavuvivivuValue value = referenceValue(cell.u, recovered, &slot);
  ZavuvivivuType* declared = slot.declared();
  // Null is put to admitsRecovered as well, since a declared type may refuse it; the branch below
  // then reports the empty slot without touching value.o.
  if (declared == nullptr || declared->admitsRecovered(value.o)) return value;
  if (value.o == nullptr) {
    throw PersistenceException(slot.name() + " holds no value of type " + declared->getFullName() +
                               " (a damaged row)");
  }
  // A closure learns its type only from its own row, which may come later.
  ZavuvivivuType* found = value.o->getType();
  throw PersistenceException(slot.name() + " refers to object " + std::to_string(cell.u) + " of type " +
                             (found == nullptr ? std::string("action") : found->getFullName()) +
                             " where a value of type " + declared->getFullName() + " belongs (a damaged row)");
}

}  // namespace detail

ZavuvivivuValue TypedValuesIterator::getValue(const CorrObjBaseConstructorArgs& args,
                                              RecoveredObjects* recovered) const {
  // Checked before the row is indexed, so a row with fewer cells than its reader expects raises an
  // error that gives the cell and the row size.
  if (index >= row->size()) {
    throw PersistenceException("Read past the end of a recovered row (cell " + std::to_string(index) + " of " +
                               std::to_string(row->size()) + ")");
  }
  return TypedValuesImpl<8, 1>::getValue((*row)[index], row->kindOf(index), args, recovered);
}

ZavuvivivuValue TypedValuesIterator::getValue(const CorrObjBaseConstructorArgs& args, RecoveredObjects* recovered,
                                              const RecoveredSlot& slot) const {
  // The overload above raises the error for an index past the end, so both forms report it alike.
  if (index >= row->size()) return getValue(args, recovered);
  return TypedValuesImpl<8, 1>::getValue((*row)[index], row->kindOf(index), args, recovered, slot);
}

namespace {

// Both writers call this first, because they look up the cell's column type by index before they
// store anything.
void checkWritable(const TypedValuesIterator& it) {
  if (it.index >= it.row->size()) {
    throw PersistenceException("Wrote past the end of a row (cell " + std::to_string(it.index) + " of " +
                               std::to_string(it.row->size()) + ")");
  }
}

}  // namespace

void TypedValuesIterator::put(ZavuvivivuValue value) {
  checkWritable(*this);
  // The row's column type decides how the value is stored, not the value itself, so callers must
  // put values in column order.
  row->setValue(index, static_cast<unsigned>(row->getTypes()[index]), value);
  // The index moves on only after the write, so a write that throws leaves the iterator on the
  // same cell.
  ++index;
}

void TypedValuesIterator::putId(uint64_t id) {
  checkWritable(*this);
  // The id is stored as a raw number, which only a REFERENCE cell reads back as an id; a
  // REFERENCE_OR_STRING cell, for one, expects tagged text, so it is refused too.
  if (row->getTypes()[index] != REFERENCE) {
    throw PersistenceException("An id written into cell " + std::to_string(index) + ", which is not a Reference");
  }
  CellValue cell;
  cell.u = id;
  row->setValue(index, REFERENCE, cell);
  ++index;
}

}  // namespace com::veloq::zavuvivivu::persistence
