// The field and kind methods of `any`: getFieldNames, getField,
// getFieldString, setField, getFieldValues, hasField, valueToString,
// getTypeName, empty, isSequence, isDictionary, isEvent,
// getDeclaredElementType and getDeclaredKeyType (ZavuvivivuAnyTypeMethods.h).
#include <string>

#include "execution/MThread.h"
#include "types/AnyReflectionVisitors.h"
#include "types/FieldSlots.h"
#include "types/ReflectionResult.h"
#include "types/ZavuvivivuAnyTypeMethods.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

using namespace anyreflection;

namespace {

ZavuvivivuValue objectResult(ZavuvivivuObjectBase* object) { return ZavuvivivuValue::fromObject(object); }

ZavuvivivuValue newText(const std::string& text, const CorrObjBaseConstructorArgs& args) {
  return objectResult(ZavuvivivuString::create(text, args));
}

// Nothing held is shown as the word "empty", not as a text of length zero. A held string "empty"
// gives the same text, so only the `empty` method tells the two apart.
ZavuvivivuValue emptyText(const CorrObjBaseConstructorArgs& args) { return newText("empty", args); }

// Types are compared by pointer, and the null test has to come first because an empty any has no
// object to ask for its type.
bool isString(ZavuvivivuValue v) { return v.o != nullptr && v.o->getType() == ZavuvivivuType::stringType; }

// The field of the held value named name, handed out as an any holds it.
ZavuvivivuValue fieldOf(ZavuvivivuValue held, ZavuvivivuValue name, const CorrObjBaseConstructorArgs& args) {
  // Built before the kind is known, since both the sequence and the dictionary case read the key
  // through it.
  GetField field(args, name);
  switch (kindOf(held)) {
    case HeldKind::kEmpty:
      // illegalArgument must not return. This case has no break, so control would otherwise run
      // into the self-reflecting case and use held.o.
      illegalArgument(MSG_ON_EMPTY_ANY);
    case HeldKind::kSelfReflecting:
      return held.o->getType()->getEntry(held, name, args);
    case HeldKind::kEvent: {
      // One index serves both the slot array and the member types, so the two must keep the same
      // order. An unknown name raises here, before any slot is read.
      const unsigned i = eventFieldOrThrow(held.o, name);
      // A raw slot does not say what type it holds, so the declared member type goes along.
      // Callers such as getFieldString then ask the result's object for its type, which works only
      // on a boxed value.
      return ZavuvivivuAnyType::boxIfNeeded(fieldSlotsOf(held.o)[i],
                                            held.o->getType()->getMemberType(i), args);
    }
    case HeldKind::kSequence:
      // A sequence never yields a field. The key is read only for the error getKey may raise, its
      // result is dropped, and the break leads to the general error below.
      field.getKey(ZavuvivivuType::integerType);
      break;
    case HeldKind::kDictionary: {
      auto* dictionary = static_cast<ZavuvivivuDictionary*>(held.o);
      ZavuvivivuDictionaryType* type = dictionary->dictionaryType();
      const ZavuvivivuValue key = field.getKey(type->getKeyType());
      ZavuvivivuDictionary::DictionaryEntry* e = dictionary->findEntry(key);
      // findEntry answers an entry even for a missing key, and a hash of 0 marks that case. The
      // test must come before e->value is used, or a missing key would pass for a stored value.
      if (e->hash == 0) noSuchDictionaryKey(type->getKeyType(), key);
      return ZavuvivivuAnyType::boxIfNeeded(e->value, type->getValueType(), args);
    }
    default:
      break;
  }
  // Reached by sequences and by kinds without a case of their own. It ends a function that has a
  // result, so it too relies on illegalArgument not returning.
  illegalArgument(MSG_VALID_EVENT_DICT);
}

// The text of a value held in an any: a string as itself, "empty" for
// nothing, else its text form.
ZavuvivivuValue textOfHeld(ZavuvivivuValue held, const CorrObjBaseConstructorArgs& args) {
  if (held.o == nullptr) return emptyText(args);
  // A held string is handed back as the same object; no copy is made and no quotes are added.
  if (isString(held)) return held;
  return objectResult(ReflectionResult::textString(held.o->getType(), held, args));
}

}  // namespace

