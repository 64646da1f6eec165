/*
 * Builds the callable method objects of an event type: the built-ins are added together by
 * addBuiltInMethods, while ::init:: is made separately by makeConstructor. Each object fixes its
 * signature and escape words when constructed and does its work in methodImplementation, which
 * stores nothing in the object. Methods about a value find the event in args[0]; those about the
 * type, along with toString and the constructor, use getOwner(), so an object must be registered
 * on the type it was constructed with. New results are allocated with the calling instance's
 * construction arguments.
 */
#include "events/CMObjectMethods.h"

#include <string>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "persistence/PersistInterface.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ReflectionResult.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

namespace {

// The receiver as the one parameter of an instance method, and the receiver
// and a float for setTimeDeep.
struct Receiver {
  // Both entries are always filled. Methods with one parameter pass a count of 1, and only
  // setTimeDeep, with a count of 2, uses the float. The array belongs to a temporary of the base
  // initialiser, so its address is valid only while the base constructor runs.
  explicit Receiver(ZavuvivivuType* owner) : types{owner, ZavuvivivuType::floatType} {}
  ZavuvivivuType* types[2];
};

// The same with the receiver's stand-in, for the methods whose signature
// names their type only as the receiver: those of every event type share
// one action type per signature.
struct SharedReceiver : Receiver {
  SharedReceiver() : Receiver(ZavuvivivuType::receiverType) {}
};

// Property words with bit 0 (the receiver) clear: the receiver reaches the
// result (getFieldValues) or is changed (setTimeDeep).
constexpr unsigned kAllButReceiver[6] = {~1u, ~0u, ~0u, ~0u, ~0u, ~0u};

ZavuvivivuEvent* eventOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuEvent*>(v.o); }

ZavuvivivuValue newText(const std::string& text, MThread* instance) {
  return ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, MThread::getCorrObjConsArgs(instance)));
}

// The owner as an event type, or the reflection error of the method named.
ZavuvivivuEventType* eventTypeOrThrow(ZavuvivivuTypeDependent* owner, const char* method) {
  // The cast also yields null for a null owner, so the one test below covers both cases.
  auto* type = dynamic_cast<ZavuvivivuEventType*>(owner);
  if (type == nullptr) {
    throw MethodRuntimeError(std::string("object.") + method + " called on a non-object type",
                             "IllegalArgumentException");
  }
  return type;
}

// A sequence<string> of the owner type's fields, one new string per field
// as text(i) gives it.
template <class Text>
ZavuvivivuValue fieldTexts(ZavuvivivuEventType* type, MThread* instance, Text text) {
  // The sequence and its strings share one set of construction arguments, so they all belong to
  // the same instance.
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(instance);
  const unsigned n = type->numMembers();
  // The sequence gets its length n up front because the loop assigns by index instead of
  // appending. A type without fields gives an empty sequence.
  ZavuvivivuSequence* out = ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, args, n, true);
  for (unsigned i = 0; i < n; ++i) (*out)[i] = ZavuvivivuValue::fromObject(ZavuvivivuString::create(text(i), args));
  return ZavuvivivuValue::fromObject(out);
}

}  // namespace

// The constructor is not added here, because it is also needed by event types that do not take
// these built-in methods.
void EventMethods::addBuiltInMethods(ZavuvivivuEventType* type) {
  type->addMethod(new CMObjectClone(type));
  type->addMethod(new CMObjectToString(type));
  type->addMethod(new CMObjectGetTime(type));
  type->addMethod(new CMObjectIsExternal(type));
  type->addMethod(new CMObjectGetName(type));
  type->addMethod(new CMObjectGetFieldNames(type));
  type->addMethod(new CMObjectGetFieldTypes(type));
  type->addMethod(new CMObjectGetFieldValues(type));
  type->addMethod(new CMObjectSetTimeDeep(type));
}

ZavuvivivuMethod* EventMethods::makeConstructor(ZavuvivivuEventType* type) { return new CMObjectConstructor(type); }

// --- copy and text ---

CMObjectClone::CMObjectClone(ZavuvivivuType* owner)
    : ZavuvivivuMethod(owner, "clone", 1, owner, Receiver(owner).types, false, false, noEscapes, noEscapes,
                       noEscapes, false) {}

