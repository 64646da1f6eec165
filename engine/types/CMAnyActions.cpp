// The built-in methods of `any` that make values of a type named at run
// time, reach the actions and constants of the held value's type, and look
// into a held action value (declared in ZavuvivivuAnyTypeMethods.h).

#include <cstring>
#include <string>

#include "engineclient/StringBuffer.h"
#include "execution/MThread.h"
#include "logging/LoggingService.h"
#include "runtime/EngineLogger.h"
#include "runtime/MethodRuntimeError.h"
#include "types/AnyReflectionVisitors.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuAnyTypeMethods.h"
#include "types/ZavuvivivuClosure.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuGenericMethodCall.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

using anyreflection::illegalArgument;
using anyreflection::MemberType;
using anyreflection::MSG_ON_EMPTY_ANY;
using logging::LoggingService;
using Methods = ZavuvivivuAnyType::Methods;

namespace {

const char* const kNotAnAction = "Not an action";

ZavuvivivuValue newString(const std::string& text, const CorrObjBaseConstructorArgs& args) {
  return ZavuvivivuValue::fromObject(ZavuvivivuString::create(text.c_str(), args, false));
}

// The routine of a held action value and whether a closure bound its first
// parameter; null routine when the held value is no action value.
struct HeldRoutine {
  explicit HeldRoutine(ZavuvivivuObjectBase* held) {
    routine = dynamic_cast<ZavuvivivuDynamicCallable*>(held);
    if (auto* closure = dynamic_cast<ZavuvivivuClosure*>(routine)) {
      routine = closure->getRoutine();
      bound = true;
    }
  }

  // The ROZ action behind the held value; MethodRuntimeError with
  // notAnAction (or the built-in method message) otherwise.
  ZavuvivivuAction* actionOrThrow(const char* notAnAction) const {
    if (dynamic_cast<ZavuvivivuMethod*>(routine) != nullptr) {
      illegalArgument("This action cannot be invoked on built-in methods");
    }
    auto* action = dynamic_cast<ZavuvivivuAction*>(routine);
    if (action == nullptr) illegalArgument(notAnAction);
    return action;
  }

  ZavuvivivuDynamicCallable* routine = nullptr;
  bool bound = false;
};

// The action type of the held value, or null.
ZavuvivivuDynamicCallableType* heldActionType(ZavuvivivuValue any) {
  return any.o == nullptr ? nullptr : dynamic_cast<ZavuvivivuDynamicCallableType*>(any.o->getType());
}

void requireHeld(ZavuvivivuValue any) {
  if (any.o == nullptr) illegalArgument(MSG_ON_EMPTY_ANY);
}

ZavuvivivuValue findMember(MThread* instance, ZavuvivivuValue* args, uint32_t kind) {
  anyreflection::GetField getField(MThread::getCorrObjConsArgs(instance), args[1]);
  anyreflection::findSpecifiedMemberType(getField, args[0], MemberType{kind});
  return getField.result;
}

ZavuvivivuValue listMembers(MThread* instance, ZavuvivivuValue any, uint32_t kind) {
  anyreflection::GetFieldNames names(ZavuvivivuType::seqStringType, MThread::getCorrObjConsArgs(instance), true, true);
  anyreflection::visitAllSpecifiedMemberType(names, any, MemberType{kind});
  return ZavuvivivuValue::fromObject(names.result);
}

}  // namespace

// --- values of a named type ---

ZavuvivivuType* Methods::getTypeFromName(MThread*, ZavuvivivuValue name) {
  const char* text = anyreflection::textOf(name);
  const std::string canonical = ZavuvivivuAnyType::canonicalTypeName(text, text + std::strlen(text));
  if (engineLogEnabled(LoggingService::TRACE)) engineLog(LoggingService::TRACE, "type parsed is : %s", canonical.c_str());
  return ZavuvivivuAnyType::lookupOrThrow(canonical, false);
}

ZavuvivivuValue Methods::newInstance(MThread* instance, ZavuvivivuValue* args) {
  const CorrObjBaseConstructorArgs constructorArgs = MThread::getCorrObjConsArgs(instance);
  try {
    ZavuvivivuType* type = getTypeFromName(instance, args[0]);
    ZavuvivivuValue value;
    value.u = 0;
    type->initialise(value, constructorArgs);
    return ZavuvivivuAnyType::boxIfNeeded(value, type, constructorArgs);
  } catch (const ZavuvivivuException& e) {
    throw MethodRuntimeError(e.what(), e.getType());
  }
}

ZavuvivivuValue Methods::parseType(MThread* instance, ZavuvivivuValue* args) {
  const CorrObjBaseConstructorArgs constructorArgs = MThread::getCorrObjConsArgs(instance);
  try {
    ZavuvivivuType* type = getTypeFromName(instance, args[0]);
    const char* cursor = anyreflection::textOf(args[1]);
    // The parse takes the name store's read side when it first meets a
    // type name; the locker gives it up when this call ends.
    NameStoreReadLock lock(false, false);
    ZavuvivivuType::StringParseArgs::AliasVector aliases;
    ZavuvivivuType::StringParseArgs parseArgs(&cursor, constructorArgs, &aliases, &lock);
    ZavuvivivuValue value;
    value.u = 0;
    type->parse(value, parseArgs);
    return ZavuvivivuAnyType::boxIfNeeded(value, type, constructorArgs);
  } catch (const ZavuvivivuException& e) {
    throw MethodRuntimeError(std::string("Error in parseType() method: ") + e.what(), "ParseException");
  }
}

// --- actions and constants of the held type ---

ZavuvivivuValue Methods::getAction(MThread* instance, ZavuvivivuValue* args) {
  return findMember(instance, args, MemberType::kAction);
}