// Gives the names as a sequence of strings. Events are listed in member order and dictionaries in
// the order of forEachEntry. getFieldValues walks both the same way, so entry i of one list
// belongs to entry i of the other while the held value is unchanged.
ZavuvivivuValue ZavuvivivuAnyType::Methods::getFieldNames(MThread* instance, ZavuvivivuValue* args) {
  const CorrObjBaseConstructorArgs cargs = MThread::getCorrObjConsArgs(instance);
  const ZavuvivivuValue held = args[0];
  ZavuvivivuType* const result = ZavuvivivuType::seqStringType;
  switch (kindOf(held)) {
    case HeldKind::kEmpty:
      illegalArgument(MSG_ON_EMPTY_ANY);
    case HeldKind::kSelfReflecting: {
      // Starts with no entries because the type itself fills the sequence; the event and
      // dictionary cases know their count and write by index instead.
      ZavuvivivuSequence* out = newSequence(result, cargs, 0);
      held.o->getType()->getFieldNames(held, out, cargs);
      return objectResult(out);
    }
    case HeldKind::kEvent: {
      ZavuvivivuType* type = held.o->getType();
      const unsigned n = type->numMembers();
      ZavuvivivuSequence* out = newSequence(result, cargs, n);
      for (unsigned i = 0; i < n; ++i) (*out)[i] = newText(type->getMember(i)->name, cargs);
      return objectResult(out);
    }
    case HeldKind::kSequence:
      // Sequences have no field names. The integer key type is offered to the check first, so an
      // error raised there takes the place of the general one below.
      GetFieldNames::setKeyTypeOrThrow(ZavuvivivuType::integerType);
      break;
    case HeldKind::kDictionary: {
      auto* dictionary = static_cast<ZavuvivivuDictionary*>(held.o);
      // The keys go into a sequence of strings without conversion, so this check has to stop other
      // key types before the first key is copied.
      GetFieldNames::setKeyTypeOrThrow(dictionary->dictionaryType()->getKeyType());
      // Sized by size() and filled through a running position, so forEachEntry must visit exactly
      // that many entries: with 3 entries, position goes 0, 1, 2 and ends at 3.
      ZavuvivivuSequence* out = newSequence(result, cargs, dictionary->size());
      uint64_t position = 0;
      // The stored key strings themselves: strings are never changed.
      forEachEntry(dictionary, [&](ZavuvivivuDictionary::DictionaryEntry* e) { (*out)[position++] = e->key; });
      return objectResult(out);
    }
    default:
      break;
  }
  illegalArgument(MSG_VALID_EVENT_DICT);
}

ZavuvivivuValue ZavuvivivuAnyType::Methods::getField(MThread* instance, ZavuvivivuValue* args) {
  return fieldOf(args[0], args[1], MThread::getCorrObjConsArgs(instance));
}

// Same lookup and same errors as getField, then the text form. A field that itself holds nothing
// gives "empty", while a missing dictionary key still raises.
ZavuvivivuValue ZavuvivivuAnyType::Methods::getFieldString(MThread* instance, ZavuvivivuValue* args) {
  const CorrObjBaseConstructorArgs cargs = MThread::getCorrObjConsArgs(instance);
  return textOfHeld(fieldOf(args[0], args[1], cargs), cargs);
}

// Writes into the held object itself and not into a copy, so every other reference to that object
// sees the change. The method has no result and answers a blank value.
ZavuvivivuValue ZavuvivivuAnyType::Methods::setField(MThread* instance, ZavuvivivuValue* args) {
  const ZavuvivivuValue held = args[0];
  const ZavuvivivuValue name = args[1];
  const ZavuvivivuValue value = args[2];
  const CorrObjBaseConstructorArgs cargs = MThread::getCorrObjConsArgs(instance);
  SetField field(cargs, name);
  switch (kindOf(held)) {
    case HeldKind::kEmpty:
      illegalArgument(MSG_ON_EMPTY_ANY);
    case HeldKind::kSelfReflecting:
      held.o->getType()->setField(held, name, value, cargs);
      return ZavuvivivuValue();
    case HeldKind::kEvent: {
      const unsigned i = eventFieldOrThrow(held.o, name);
      // The new value is converted to the declared member type first. When the conversion raises,
      // nothing has been stored and the slot keeps its old value.
      fieldSlotsOf(held.o)[i] = convertAnyToOrThrow(value, held.o->getType()->getMemberType(i), " value");
      return ZavuvivivuValue();
    }
    case HeldKind::kSequence:
      field.getKey(ZavuvivivuType::integerType);
      break;
    case HeldKind::kDictionary: {
      auto* dictionary = static_cast<ZavuvivivuDictionary*>(held.o);
      ZavuvivivuDictionaryType* type = dictionary->dictionaryType();
      // The key is read before the value is converted, so with both wrong the key's error is the
      // one raised, and the dictionary is untouched in either case.
      const ZavuvivivuValue key = field.getKey(type->getKeyType());
      dictionary->set(key, convertAnyToOrThrow(value, type->getValueType(), " value"), instance);
      return ZavuvivivuValue();
    }
    default:
      break;
  }
  illegalArgument(MSG_VALID_EVENT_DICT);
}

