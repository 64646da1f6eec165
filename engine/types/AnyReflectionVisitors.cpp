#include "types/AnyReflectionVisitors.h"

#include <string>

#include "runtime/MethodRuntimeError.h"
#include "types/FieldSlots.h"
#include "types/ReflectionResult.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu::anyreflection {

const char* const MSG_ON_EMPTY_ANY = "This action cannot be invoked on 'any' type with empty value";
const char* const MSG_VALID_EVENT_DICT = "This action can only be invoked on an event or dictionary with string key";
const char* const memberTypeNames[2] = {"action", "constant"};

void illegalArgument(const char* message) { throw MethodRuntimeError(message, "IllegalArgumentException"); }

namespace {

// The routine stored as constant index of type, or null.
ZavuvivivuRoutine* routineConstant(ZavuvivivuType* type, unsigned index, Context* context) {
  return static_cast<ZavuvivivuRoutine*>(type->getConstant(index, context).p);
}

[[noreturn]] void notFoundAs(const std::string& name, uint32_t kind) {
  throw MethodRuntimeError("Cannot find field '" + name + "' as " + memberTypeNames[kind], "IllegalArgumentException");
}

// The type whose members a held value answers for, and the value its
// actions are bound to: the primitive and its value for a box.
ZavuvivivuType* memberOwner(ZavuvivivuValue held, ZavuvivivuValue& receiver) {
  ZavuvivivuType* type = held.o->getType();
  if (ZavuvivivuType* primitive = ZavuvivivuAnyType::primitiveOfBox(type)) {
    receiver = fieldSlotsOf(held.o)[0];
    return primitive;
  }
  receiver = held;
  return type;
}

// The walk of GetKeys and GetEntries over the held value's kind. Keys and
// entries decide what each position receives.
template <typename Visitor, typename Event, typename Element, typename Entry>
void walk(Visitor& visitor, ZavuvivivuValue anyValue, Event event, Element element, Entry entry) {
  visitor.result = nullptr;
  if (anyValue.o == nullptr) {
    if (visitor.throwIfUnsupported) illegalArgument(MSG_ON_EMPTY_ANY);
    visitor.result = newSequence(visitor.sequenceType, visitor.args, 0);
    return;
  }
  ZavuvivivuType* type = anyValue.o->getType();
  ZavuvivivuSequence* out = nullptr;
  if (type->isEventType) {
    ZavuvivivuValue* fields = fieldSlotsOf(anyValue.o);
    const unsigned n = type->numMembers();
    out = newSequence(visitor.sequenceType, visitor.args, n);
    for (unsigned i = 0; i < n; ++i) (*out)[i] = event(type, fields, i);
  } else if (auto* sequenceType = dynamic_cast<ZavuvivivuSequenceType*>(type)) {
    auto* held = static_cast<ZavuvivivuSequence*>(anyValue.o);
    const uint64_t n = held->size();
    out = newSequence(visitor.sequenceType, visitor.args, n);
    for (uint64_t i = 0; i < n; ++i) (*out)[i] = element(sequenceType, held, i);
  } else if (auto* dictionaryType = dynamic_cast<ZavuvivivuDictionaryType*>(type)) {
    auto* held = static_cast<ZavuvivivuDictionary*>(anyValue.o);
    out = newSequence(visitor.sequenceType, visitor.args, held->size());
    uint64_t position = 0;
    forEachEntry(held, [&](ZavuvivivuDictionary::DictionaryEntry* e) {
      (*out)[position++] = entry(dictionaryType, e);
    });
  } else {
    if (visitor.throwIfUnsupported) illegalArgument(MSG_VALID_EVENT_DICT);
    out = newSequence(visitor.sequenceType, visitor.args, 0);
  }
  visitor.result = out;
}

}  // namespace

// --- shared by the reflection methods ---

HeldKind kindOf(ZavuvivivuValue anyValue) {
  if (anyValue.o == nullptr) return HeldKind::kEmpty;
  ZavuvivivuType* type = anyValue.o->getType();
  if (type->supportsGetEntries()) return HeldKind::kSelfReflecting;
  if (type->isEventType) return HeldKind::kEvent;
  if (dynamic_cast<ZavuvivivuSequenceType*>(type) != nullptr) return HeldKind::kSequence;
  if (dynamic_cast<ZavuvivivuDictionaryType*>(type) != nullptr) return HeldKind::kDictionary;
  return HeldKind::kOther;
}