ZavuvivivuValue Methods::getConstant(MThread* instance, ZavuvivivuValue* args) {
  return findMember(instance, args, MemberType::kConstant);
}

ZavuvivivuValue Methods::getActionNames(MThread* instance, ZavuvivivuValue* args) {
  return listMembers(instance, args[0], MemberType::kAction);
}

ZavuvivivuValue Methods::getConstantNames(MThread* instance, ZavuvivivuValue* args) {
  return listMembers(instance, args[0], MemberType::kConstant);
}

ZavuvivivuValue Methods::hasAction(MThread*, ZavuvivivuValue* args) {
  if (args[0].o == nullptr) return ZavuvivivuValue::fromBool(false);
  ZavuvivivuType* type = ZavuvivivuAnyType::heldType(args[0].o);
  ZavuvivivuMember* member = type->getMember(anyreflection::textOf(args[1]));
  // Internal routines ("::" names) never enter the name table.
  const bool found = member != nullptr && member->isConstant &&
                     dynamic_cast<ZavuvivivuDynamicCallableType*>(member->type) != nullptr &&
                     std::strncmp(member->name, "::", 2) != 0;
  return ZavuvivivuValue::fromBool(found);
}

// --- held action values ---

ZavuvivivuValue Methods::getGenericAction(MThread* instance, ZavuvivivuValue* args) {
  auto* callable = dynamic_cast<ZavuvivivuDynamicCallable*>(args[0].o);
  if (callable == nullptr) throw ZavuvivivuException(kNotAnAction, "IllegalArgumentException");
  ZavuvivivuDynamicCallable* generic = nullptr;
  if (auto* closure = dynamic_cast<ZavuvivivuClosure*>(callable)) {
    generic = closure->getGenericClosure(instance);
  } else {
    generic = callable->getGeneric(instance, false);
  }
  if (generic == nullptr) {
    throw ZavuvivivuException("No generic version of this action available", "IllegalArgumentException");
  }
  return ZavuvivivuValue::fromObject(generic);
}

ZavuvivivuValue Methods::getActionParameterNames(MThread* instance, ZavuvivivuValue* args) {
  requireHeld(args[0]);
  HeldRoutine held(args[0].o);
  ZavuvivivuAction* action = held.actionOrThrow("This action can only be invoked on action types");
  const CorrObjBaseConstructorArgs constructorArgs = MThread::getCorrObjConsArgs(instance);
  const unsigned count = action->paramCount;
  ZavuvivivuSequence* out = ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, constructorArgs, count, false);
  unsigned written = 0;
  for (unsigned i = held.bound ? 1 : 0; i < count && i < action->members.count(); ++i) {
    (*out)[written++] = newString(action->members[i]->name, constructorArgs);
  }
  out->setSize(instance, written, false);
  return ZavuvivivuValue::fromObject(out);
}

ZavuvivivuValue Methods::getActionParameterTypeNames(MThread* instance, ZavuvivivuValue* args) {
  requireHeld(args[0]);
  ZavuvivivuDynamicCallableType* type = heldActionType(args[0]);
  if (type == nullptr) illegalArgument("This action can be invoked only on an action value ");
  const CorrObjBaseConstructorArgs constructorArgs = MThread::getCorrObjConsArgs(instance);
  // A routine held as it is names its own receiver, also where event types
  // share its action type.
  auto* routine = dynamic_cast<ZavuvivivuRoutine*>(args[0].o);
  const ZavuvivivuDynamicCallableType::Sig sig = routine != nullptr ? routine->ownSig() : type->getSig();
  const auto count = static_cast<unsigned>(sig.paramTypes.size());
  ZavuvivivuSequence* out = ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, constructorArgs, count, false);
  for (unsigned i = 0; i < count; ++i) (*out)[i] = newString(sig.paramTypes[i]->getFullName(), constructorArgs);
  return ZavuvivivuValue::fromObject(out);
}

ZavuvivivuValue Methods::getActionParameters(MThread* instance, ZavuvivivuValue* args) {
  requireHeld(args[0]);
  HeldRoutine held(args[0].o);
  ZavuvivivuAction* action = held.actionOrThrow("This action can be invoked only on action type");
  const CorrObjBaseConstructorArgs constructorArgs = MThread::getCorrObjConsArgs(instance);
  ZavuvivivuValue result;
  result.u = 0;
  ZavuvivivuType::dictStringStringType->initialise(result, constructorArgs);
  auto* out = static_cast<ZavuvivivuDictionary*>(result.o);
  for (unsigned i = 0; i < action->paramCount && i < action->members.count(); ++i) {
    ZavuvivivuMember* member = action->members[i];
    // The receiver of an instance action is a constant member (it cannot be
    // assigned) but still a parameter.
    const bool receiver = i == 0 && !action->isStatic;
    if (member->isConstant && !receiver) continue;
    out->add(newString(member->name, constructorArgs), newString(member->type->getFullName(), constructorArgs), false,
             nullptr, false);
  }
  return result;
}

ZavuvivivuValue Methods::getActionReturnTypeName(MThread* instance, ZavuvivivuValue* args) {
  requireHeld(args[0]);
  ZavuvivivuDynamicCallableType* type = heldActionType(args[0]);
  if (type == nullptr) throw ZavuvivivuException("This action can be invoked only on action type", "IllegalArgumentException");
  ZavuvivivuType* returnType = type->getReturnType();
  return newString(returnType == nullptr ? std::string() : returnType->getFullName(),
                   MThread::getCorrObjConsArgs(instance));
}

}  // namespace com::veloq::zavuvivivu