// More lenient than getFieldNames: an empty any and plain values give an empty sequence instead of
// an error, and a sequence gives the text of each element.
ZavuvivivuValue ZavuvivivuAnyType::Methods::getFieldValues(MThread* instance, ZavuvivivuValue* args) {
  const CorrObjBaseConstructorArgs cargs = MThread::getCorrObjConsArgs(instance);
  const ZavuvivivuValue held = args[0];
  ZavuvivivuType* const result = ZavuvivivuType::seqStringType;
  switch (kindOf(held)) {
    case HeldKind::kSelfReflecting: {
      ZavuvivivuSequence* out = newSequence(result, cargs, 0);
      held.o->getType()->getFieldValues(held, out, cargs);
      return objectResult(out);
    }
    case HeldKind::kEvent: {
      ZavuvivivuValue* fields = fieldSlotsOf(held.o);
      ZavuvivivuType* type = held.o->getType();
      const unsigned n = type->numMembers();
      GetFieldValues texts(cargs, newSequence(result, cargs, n));
      // Event fields have no key to pass on, so the key argument is a blank value; only the slot
      // and its declared type matter here.
      for (unsigned i = 0; i < n; ++i) texts.setEntry(i, ZavuvivivuValue(), fields[i], type->getMemberType(i), false);
      return objectResult(texts.result);
    }
    case HeldKind::kSequence: {
      auto* sequence = static_cast<ZavuvivivuSequence*>(held.o);
      const uint64_t n = sequence->size();
      GetFieldValues texts(cargs, newSequence(result, cargs, n));
      for (uint64_t i = 0; i < n; ++i) {
        // The index serves as the key: for a sequence holding 10 and 20, setEntry gets key 0 with
        // 10, then key 1 with 20.
        texts.setEntry(i, ZavuvivivuValue::fromInt(static_cast<int64_t>(i)), (*sequence)[i], sequence->elementType(),
                       false);
      }
      return objectResult(texts.result);
    }
    case HeldKind::kDictionary: {
      auto* dictionary = static_cast<ZavuvivivuDictionary*>(held.o);
      ZavuvivivuType* valueType = dictionary->dictionaryType()->getValueType();
      GetFieldValues texts(cargs, newSequence(result, cargs, dictionary->size()));
      uint64_t position = 0;
      forEachEntry(dictionary, [&](ZavuvivivuDictionary::DictionaryEntry* e) {
        texts.setEntry(position++, e->key, e->value, valueType, false);
      });
      return objectResult(texts.result);
    }
    default:
      return objectResult(newSequence(result, cargs, 0));
  }
}

// Answers false for an empty any, where getField raises. It can still raise for sequences and
// dictionaries, through the key type check.
ZavuvivivuValue ZavuvivivuAnyType::Methods::hasField(MThread*, ZavuvivivuValue* args) {
  const ZavuvivivuValue held = args[0];
  const ZavuvivivuValue name = args[1];
  switch (kindOf(held)) {
    case HeldKind::kEmpty:
      return ZavuvivivuValue::fromBool(false);
    case HeldKind::kEvent:
      // eventFieldIndex gives a negative number when no member has the name; index 0 is a valid
      // first member, hence the comparison with >= 0.
      return ZavuvivivuValue::fromBool(eventFieldIndex(held.o, textOf(name)) >= 0);
    case HeldKind::kSequence:
      GetFieldNames::setKeyTypeOrThrow(ZavuvivivuType::integerType);
      return ZavuvivivuValue::fromBool(false);
    case HeldKind::kDictionary: {
      auto* dictionary = static_cast<ZavuvivivuDictionary*>(held.o);
      GetFieldNames::setKeyTypeOrThrow(dictionary->dictionaryType()->getKeyType());
      // The name is used as the key without conversion, which is why the key type has to be
      // checked first.
      return ZavuvivivuValue::fromBool(dictionary->hasKey(name));
    }
    default:
      // Self-reflecting and other values have the one field "value".
      return ZavuvivivuValue::fromBool(std::string(textOf(name)) == "value");
  }
}

