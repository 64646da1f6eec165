/*
 * Implements the context type's built-in methods on top of the engine's Context. Most calls read
 * the context value in args[0] and answer at once with a null continuation. Creating a value may
 * have to wait for an id, and yield always hands back a continuation, so callers must look at the
 * first part of the result before using the second. The value holds only an id, a name and a flag;
 * iqSize uses the id to look up the engine context itself.
 */
#include "types/CMContextMethods.h"

#include <exception>
#include <string>
#include <utility>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/CMContextYieldContinuation.h"
#include "types/NewContextContinuation.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuContextType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

namespace {

// Unchecked cast: args[0] must be a non-null context value.
ZavuvivivuContext* receiver(ZavuvivivuValue v) { return static_cast<ZavuvivivuContext*>(v.o); }

// Parameter lists: the receiver alone, or the constructor arguments.
struct Receiver {
  explicit Receiver(ZavuvivivuContextType* owner) : types{owner} {}
  ZavuvivivuType* types[1];
};
// Shared by both constructors. The one-argument form registers a count of 1, so only the string
// entry applies to it.
struct NameAndFlag {
  NameAndFlag() : types{ZavuvivivuType::stringType, ZavuvivivuType::boolType} {}
  ZavuvivivuType* types[2];
};

// A value with the next context id, or the continuation that makes it once
// the id is ready.
ZavuvivivuMethod::CallResult createValue(MThread* instance, std::string name, bool receivesInput) {
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(instance);
  // A null instance is allowed here and asks for the id without a calling context.
  Result<uint64_t> id = Context::getNextContextId(instance == nullptr ? nullptr : instance->getContext());
  // When the id is not ready, everything needed to finish later moves into the continuation: the
  // pending id, the name, the flag and the constructor arguments. The value returned beside it is
  // only a blank placeholder.
  if (!id.isDone()) {
    return {new NewContextContinuation(id.continuation(), std::move(name), receivesInput, args), ZavuvivivuValue()};
  }
  return {nullptr, NewContextContinuation::finalize(id.value(), name, receivesInput, args)};
}

}  // namespace

// Only the owner is passed on; the behaviour is inherited from the object base method, as it is
// for the hash below.
CMContextToString::CMContextToString(ZavuvivivuContextType* owner) : CMObjectBaseToString(owner) {}

CMContextHash::CMContextHash(ZavuvivivuContextType* owner) : CMObjectBaseHash(owner) {}

CMContextIsPublic::CMContextIsPublic(ZavuvivivuContextType* owner)
    : ZavuvivivuMethod(owner, "isPublic", 1, ZavuvivivuType::boolType, Receiver(owner).types, false, false,
                       noEscapes, noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMContextIsPublic::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return {nullptr, ZavuvivivuValue::fromBool(receiver(args[0])->receivesInput())};
}

CMContextCreate::CMContextCreate(ZavuvivivuContextType* owner)
    : ZavuvivivuMethod(owner, "::init::", 1, owner, NameAndFlag().types, true, true, noEscapes, noEscapes, noEscapes,
                       false) {}

ZavuvivivuMethod::CallResult CMContextCreate::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  // The one-argument form is the two-argument form with the flag fixed to false.
  return createValue(instance, static_cast<ZavuvivivuString*>(args[0].o)->getText(), false);
}

CMContextCreateInput::CMContextCreateInput(ZavuvivivuContextType* owner)
    : ZavuvivivuMethod(owner, "::init::", 2, owner, NameAndFlag().types, true, true, noEscapes, noEscapes, noEscapes,
                       false) {}

ZavuvivivuMethod::CallResult CMContextCreateInput::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  return createValue(instance, static_cast<ZavuvivivuString*>(args[0].o)->getText(), args[1].asBool());
}