ZavuvivivuSequence* newSequence(ZavuvivivuType* sequenceType, const CorrObjBaseConstructorArgs& args, uint64_t n) {
  return ZavuvivivuSequence::factory(sequenceType, args, n, true);
}

int eventFieldIndex(ZavuvivivuObjectBase* event, const char* name) {
  ZavuvivivuMember* member = event->getType()->getMember(name);
  if (member == nullptr || member->isConstant) return -1;
  return member->index;
}

unsigned eventFieldOrThrow(ZavuvivivuObjectBase* event, ZavuvivivuValue name) {
  const char* text = textOf(name);
  const int index = eventFieldIndex(event, text);
  if (index >= 0) return static_cast<unsigned>(index);
  if (ZavuvivivuAnyType::primitiveOfBox(event->getType()) != nullptr) {
    throw MethodRuntimeError(std::string("Cannot find key '") + text + "'", "IllegalArgumentException");
  }
  throw MethodRuntimeError(std::string("Cannot find event field '") + text + "'", "IllegalArgumentException");
}

const char* textOf(ZavuvivivuValue string) {
  return string.o == nullptr ? "" : static_cast<ZavuvivivuString*>(string.o)->getText();
}

void noSuchDictionaryKey(ZavuvivivuType* keyType, ZavuvivivuValue key) {
  throw MethodRuntimeError("Cannot find dictionary key '" + ReflectionResult::textForm(keyType, key) + "'",
                           "IllegalArgumentException");
}

void checkSequenceIndex(ZavuvivivuSequence* sequence, int64_t index) {
  if (index < 0 || static_cast<uint64_t>(index) >= sequence->size()) {
    throw MethodRuntimeError("Out of bounds index passed to sequence", "IndexOutOfBoundsException");
  }
}

// --- key checks ---

ZavuvivivuValue GetField::getKey(ZavuvivivuType* keyType) const {
  GetFieldNames::setKeyTypeOrThrow(keyType);
  return name;
}

ZavuvivivuValue SetField::getKey(ZavuvivivuType* keyType) const {
  GetFieldNames::setKeyTypeOrThrow(keyType);
  return name;
}

void GetFieldNames::setKeyTypeOrThrow(ZavuvivivuType* keyType) {
  if (keyType != ZavuvivivuType::stringType) illegalArgument(MSG_VALID_EVENT_DICT);
}

void GetFieldValues::setEntry(uint64_t index, ZavuvivivuValue, ZavuvivivuValue value, ZavuvivivuType* declaredType,
                              bool) {
  (*result)[index] = declaredType == ZavuvivivuType::stringType
                         ? value
                         : ZavuvivivuValue::fromObject(ReflectionResult::textString(declaredType, value, args));
}

// --- walkers ---

void visitAllEntries(GetKeys& visitor, ZavuvivivuValue anyValue) {
  const CorrObjBaseConstructorArgs& args = visitor.args;
  walk(
      visitor, anyValue,
      [&](ZavuvivivuType* type, ZavuvivivuValue*, unsigned i) {
        if (!visitor.wantNames) return ZavuvivivuValue();
        return ZavuvivivuValue::fromObject(ZavuvivivuString::create(type->getMember(i)->name, args, false));
      },
      [&](ZavuvivivuSequenceType*, ZavuvivivuSequence*, uint64_t i) {
        return ZavuvivivuAnyType::boxIfNeeded(ZavuvivivuValue::fromInt(static_cast<int64_t>(i)),
                                              ZavuvivivuType::integerType, args);
      },
      [&](ZavuvivivuDictionaryType* type, ZavuvivivuDictionary::DictionaryEntry* e) {
        ZavuvivivuValue key = e->key;
        // A copy, so that changing the key handed out cannot change the
        // dictionary's own key.
        if (type->getKeyType()->isMutable && !type->getKeyType()->isPrimitive && key.o != nullptr) {
          key = ZavuvivivuValue::fromObject(key.o->copyGraph(args));
        }
        return ZavuvivivuAnyType::boxIfNeeded(key, type->getKeyType(), args);
      });
  ZavuvivivuType* type = anyValue.o == nullptr ? nullptr : anyValue.o->getType();
  ZavuvivivuType* keyType = nullptr;
  if (type != nullptr && type->isEventType) {
    keyType = ZavuvivivuType::stringType;
  } else if (dynamic_cast<ZavuvivivuSequenceType*>(type) != nullptr) {
    keyType = ZavuvivivuType::integerType;
  } else if (auto* dictionaryType = dynamic_cast<ZavuvivivuDictionaryType*>(type)) {
    keyType = dictionaryType->getKeyType();
  }
  visitor.keyType = keyType;
}