ZavuvivivuValue ZavuvivivuAnyType::Methods::valueToString(MThread* instance, ZavuvivivuValue* args) {
  return textOfHeld(args[0], MThread::getCorrObjConsArgs(instance));
}

ZavuvivivuValue ZavuvivivuAnyType::Methods::getTypeName(MThread* instance, ZavuvivivuValue* args) {
  const CorrObjBaseConstructorArgs cargs = MThread::getCorrObjConsArgs(instance);
  if (args[0].o == nullptr) return emptyText(cargs);
  // Asks heldType and not the object's own getType, so that the name is that of the value held
  // even when the object is a box around it.
  return newText(heldType(args[0].o)->getFullName(), cargs);
}

ZavuvivivuValue ZavuvivivuAnyType::Methods::empty(MThread*, ZavuvivivuValue* args) {
  return ZavuvivivuValue::fromBool(args[0].o == nullptr);
}

ZavuvivivuValue ZavuvivivuAnyType::Methods::isSequence(MThread*, ZavuvivivuValue* args) {
  // Tests the class of the type object, so sequences of every element type match. The null test
  // must stay on the left, since && then skips getType for an empty any.
  return ZavuvivivuValue::fromBool(args[0].o != nullptr &&
                                   dynamic_cast<ZavuvivivuSequenceType*>(args[0].o->getType()) != nullptr);
}

ZavuvivivuValue ZavuvivivuAnyType::Methods::isDictionary(MThread*, ZavuvivivuValue* args) {
  return ZavuvivivuValue::fromBool(args[0].o != nullptr &&
                                   dynamic_cast<ZavuvivivuDictionaryType*>(args[0].o->getType()) != nullptr);
}

ZavuvivivuValue ZavuvivivuAnyType::Methods::isEvent(MThread*, ZavuvivivuValue* args) {
  if (args[0].o == nullptr) return ZavuvivivuValue::fromBool(false);
  ZavuvivivuType* type = args[0].o->getType();
  // isEventType alone is not enough: box types and the location type are ruled out separately, so
  // a boxed integer or a location is not reported as an event.
  return ZavuvivivuValue::fromBool(type->isEventType && primitiveOfBox(type) == nullptr &&
                                   type != ZavuvivivuType::locationType);
}

ZavuvivivuValue ZavuvivivuAnyType::Methods::getDeclaredElementType(MThread* instance, ZavuvivivuValue* args) {
  const ZavuvivivuValue held = args[0];
  if (held.o == nullptr) illegalArgument(MSG_ON_EMPTY_ANY);
  ZavuvivivuType* type = held.o->getType();
  // Stays null unless one of the two casts below succeeds, and null then means the wrong kind of
  // value. For a dictionary the "element" is its value type: one from string to integer gives the
  // name of integer.
  ZavuvivivuType* element = nullptr;
  if (auto* sequenceType = dynamic_cast<ZavuvivivuSequenceType*>(type)) element = sequenceType->getElementType();
  if (auto* dictionaryType = dynamic_cast<ZavuvivivuDictionaryType*>(type)) element = dictionaryType->getValueType();
  if (element == nullptr) illegalArgument("this action can only be invoked on a sequence or dictionary type");
  return newText(element->getFullName(), MThread::getCorrObjConsArgs(instance));
}

ZavuvivivuValue ZavuvivivuAnyType::Methods::getDeclaredKeyType(MThread* instance, ZavuvivivuValue* args) {
  // An empty any is folded into the null case and so gets the same message as a non-dictionary,
  // unlike getDeclaredElementType, which has its own error for it.
  auto* dictionaryType =
      args[0].o == nullptr ? nullptr : dynamic_cast<ZavuvivivuDictionaryType*>(args[0].o->getType());
  if (dictionaryType == nullptr) illegalArgument("this action can only be invoked on a dictionary type");
  return newText(dictionaryType->getKeyType()->getFullName(), MThread::getCorrObjConsArgs(instance));
}

}  // namespace com::veloq::zavuvivivu