// Static and without parameters, so there is no receiver and the parameter list may be null.
CMContextCurrent::CMContextCurrent(ZavuvivivuContextType* owner)
    : ZavuvivivuMethod(owner, "current", 0, owner, nullptr, true, true, noEscapes, noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMContextCurrent::methodImplementation(MThread* instance, ZavuvivivuValue*) {
  // Unlike the constructors, this needs a real instance with a context, since both are used
  // without a test. The answer is a value built from the context's id, name and flag.
  Context* context = instance->getContext();
  return {nullptr, ZavuvivivuValue::fromObject(ZavuvivivuContextType::create(
                       context->getContextId(), context->getName(), context->receivesInput(),
                       MThread::getCorrObjConsArgs(instance)))};
}

CMContextGetId::CMContextGetId(ZavuvivivuContextType* owner)
    : ZavuvivivuMethod(owner, "getId", 1, ZavuvivivuType::integerType, Receiver(owner).types, false, false,
                       noEscapes, noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMContextGetId::methodImplementation(MThread*, ZavuvivivuValue* args) {
  // The id is unsigned and is reinterpreted as signed, so an id of 2^63 or more would appear
  // negative.
  return {nullptr, ZavuvivivuValue::fromInt(static_cast<int64_t>(receiver(args[0])->getContextId()))};
}

CMContextGetName::CMContextGetName(ZavuvivivuContextType* owner)
    : ZavuvivivuMethod(owner, "getName", 1, ZavuvivivuType::stringType, Receiver(owner).types, false, false,
                       noEscapes, noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMContextGetName::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  return {nullptr, ZavuvivivuValue::fromObject(
                       ZavuvivivuString::create(receiver(args[0])->getName(), MThread::getCorrObjConsArgs(instance)))};
}

CMContextYield::CMContextYield(ZavuvivivuContextType* owner)
    : ZavuvivivuMethod(owner, "yield", 1, nullptr, Receiver(owner).types, false, true, noEscapes, noEscapes,
                       noEscapes, false) {}

// The receiver is ignored: whichever context value yield is called on, it is the calling context
// that gives way.
ZavuvivivuMethod::CallResult CMContextYield::methodImplementation(MThread*, ZavuvivivuValue*) {
  return {new CMContextYieldContinuation, ZavuvivivuValue()};
}

CMContextThrowStdException::CMContextThrowStdException(ZavuvivivuContextType* owner)
    : ZavuvivivuMethod(owner, "throwStdException", 0, nullptr, nullptr, true, true, noEscapes, noEscapes, noEscapes,
                       false) {}

// Leaves by the exception alone, so no result is ever built; the same holds for the non-standard
// variant below.
ZavuvivivuMethod::CallResult CMContextThrowStdException::methodImplementation(MThread*, ZavuvivivuValue*) {
  throw std::exception();
}

CMContextThrowNonStdException::CMContextThrowNonStdException(ZavuvivivuContextType* owner)
    : ZavuvivivuMethod(owner, "throwNonStdException", 0, nullptr, nullptr, true, true, noEscapes, noEscapes,
                       noEscapes, false) {}

ZavuvivivuMethod::CallResult CMContextThrowNonStdException::methodImplementation(MThread*, ZavuvivivuValue*) {
  throw 1;
}

CMContextIQSize::CMContextIQSize(ZavuvivivuContextType* owner)
    : ZavuvivivuMethod(owner, "iqSize", 1, ZavuvivivuType::integerType, Receiver(owner).types, false, true,
                       noEscapes, noEscapes, noEscapes, false) {}

ZavuvivivuMethod::CallResult CMContextIQSize::methodImplementation(MThread*, ZavuvivivuValue* args) {
  // Id 0 names no context: the registry has none under it.
  Context::ContextRef context = Context::getContextById(receiver(args[0])->getContextId(), "IQSize");
  // An id without an engine context counts as an empty queue and not as an error. The test must
  // precede qSize, which needs a real context.
  if (!context) return {nullptr, ZavuvivivuValue::fromInt(0)};
  // The size passes through an unsigned 32-bit type before it is widened, so the result lies
  // between 0 and 4294967295 and is never negative.
  return {nullptr, ZavuvivivuValue::fromInt(static_cast<int64_t>(static_cast<uint32_t>(context->qSize())))};
}

}  // namespace com::veloq::zavuvivivu
