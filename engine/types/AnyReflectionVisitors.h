// The walkers with which the reflection methods of `any` look at the value
// an any holds without knowing its type, and the visitors they fill:
//
//   anyreflection::GetKeys keys(ZavuvivivuType::seqAnyType, args, true, false);
//   anyreflection::visitAllEntries(keys, held);        // keys.result: a new sequence
//
// The held value is sorted by the class of its type: event (boxes and
// locations included: a box walks as an event with the one field "value"),
// sequence, dictionary, anything else. An event's entries are its fields
// (the type's members; constants and actions are not fields) in member
// order; a sequence's its elements keyed by index; a dictionary's its
// entries in the order of its table slots (not sorted), so that position i
// of the keys and of the values belong to one entry. Keys of a type whose
// values are mutable objects are handed out as deep copies; primitive
// values as fresh boxes; other objects by reference.
//
// Results are new sequences of the owner named by the construction
// arguments, made at their final size and written by position.
//
// Errors (MethodRuntimeError, IllegalArgumentException): MSG_ON_EMPTY_ANY;
// MSG_VALID_EVENT_DICT; "Cannot find field '<name>' as action|constant".
// A failing walk leaves the visitor's result null and changes nothing in the
// held value; objects already made are left to the owner's collector.
//
// Thread safety: runs on the thread of the calling monitor instance; no
// locks.
#ifndef VQENGINE_TYPES_ANYREFLECTIONVISITORS_H
#define VQENGINE_TYPES_ANYREFLECTIONVISITORS_H

#include <cstdint>

#include "execution/CorrObjBaseConstructorArgs.h"
#include "types/ZavuvivivuDictionary.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuObjectBase;
class ZavuvivivuSequence;
class ZavuvivivuType;

namespace anyreflection {

// "This action cannot be invoked on 'any' type with empty value".
extern const char* const MSG_ON_EMPTY_ANY;
// "This action can only be invoked on an event or dictionary with string key".
extern const char* const MSG_VALID_EVENT_DICT;

// Raises MethodRuntimeError(message, "IllegalArgumentException").
[[noreturn]] void illegalArgument(const char* message);

// The kind of constant member a walker looks for.
struct MemberType {
  static constexpr uint32_t kAction = 0;
  static constexpr uint32_t kConstant = 1;
  uint32_t kind;
};
// The kinds' names for messages, by kind: "action", "constant".
extern const char* const memberTypeNames[2];

struct GetKeys {
  GetKeys(ZavuvivivuType* sequenceType, const CorrObjBaseConstructorArgs& args, bool wantNames,
          bool throwIfUnsupported)
      : sequenceType(sequenceType), args(args), wantNames(wantNames), throwIfUnsupported(throwIfUnsupported) {}

  ZavuvivivuType* sequenceType;
  CorrObjBaseConstructorArgs args;
  ZavuvivivuSequence* result = nullptr;
  // Make the field-name strings of an event (clear: the positions stay
  // empty).
  bool wantNames;
  // An empty any or an unsupported kind fails instead of giving an empty
  // result.
  bool throwIfUnsupported;
  // Set by the walk: string for an event, integer for a sequence, the key
  // type of a dictionary.
  ZavuvivivuType* keyType = nullptr;
};

struct GetEntries {
  GetEntries(ZavuvivivuType* sequenceType, const CorrObjBaseConstructorArgs& args, bool throwIfUnsupported)
      : sequenceType(sequenceType), args(args), throwIfUnsupported(throwIfUnsupported) {}

  ZavuvivivuType* sequenceType;
  CorrObjBaseConstructorArgs args;
  ZavuvivivuSequence* result = nullptr;
  bool throwIfUnsupported;
};

struct GetField {
  GetField(const CorrObjBaseConstructorArgs& args, ZavuvivivuValue name) : args(args), name(name) {}

  // The member name as a dictionary key: the name itself when keyType is
  // the string type, else the MSG_VALID_EVENT_DICT failure.
  ZavuvivivuValue getKey(ZavuvivivuType* keyType) const;

  // Also names the calling monitor instance and its context.
  CorrObjBaseConstructorArgs args;
  ZavuvivivuValue result;
  // The ROZ string given to the method.
  ZavuvivivuValue name;
};

struct SetField {
  SetField(const CorrObjBaseConstructorArgs& args, ZavuvivivuValue name) : args(args), name(name) {}