ZavuvivivuMethod::CallResult CMObjectClone::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  ZavuvivivuEvent* source = eventOf(args[0]);
  auto* copy = static_cast<ZavuvivivuEvent*>(source->copyGraph(MThread::getCorrObjConsArgs(instance)));
  // Set after copying, so it replaces whatever mark the copy came with. Only the root is marked
  // here; events nested in the graph keep what copyGraph gave them.
  copy->setTransType(source->isEnqueued() ? ZavuvivivuEvent::kEnqueuedTo : ZavuvivivuEvent::kRouted);
  return {nullptr, ZavuvivivuValue::fromObject(copy)};
}

CMObjectToString::CMObjectToString(ZavuvivivuType* owner)
    : ZavuvivivuMethod(owner, "toString", 1, ZavuvivivuType::stringType, SharedReceiver().types, false, false,
                       noEscapes, noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMObjectToString::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  auto* type = static_cast<ZavuvivivuType*>(getOwner());
  // The buffer is declared outside both branches so that the text outlives the temporary instance
  // of the second one.
  StringBuffer out;
  if (instance != nullptr) {
    type->toStringGraph(args[0], out, false);
  } else {
    // Whatever the conversion makes belongs to a stand-in instance of the
    // main context, freed with it; the text itself is made without owner.
    MThread conversion(nullptr, Context::getMainContext(), false);
    type->toStringGraph(args[0], out, false);
  }
  // A buffer with null data is passed on as an empty string, so create gets a real pointer. The
  // instance may still be null here, which is how the string ends up without an owner.
  ZavuvivivuString* text = ZavuvivivuString::create(out.data == nullptr ? "" : out.data, out.size,
                                                    MThread::getCorrObjConsArgs(instance), false);
  return {nullptr, ZavuvivivuValue::fromObject(text)};
}

// --- time and origin ---

CMObjectGetTime::CMObjectGetTime(ZavuvivivuType* owner)
    : ZavuvivivuMethod(owner, "getTime", 1, ZavuvivivuType::floatType, SharedReceiver().types, false, false,
                       noEscapes, noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMObjectGetTime::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return {nullptr, ZavuvivivuValue::fromFloat(eventOf(args[0])->getTime())};
}

CMObjectIsExternal::CMObjectIsExternal(ZavuvivivuType* owner)
    : ZavuvivivuMethod(owner, "isExternal", 1, ZavuvivivuType::boolType, SharedReceiver().types, false, false,
                       noEscapes, noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMObjectIsExternal::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return {nullptr, ZavuvivivuValue::fromBool(eventOf(args[0])->isExternal())};
}

CMObjectSetTimeDeep::CMObjectSetTimeDeep(ZavuvivivuType* owner)
    : ZavuvivivuMethod(owner, "setTimeDeep", 2, nullptr, SharedReceiver().types, false, true, noEscapes, noEscapes,
                       kAllButReceiver, false) {}

ZavuvivivuMethod::CallResult CMObjectSetTimeDeep::methodImplementation(MThread*, ZavuvivivuValue* args) {
  eventOf(args[0])->deepSetTime(args[1].f);
  // The empty value matches the null result type passed to the base constructor.
  return {nullptr, ZavuvivivuValue()};
}

// --- reflection ---

CMObjectGetName::CMObjectGetName(ZavuvivivuType* owner)
    : ZavuvivivuMethod(owner, "getName", 0, ZavuvivivuType::stringType, nullptr, true, false, noEscapes, noEscapes,
                       noEscapes, false) {}

// The argument array is ignored: the method declares no parameters and the name comes from the
// owner, so no event is needed.
ZavuvivivuMethod::CallResult CMObjectGetName::methodImplementation(MThread* instance, ZavuvivivuValue*) {
  return {nullptr, newText(static_cast<ZavuvivivuType*>(getOwner())->getFullName(), instance)};
}

