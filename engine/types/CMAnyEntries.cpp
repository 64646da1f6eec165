// The entry methods of `any`: getKeys, getTypes (getFieldTypes), getEntries
// (getFields), getEntry, setEntry, hasEntry and getGenericDictionary
// (ZavuvivivuAnyTypeMethods.h).
#include "execution/MThread.h"
#include "runtime/MethodRuntimeError.h"
#include "types/AnyReflectionVisitors.h"
#include "types/FieldSlots.h"
#include "types/ZavuvivivuAnyTypeMethods.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

using namespace anyreflection;

namespace {

ZavuvivivuValue objectResult(ZavuvivivuObjectBase* object) { return ZavuvivivuValue::fromObject(object); }

[[noreturn]] void notAContainer() {
  illegalArgument("This action can only be invoked on an event, dictionary or sequence");
}

ZavuvivivuValue newText(const std::string& text, const CorrObjBaseConstructorArgs& args) {
  return objectResult(ZavuvivivuString::create(text, args));
}

// The keys and the entries of a held value, position by position, as
// getKeys and getEntries give them.
ZavuvivivuSequence* keysOf(ZavuvivivuValue held, const CorrObjBaseConstructorArgs& args) {
  if (kindOf(held) == HeldKind::kSelfReflecting) {
    ZavuvivivuSequence* out = newSequence(ZavuvivivuType::seqAnyType, args, 0);
    held.o->getType()->getKeys(held, out, args);
    return out;
  }
  GetKeys keys(ZavuvivivuType::seqAnyType, args, true, false);
  visitAllEntries(keys, held);
  return keys.result;
}

ZavuvivivuSequence* entriesOf(ZavuvivivuValue held, const CorrObjBaseConstructorArgs& args) {
  if (kindOf(held) == HeldKind::kSelfReflecting) {
    ZavuvivivuSequence* out = newSequence(ZavuvivivuType::seqAnyType, args, 0);
    held.o->getType()->getEntries(held, out, args);
    return out;
  }
  GetEntries entries(ZavuvivivuType::seqAnyType, args, false);
  visitAllEntries(entries, held);
  return entries.result;
}

}  // namespace

ZavuvivivuValue ZavuvivivuAnyType::Methods::getKeys(MThread* instance, ZavuvivivuValue* args) {
  return objectResult(keysOf(args[0], MThread::getCorrObjConsArgs(instance)));
}

ZavuvivivuValue ZavuvivivuAnyType::Methods::getEntries(MThread* instance, ZavuvivivuValue* args) {
  return objectResult(entriesOf(args[0], MThread::getCorrObjConsArgs(instance)));
}

ZavuvivivuValue ZavuvivivuAnyType::Methods::getTypes(MThread* instance, ZavuvivivuValue* args) {
  const CorrObjBaseConstructorArgs cargs = MThread::getCorrObjConsArgs(instance);
  const ZavuvivivuValue held = args[0];
  ZavuvivivuType* const result = ZavuvivivuType::seqStringType;
  switch (kindOf(held)) {
    case HeldKind::kSelfReflecting: {
      ZavuvivivuSequence* out = newSequence(result, cargs, 0);
      held.o->getType()->getTypes(held, out, cargs);
      return objectResult(out);
    }
    case HeldKind::kEvent: {
      ZavuvivivuType* type = held.o->getType();
      const unsigned n = type->numMembers();
      ZavuvivivuSequence* out = newSequence(result, cargs, n);
      for (unsigned i = 0; i < n; ++i) (*out)[i] = newText(type->getMemberType(i)->getFullName(), cargs);
      return objectResult(out);
    }
    case HeldKind::kSequence:
    case HeldKind::kDictionary: {
      // The declared type, once per entry, whatever an any element holds.
      const bool isSequence = kindOf(held) == HeldKind::kSequence;
      const uint64_t n = isSequence ? static_cast<ZavuvivivuSequence*>(held.o)->size()
                                    : static_cast<ZavuvivivuDictionary*>(held.o)->size();
      const std::string name =
          isSequence ? static_cast<ZavuvivivuSequenceType*>(held.o->getType())->getElementType()->getFullName()
                     : static_cast<ZavuvivivuDictionaryType*>(held.o->getType())->getValueType()->getFullName();
      ZavuvivivuSequence* out = newSequence(result, cargs, n);
      for (uint64_t i = 0; i < n; ++i) (*out)[i] = newText(name, cargs);
      return objectResult(out);
    }
    default:
      return objectResult(newSequence(result, cargs, 0));
  }
}