  // As GetField::getKey.
  ZavuvivivuValue getKey(ZavuvivivuType* keyType) const;

  CorrObjBaseConstructorArgs args;
  ZavuvivivuValue name;
};

struct GetFieldNames {
  GetFieldNames(ZavuvivivuType* sequenceType, const CorrObjBaseConstructorArgs& args, bool wantNames,
                bool throwIfUnsupported)
      : sequenceType(sequenceType), args(args), wantNames(wantNames), throwIfUnsupported(throwIfUnsupported) {}

  // Nothing when keyType is the string type, else the MSG_VALID_EVENT_DICT
  // failure.
  static void setKeyTypeOrThrow(ZavuvivivuType* keyType);

  ZavuvivivuType* sequenceType;
  CorrObjBaseConstructorArgs args;
  ZavuvivivuSequence* result = nullptr;
  bool wantNames;
  bool throwIfUnsupported;
};

struct GetFieldValues {
  // result: a sequence<string> made by the caller at its final size.
  GetFieldValues(const CorrObjBaseConstructorArgs& args, ZavuvivivuSequence* result) : args(args), result(result) {}

  // Writes position index: a value of declared type string as that same
  // string object, any other value as a new string of its text form. key
  // and flag are not used.
  void setEntry(uint64_t index, ZavuvivivuValue key, ZavuvivivuValue value, ZavuvivivuType* declaredType, bool flag);

  CorrObjBaseConstructorArgs args;
  ZavuvivivuSequence* result;
};

// --- what the reflection methods of `any` share ---

// The kind of a held value, tested in this order.
enum class HeldKind { kEmpty, kSelfReflecting, kEvent, kSequence, kDictionary, kOther };
HeldKind kindOf(ZavuvivivuValue anyValue);

// A new sequence of sequenceType with n empty positions for the caller to
// write.
ZavuvivivuSequence* newSequence(ZavuvivivuType* sequenceType, const CorrObjBaseConstructorArgs& args, uint64_t n);

// The text of an ROZ string value ("" for null).
const char* textOf(ZavuvivivuValue string);

// The field index of name in an event's type: -1 when there is no member
// of that name or it is a constant (actions included).
int eventFieldIndex(ZavuvivivuObjectBase* event, const char* name);
// The same, failing when there is none: "Cannot find key '<name>'" for a
// box, else "Cannot find event field '<name>'" (IllegalArgumentException).
unsigned eventFieldOrThrow(ZavuvivivuObjectBase* event, ZavuvivivuValue name);

// "Out of bounds index passed to sequence" (IndexOutOfBoundsException)
// unless 0 <= index < size.
void checkSequenceIndex(ZavuvivivuSequence* sequence, int64_t index);

// "Cannot find dictionary key '<the key's text form>'"
// (IllegalArgumentException).
[[noreturn]] void noSuchDictionaryKey(ZavuvivivuType* keyType, ZavuvivivuValue key);

// Calls f with each occupied slot of dictionary, in slot order.
template <typename F>
void forEachEntry(ZavuvivivuDictionary* dictionary, F f) {
  const uint64_t slots = dictionary->capacity();
  for (uint64_t i = 0; i < slots; ++i) {
    ZavuvivivuDictionary::DictionaryEntry* e = dictionary->slot(i);
    if (e->hash != 0) f(e);
  }
}

// --- walkers ---

// Walks the held value anyValue; afterwards visitor.result is a new
// sequence (see the file comment).
void visitAllEntries(GetKeys& visitor, ZavuvivivuValue anyValue);
void visitAllEntries(GetEntries& visitor, ZavuvivivuValue anyValue);

// Finds the action or constant named getField.name of the held value's type
// (the primitive's type for a box) and writes it into getField.result: a
// static action itself, an instance action as a new closure bound to the
// held value (the primitive itself for a box), a constant's value boxed by
// its declared type. Routines whose names begin "::" are not found.
void findSpecifiedMemberType(GetField& getField, ZavuvivivuValue anyValue, MemberType memberType);

// Lists into getFieldNames.result the names of the held type's actions or
// named constants, in member order.
void visitAllSpecifiedMemberType(GetFieldNames& getFieldNames, ZavuvivivuValue anyValue, MemberType memberType);

}  // namespace anyreflection
}  // namespace com::veloq::zavuvivivu

#endif
