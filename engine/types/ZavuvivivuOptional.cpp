/*
 * Holds one value slot and a present flag, and gives them their text form, persistence row and
 * callable methods. The element type and its mark function are read from the type object, so the
 * values themselves carry neither. The factory and the text parser fill the slot through set,
 * which also reports the change; copying and recovery write the two fields directly. A null slot
 * in a full optional is legal, so present_ alone decides emptiness.
 */
#include "types/ZavuvivivuOptional.h"

#include <cstring>
#include <string>

#include "execution/MThread.h"
#include "runtime/MethodRuntimeError.h"
#include "runtime/RecoveredSlot.h"
#include "runtime/Schema.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuOptionalType.h"

namespace com::veloq::zavuvivivu {

const char* const ZavuvivivuOptional::fieldName = "value";

namespace {

constexpr const char* kKeyword = "optional";

// The cast is unchecked, so v must hold an optional or null; null stays null, and the methods
// below test for it.
ZavuvivivuOptional* optionalOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuOptional*>(v.o); }

}  // namespace

ZavuvivivuOptional::ZavuvivivuOptional(ZavuvivivuType* type, const visitors::Initialise& v) : ObjectScaffold(type, v) {}

ZavuvivivuOptional::ZavuvivivuOptional(ZavuvivivuOptional* source, const visitors::CopyAcyclic& v)
    : ObjectScaffold(source, v), present_(source->isSet()), value_(source->value_) {}

ZavuvivivuOptional::ZavuvivivuOptional(ZavuvivivuOptional* source, const visitors::CopyShape& v)
    : ObjectScaffold(source, v), present_(source->isSet()), value_(source->value_) {}

ZavuvivivuOptional::ZavuvivivuOptional(ZavuvivivuType* type, const visitors::RecoveryCreation& v)
    : ObjectScaffold(type, v) {}

// value is dereferenced, so it must not be null itself, though the slot it points to may hold a
// null object; the result is then full.
ZavuvivivuOptional* ZavuvivivuOptional::factory(ZavuvivivuValue* value, ZavuvivivuType* optionalType, MThread* owner) {
  ZavuvivivuOptional* made =
      MakeInstance<ZavuvivivuOptional>(optionalType, visitors::Initialise(MThread::getCorrObjConsArgs(owner)));
  made->set(value, false);
  return made;
}

// The slot is shared by primitives and references: read as an object, an integer 5 would be a
// bogus pointer, hence the primitive test. A null result does not prove emptiness, since a full
// optional may hold null.
ZavuvivivuObjectBase* ZavuvivivuOptional::lookup() {
  return present_ && !getElementType()->isPrimitive ? value_.o : nullptr;
}

void ZavuvivivuOptional::set(ZavuvivivuValue* value, bool) {
  value_ = *value;
  present_ = true;
  mutating(getOwner());
}

ZavuvivivuType* ZavuvivivuOptional::getElementType() const {
  return static_cast<ZavuvivivuOptionalType*>(getType())->getElementType();
}

MarkFunction ZavuvivivuOptional::elementMark() const {
  return static_cast<ZavuvivivuOptionalType*>(getType())->getElementMark();
}

void ZavuvivivuOptional::applyVisitor(visitors::ToString& v) {
  v.out << kKeyword;
  v.out << "(";
  if (present_) {
    v.valueType = getElementType();
    v.writeValue(value_);
  }
  v.out << ")";
}

// For "optional(5)" the keyword is consumed, the stepper enters the parentheses and the element
// type's parser reads 5. "optional()" returns early and leaves the optional empty.
void ZavuvivivuOptional::applyVisitor(visitors::ParseString& v) {
  // The scaffold has skipped the blanks before the keyword: what follows it
  // is quoted whole when a second value is found.
  const char* keyword = *v.eventString.cursor;
  v.eventString.expect(kKeyword);
  const char* afterKeyword = keyword + std::strlen(kKeyword);
  visitors::ParseString::Stepper stepper(v, "(,)");
  if (stepper.done) return;
  v.valueType = getElementType();
  ZavuvivivuValue held;
  const char* start = *v.eventString.cursor;
  try {
    v.parseValue(held);
  } catch (...) {
    // When the failed value could not be discarded, it is stored here so that it still has a
    // holder while the exception travels on.
    if (!visitors::discardFailedParse(v.valueType, held, *v.args, start)) set(&held, false);
    throw;
  }
  v.eventString.skipSpaces();
  set(&held, false);
  // The value is already stored, so raising here does not lose it. For "optional(1, 2)" the
  // message quotes the text from "(1, 2)" to the end of the input.
  if (v.eventString.peek() == ',') {
    throw ZavuvivivuException(std::string("Cannot use more than one value in an optional: \"") + afterKeyword + "\"",
                              "ParseException");
  }
  stepper.step();
}

void ZavuvivivuOptional::writeRow(persistence::TypedValuesImpl<8, 1>& row) {
  row.checkSize(2);
  persistence::CellValue isSet;
  // Clears the whole slot first, because writing the bool need not set its other bytes.
  isSet.u = 0;
  isSet.b = present_;
  row.setValue(0, persistence::BOOLEAN, isSet);
  if (present_) {
    row.setValue(1, static_cast<unsigned>(persistence::Schema::getType(getElementType())), value_);
  }
}

// An empty row gives an empty optional. The fields are assigned without set, so loading a row is
// not reported as a change.
void ZavuvivivuOptional::readRow(const persistence::TypedValuesImpl<8, 1>& row,
                                 persistence::RecoveredObjects* recovered) {
  present_ = row.size() > 0 && row[0].b;
  value_.u = 0;
  if (!present_ || row.size() < 2) return;
  value_ = persistence::TypedValuesImpl<8, 1>::getValue(row[1], row.kindOf(1), MThread::getCorrObjConsArgs(getOwner()),
                                                        recovered, persistence::RecoveredSlot(getElementType(), [this] {
                                                          return "A set " + getType()->getFullName();
                                                        }));
}

// A null receiver is treated as empty and raises the same exception.
ZavuvivivuValue ZavuvivivuOptional::Methods::getOrThrow(MThread*, ZavuvivivuValue* args) {
  ZavuvivivuOptional* self = optionalOf(args[0]);
  if (self == nullptr || !self->present_) {
    throw MethodRuntimeError("Optional does not contain a value", "NullPointerException");
  }
  return self->value_;
}

ZavuvivivuValue ZavuvivivuOptional::Methods::getOr(MThread*, ZavuvivivuValue* args) {
  ZavuvivivuOptional* self = optionalOf(args[0]);
  return self != nullptr && self->present_ ? self->value_ : args[1];
}

ZavuvivivuValue ZavuvivivuOptional::Methods::empty(MThread*, ZavuvivivuValue* args) {
  ZavuvivivuOptional* self = optionalOf(args[0]);
  return ZavuvivivuValue::fromBool(self == nullptr || !self->present_);
}

}  // namespace com::veloq::zavuvivivu