ZavuvivivuValue ZavuvivivuAnyType::Methods::getEntry(MThread* instance, ZavuvivivuValue* args) {
  const CorrObjBaseConstructorArgs cargs = MThread::getCorrObjConsArgs(instance);
  const ZavuvivivuValue held = args[0];
  const ZavuvivivuValue key = args[1];
  switch (kindOf(held)) {
    case HeldKind::kEmpty:
      illegalArgument(MSG_ON_EMPTY_ANY);
    case HeldKind::kSelfReflecting:
      return held.o->getType()->getEntry(held, key, cargs);
    case HeldKind::kEvent: {
      const unsigned i = eventFieldOrThrow(held.o, convertAnyToOrThrow(key, stringType, " key"));
      return boxIfNeeded(fieldSlotsOf(held.o)[i], held.o->getType()->getMemberType(i), cargs);
    }
    case HeldKind::kSequence: {
      auto* sequence = static_cast<ZavuvivivuSequence*>(held.o);
      const int64_t index = convertAnyToOrThrow(key, integerType, " key").i;
      checkSequenceIndex(sequence, index);
      return boxIfNeeded((*sequence)[static_cast<uint64_t>(index)], sequence->elementType(), cargs);
    }
    case HeldKind::kDictionary: {
      auto* dictionary = static_cast<ZavuvivivuDictionary*>(held.o);
      ZavuvivivuDictionaryType* type = dictionary->dictionaryType();
      const ZavuvivivuValue k = convertAnyToOrThrow(key, type->getKeyType(), " key");
      ZavuvivivuDictionary::DictionaryEntry* e = dictionary->findEntry(k);
      if (e->hash == 0) noSuchDictionaryKey(type->getKeyType(), k);
      return boxIfNeeded(e->value, type->getValueType(), cargs);
    }
    default:
      notAContainer();
  }
}

ZavuvivivuValue ZavuvivivuAnyType::Methods::setEntry(MThread* instance, ZavuvivivuValue* args) {
  const ZavuvivivuValue held = args[0];
  const ZavuvivivuValue key = args[1];
  const ZavuvivivuValue value = args[2];
  switch (kindOf(held)) {
    case HeldKind::kEmpty:
      illegalArgument(MSG_ON_EMPTY_ANY);
    case HeldKind::kSelfReflecting:
      held.o->getType()->setEntry(held, key, value, MThread::getCorrObjConsArgs(instance));
      break;
    case HeldKind::kEvent: {
      const unsigned i = eventFieldOrThrow(held.o, convertAnyToOrThrow(key, stringType, " key"));
      fieldSlotsOf(held.o)[i] = convertAnyToOrThrow(value, held.o->getType()->getMemberType(i), " value");
      break;
    }
    case HeldKind::kSequence: {
      auto* sequence = static_cast<ZavuvivivuSequence*>(held.o);
      const int64_t index = convertAnyToOrThrow(key, integerType, " key").i;
      checkSequenceIndex(sequence, index);
      // Through set, so that a persistent sequence records the change.
      sequence->set(static_cast<long>(index), convertAnyToOrThrow(value, sequence->elementType(), " value"), instance,
                    false);
      break;
    }
    case HeldKind::kDictionary: {
      auto* dictionary = static_cast<ZavuvivivuDictionary*>(held.o);
      ZavuvivivuDictionaryType* type = dictionary->dictionaryType();
      const ZavuvivivuValue k = convertAnyToOrThrow(key, type->getKeyType(), " key");
      const ZavuvivivuValue v = convertAnyToOrThrow(value, type->getValueType(), " value");
      dictionary->set(k, v, instance);
      break;
    }
    default:
      notAContainer();
  }
  return ZavuvivivuValue();
}

ZavuvivivuValue ZavuvivivuAnyType::Methods::hasEntry(MThread*, ZavuvivivuValue* args) {
  const ZavuvivivuValue held = args[0];
  const ZavuvivivuValue key = args[1];
  switch (kindOf(held)) {
    case HeldKind::kEmpty:
      return ZavuvivivuValue::fromBool(false);
    case HeldKind::kEvent:
      return ZavuvivivuValue::fromBool(eventFieldIndex(held.o, textOf(convertAnyToOrThrow(key, stringType, " key"))) >=
                                       0);
    case HeldKind::kSequence: {
      const int64_t index = convertAnyToOrThrow(key, integerType, " key").i;
      return ZavuvivivuValue::fromBool(index >= 0 &&
                                       static_cast<uint64_t>(index) < static_cast<ZavuvivivuSequence*>(held.o)->size());
    }
    case HeldKind::kDictionary: {
      auto* dictionary = static_cast<ZavuvivivuDictionary*>(held.o);
      return ZavuvivivuValue::fromBool(
          dictionary->hasKey(convertAnyToOrThrow(key, dictionary->dictionaryType()->getKeyType(), " key")));
    }
    default: {
      // Self-reflecting and other values have the one entry "value".
      const std::string name = textOf(convertAnyToOrThrow(key, stringType, " key"));
      return ZavuvivivuValue::fromBool(name == "value");
    }
  }
}

ZavuvivivuValue ZavuvivivuAnyType::Methods::getGenericDictionary(MThread* instance, ZavuvivivuValue* args) {
  const CorrObjBaseConstructorArgs cargs = MThread::getCorrObjConsArgs(instance);
  ZavuvivivuSequence* keys = keysOf(args[0], cargs);
  ZavuvivivuSequence* entries = entriesOf(args[0], cargs);
  ZavuvivivuDictionary* out =
      ZavuvivivuDictionary::make(static_cast<ZavuvivivuDictionaryType*>(ZavuvivivuType::dictAnyAnyType), cargs);
  const uint64_t n = keys->size() < entries->size() ? keys->size() : entries->size();
  for (uint64_t i = 0; i < n; ++i) out->add((*keys)[i], (*entries)[i], false, nullptr, false);
  return objectResult(out);
}

}  // namespace com::veloq::zavuvivivu