CMObjectGetFieldNames::CMObjectGetFieldNames(ZavuvivivuType* owner)
    : ZavuvivivuMethod(owner, "getFieldNames", 0, ZavuvivivuType::seqStringType, nullptr, true, false, noEscapes,
                       noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMObjectGetFieldNames::methodImplementation(MThread* instance, ZavuvivivuValue*) {
  ZavuvivivuEventType* type = eventTypeOrThrow(getOwner(), "getFieldNames");
  // The lambda is called only inside fieldTexts, before this statement ends, so capturing the
  // plain type pointer is enough.
  return {nullptr, fieldTexts(type, instance, [type](unsigned i) { return type->getMember(i)->name; })};
}

CMObjectGetFieldTypes::CMObjectGetFieldTypes(ZavuvivivuType* owner)
    : ZavuvivivuMethod(owner, "getFieldTypes", 0, ZavuvivivuType::seqStringType, nullptr, true, false, noEscapes,
                       noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMObjectGetFieldTypes::methodImplementation(MThread* instance, ZavuvivivuValue*) {
  ZavuvivivuEventType* type = eventTypeOrThrow(getOwner(), "getFieldTypes");
  return {nullptr, fieldTexts(type, instance, [type](unsigned i) { return type->getMemberType(i)->getFullName(); })};
}

CMObjectGetFieldValues::CMObjectGetFieldValues(ZavuvivivuType* owner)
    : ZavuvivivuMethod(owner, "getFieldValues", 1, ZavuvivivuType::seqStringType, SharedReceiver().types, false,
                       false, noEscapes, kAllButReceiver, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMObjectGetFieldValues::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  ZavuvivivuEvent* event = eventOf(args[0]);
  // This test has to come before getType() and numFields(), which are called through the event.
  if (event == nullptr) {
    throw MethodRuntimeError("event.getFieldValues called on a non-object or null object", "IllegalArgumentException");
  }
  const CorrObjBaseConstructorArgs cargs = MThread::getCorrObjConsArgs(instance);
  // The type is taken from the event and not from getOwner(), so the field count, field types and
  // slots all describe the same object.
  ZavuvivivuType* type = event->getType();
  const unsigned n = event->numFields();
  ZavuvivivuSequence* out = ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, cargs, n, true);
  for (unsigned i = 0; i < n; ++i) {
    // Index i picks both the type and the slot, so the two must stay in the same order. For an
    // integer field 5 followed by a string field, entry 0 is a string made from 5 and entry 1 is
    // the object held in slot 1.
    ZavuvivivuType* fieldType = type->getMemberType(i);
    // Strings never change, so the field's own string is handed out.
    (*out)[i] = fieldType == ZavuvivivuType::stringType
                    ? event->slot(i)
                    : ZavuvivivuValue::fromObject(ReflectionResult::textString(fieldType, event->slot(i), cargs));
  }
  return {nullptr, ZavuvivivuValue::fromObject(out)};
}

// --- construction ---

namespace {

// The field types of type, in declaration order.
std::vector<ZavuvivivuType*> fieldTypes(ZavuvivivuEventType* type) {
  // Entry i becomes the type of parameter i of ::init::, so this order also fixes the order of the
  // constructor's arguments.
  std::vector<ZavuvivivuType*> types(type->numMembers());
  for (unsigned i = 0; i < types.size(); ++i) types[i] = type->getMemberType(i);
  return types;
}

// Property words with every one of count parameters set, as many words as
// the parameters need: an event may have more fields than noEscapes covers.
struct AllParams {
  // The added word keeps the array from being empty: 0 fields give 31 / 32 + 1 = 1 word, and 40
  // fields give 71 / 32 + 1 = 3 words, one more than their bits fill.
  explicit AllParams(unsigned count) : words((count + 31) / 32 + 1, ~0u) {}
  std::vector<unsigned> words;
};

bool persistenceEnabled() {
  // The singleton may be null, which counts as disabled, so it is tested before isEnabled() is
  // called.
  return persistence::PersistInterface::singleton != nullptr &&
         persistence::PersistInterface::singleton->isEnabled();
}

}  // namespace

CMObjectConstructor::CMObjectConstructor(ZavuvivivuEventType* owner)
    : ZavuvivivuMethod(owner, "::init::", owner->numMembers(),
                       ZavuvivivuType::receiverType != nullptr ? ZavuvivivuType::receiverType : owner,
                       fieldTypes(owner).data(), true, false,
                       persistenceEnabled() ? nullptr : AllParams(owner->numMembers()).words.data(), nullptr,
                       AllParams(owner->numMembers()).words.data(), false) {}

ZavuvivivuMethod::CallResult CMObjectConstructor::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  auto* type = static_cast<ZavuvivivuEventType*>(getOwner());
  // The parameters were declared from the owner's field types in order, so args already has the
  // layout of the field values and goes to the factory as it is.
  ZavuvivivuEvent* event = ZavuvivivuEvent::factory(type, MThread::getCorrObjConsArgs(instance), args);
  return {nullptr, ZavuvivivuValue::fromObject(event)};
}

}  // namespace com::veloq::zavuvivivu