void visitAllEntries(GetEntries& visitor, ZavuvivivuValue anyValue) {
  const CorrObjBaseConstructorArgs& args = visitor.args;
  walk(
      visitor, anyValue,
      [&](ZavuvivivuType* type, ZavuvivivuValue* fields, unsigned i) {
        return ZavuvivivuAnyType::boxIfNeeded(fields[i], type->getMemberType(i), args);
      },
      [&](ZavuvivivuSequenceType* type, ZavuvivivuSequence* sequence, uint64_t i) {
        return ZavuvivivuAnyType::boxIfNeeded((*sequence)[i], type->getElementType(), args);
      },
      [&](ZavuvivivuDictionaryType* type, ZavuvivivuDictionary::DictionaryEntry* e) {
        return ZavuvivivuAnyType::boxIfNeeded(e->value, type->getValueType(), args);
      });
}

void findSpecifiedMemberType(GetField& getField, ZavuvivivuValue anyValue, MemberType memberType) {
  if (anyValue.o == nullptr) illegalArgument(MSG_ON_EMPTY_ANY);
  const uint32_t kind = memberType.kind;
  if (kind != MemberType::kAction && kind != MemberType::kConstant) return;
  ZavuvivivuValue receiver;
  ZavuvivivuType* type = memberOwner(anyValue, receiver);
  const std::string name = textOf(getField.name);
  ZavuvivivuMember* member = type->getMember(name);
  if (member == nullptr || !member->isConstant) notFoundAs(name, kind);
  auto* actionType = dynamic_cast<ZavuvivivuDynamicCallableType*>(member->type);
  const auto index = static_cast<unsigned>(member->index);
  if (kind == MemberType::kConstant) {
    if (actionType != nullptr) notFoundAs(name, kind);
    getField.result = ZavuvivivuAnyType::boxIfNeeded(type->getConstant(index, getField.args.context), member->type,
                                                     getField.args);
    return;
  }
  if (actionType == nullptr) notFoundAs(name, kind);
  ZavuvivivuRoutine* routine = routineConstant(type, index, getField.args.context);
  if (routine == nullptr || routine->isInternal()) notFoundAs(name, kind);
  if (member->isStatic) {
    getField.result = ZavuvivivuValue::fromObject(routine);
    return;
  }
  ZavuvivivuType* closureType = ZavuvivivuDynamicCallableType::getType(actionType->getSig().closed(), nullptr);
  getField.result = ZavuvivivuValue::fromObject(
      ZavuvivivuDynamicCallableType::createClosure(closureType, routine, receiver, getField.args.owner));
}

void visitAllSpecifiedMemberType(GetFieldNames& getFieldNames, ZavuvivivuValue anyValue, MemberType memberType) {
  getFieldNames.result = nullptr;
  const CorrObjBaseConstructorArgs& args = getFieldNames.args;
  if (anyValue.o == nullptr) {
    if (getFieldNames.throwIfUnsupported) illegalArgument(MSG_ON_EMPTY_ANY);
    getFieldNames.result = newSequence(getFieldNames.sequenceType, args, 0);
    return;
  }
  ZavuvivivuValue receiver;
  ZavuvivivuType* type = memberOwner(anyValue, receiver);
  const unsigned n = type->numConstants();
  ZavuvivivuSequence* out = newSequence(getFieldNames.sequenceType, args, n);
  unsigned taken = 0;
  for (unsigned i = 0; i < n; ++i) {
    ZavuvivivuMember* member = type->getConstantMember(i);
    if (member == nullptr) continue;
    const bool isAction = dynamic_cast<ZavuvivivuDynamicCallableType*>(member->type) != nullptr;
    bool take = false;
    if (memberType.kind == MemberType::kAction) {
      ZavuvivivuRoutine* routine = isAction ? routineConstant(type, i, args.context) : nullptr;
      take = routine != nullptr && !routine->isInternal();
    } else if (memberType.kind == MemberType::kConstant) {
      take = !isAction && member->name != nullptr;
    }
    if (!take) continue;
    if (getFieldNames.wantNames) {
      (*out)[taken] = ZavuvivivuValue::fromObject(ZavuvivivuString::create(member->name, args, false));
    }
    ++taken;
  }
  out->setSize(args.owner, taken, false);
  getFieldNames.result = out;
}

}  // namespace com::veloq::zavuvivivu::anyreflection
