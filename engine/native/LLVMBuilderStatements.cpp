// The emitters of ROZ statements and of the operations around them:
// listeners, stream listeners, streams and stream queries, the sending
// statements, spawns, die, throw, print and log, value stacks, the current
// time, comparisons of object values and built-in method calls. Nearly each
// is one call of a run-time helper: an invoke (with the exception edge of
// wrapInvoke) when the helper can raise an ROZ exception, a plain call in
// both streams otherwise. Values reach helpers in slot form through the
// current action's temporaries array.
#include <llvm/IR/Instructions.h>

#include "native/BaseChildBuilder.h"
#include "native/LLVMAction.h"
#include "native/LLVMBuilder.h"
#include "native/LLVMBuiltins.h"
#include "native/LLVMExternal.h"
#include "native/LLVMTypes.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq {

using zavuvivivu::ZavuvivivuAction;
using zavuvivivu::ZavuvivivuMethod;
using zavuvivivu::ZavuvivivuType;
using zavuvivivu::ZavuvivivuTypeDependent;

namespace {

// A helper call that can raise: an invoke through the wrapper, whose landing
// pad records (action, line) and catches in a try scope.
LLVMValue invokeHelper(LLVMBuilder& builder, LLVMBuiltin* helper, ZavuvivivuAction* action, int line,
                       const LLVMValue& instance, const std::vector<LLVMValue>& arguments,
                       const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  return builder.wrapInvoke(action, line, instance, builder.helperDeclaration(helper), arguments, catchBlock,
                            exceptionSlot);
}

// The symbol of the owner whose compiled definitions describe a listener,
// stream or query.
LLVMValue ownerSymbol(LLVMBuilder& builder, ZavuvivivuTypeDependent* owner) {
  return builder.createPointer(LLVMTypes::int8_ptr_t, owner);
}

// The statements that hand an event to a context, channel or sequence: the
// helper gets instance, event, target, flag, the current action's routine
// symbol and the line.
void sendStatement(LLVMBuilder& builder, LLVMBuiltin* helper, const LLVMValue& instance, const LLVMValue& event,
                   const LLVMValue& target, bool flag, ZavuvivivuAction* action, int line,
                   const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  invokeHelper(builder, helper, action, line, instance,
               {instance, event, target, LLVMBuilder::getInt1(flag),
                builder.createPointer(LLVMTypes::int8_ptr_t, action), LLVMBuilder::getInt32(line)},
               catchBlock, exceptionSlot);
}

// emit of an event or of an event text: instance, what, channel, routine
// symbol, line.
void emitStatement(LLVMBuilder& builder, LLVMBuiltin* helper, const LLVMValue& instance, const LLVMValue& what,
                   const LLVMValue& channel, ZavuvivivuAction* action, int line, const LLVMBasicBlock& catchBlock,
                   const LLVMValue& exceptionSlot) {
  invokeHelper(builder, helper, action, line, instance,
               {instance, what, channel, builder.createPointer(LLVMTypes::int8_ptr_t, action),
                LLVMBuilder::getInt32(line)},
               catchBlock, exceptionSlot);
}

const std::vector<ZavuvivivuType*>& parameterTypes(zavuvivivu::ZavuvivivuRoutine* routine) {
  return routine->getCallableType()->getSig().paramTypes;
}

}  // namespace

// --- listeners and streams ---

void LLVMBuilder::anonymousEventExpression(ZAction* action, int line, const LLVMValue& instance, ZOwner* owner,
                                           unsigned index, const Values& arguments, const LLVMBasicBlock& catchBlock,
                                           const LLVMValue& exceptionSlot) {
  const LLVMValue ownerSym = ownerSymbol(*this, owner);
  const auto [array, locals] = createEEArgsAlloca(action, arguments);
  invokeHelper(*this, anonymousEventExpressionBuiltin, action, line, instance,
               {instance, ownerSym, getInt32(index), array, locals}, catchBlock, exceptionSlot);
}

LLVMValue LLVMBuilder::namedEventExpression(ZAction* action, int line, const LLVMValue& instance, ZOwner* owner,
                                            unsigned index, const Values& arguments, const LLVMBasicBlock& catchBlock,
                                            const LLVMValue& exceptionSlot) {
  const LLVMValue ownerSym = ownerSymbol(*this, owner);
  const auto [array, locals] = createEEArgsAlloca(action, arguments);
  return invokeHelper(*this, namedEventExpressionBuiltin, action, line, instance,
                      {instance, ownerSym, getInt32(index), array, locals}, catchBlock, exceptionSlot);
}

LLVMValue LLVMBuilder::localNamedEventExpression(ZAction* action, int line, const LLVMValue& instance, ZOwner* owner,
                                                 unsigned index, const Values& arguments, unsigned localIndex,
                                                 const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  const LLVMValue ownerSym = ownerSymbol(*this, owner);
  const auto [array, locals] = createEEArgsAlloca(action, arguments);
  return invokeHelper(*this, localNamedEventExpressionBuiltin, action, line, instance,
                      {instance, ownerSym, getInt32(index), array, locals, getInt32(localIndex)}, catchBlock,
                      exceptionSlot);
}

void LLVMBuilder::anonymousFrom(ZAction* action, const LLVMValue& instance, ZOwner* owner, unsigned index,
                                const LLVMValue& stream) {
  const LLVMValue ownerSym = ownerSymbol(*this, owner);
  const LLVMValue locals = createEEArgsAlloca(action, {}).second;
  anonymousFromBuiltin->call(this, {instance, ownerSym, getInt32(index), stream, locals}, "");
}

LLVMValue LLVMBuilder::namedFrom(ZAction* action, const LLVMValue& instance, ZOwner* owner, unsigned index,
                                 const LLVMValue& stream) {
  const LLVMValue ownerSym = ownerSymbol(*this, owner);
  const LLVMValue locals = createEEArgsAlloca(action, {}).second;
  return namedFromBuiltin->call(this, {instance, ownerSym, getInt32(index), stream, locals}, "");
}

LLVMValue LLVMBuilder::localNamedFrom(ZAction* action, const LLVMValue& instance, ZOwner* owner, unsigned index,
                                      const LLVMValue& stream, unsigned localIndex) {
  const LLVMValue ownerSym = ownerSymbol(*this, owner);
  const LLVMValue locals = createEEArgsAlloca(action, {}).second;
  return localNamedFromBuiltin->call(
      this, {instance, ownerSym, getInt32(index), stream, locals, getInt32(localIndex)}, "localNamedFrom");
}

LLVMValue LLVMBuilder::createStream(ZAction* action, const LLVMValue& instance, ZOwner* owner, unsigned index,
                                    ZType* streamType, const Values& arguments, int line,
                                    const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  const LLVMValue ownerSym = ownerSymbol(*this, owner);
  const auto [array, locals] = createEEArgsAlloca(action, arguments);
  const LLVMValue typeSym = createPointer(LLVMTypes::int8_ptr_t, streamType);
  return invokeHelper(*this, createStreamBuiltin, action, line, instance,
                      {instance, ownerSym, getInt32(index), typeSym, array, locals}, catchBlock, exceptionSlot);
}

LLVMValue LLVMBuilder::createStreamQuery(ZAction* action, const LLVMValue& instance, ZOwner* owner, unsigned index,
                                         const std::vector<ZType*>& inputTypes, const Values& inputs, int line,
                                         const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  const LLVMValue ownerSym = ownerSymbol(*this, owner);
  Values slots;
  slots.reserve(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    slots.push_back(castToZavuvivivuValue(i < inputTypes.size() ? inputTypes[i] : nullptr, inputs[i]));
  }
  const auto [array, locals] = createEEArgsAlloca(action, slots);
  return invokeHelper(*this, createStreamQueryBuiltin, action, line, instance,
                      {instance, ownerSym, getInt32(index), array, locals}, catchBlock, exceptionSlot);
}

// --- sending ---

void LLVMBuilder::route(const LLVMValue& instance, const LLVMValue& event, ZAction* action, int line,
                        const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  invokeHelper(*this, routeBuiltin, action, line, instance,
               {instance, event, createPointer(LLVMTypes::int8_ptr_t, action), getInt32(line)}, catchBlock,
               exceptionSlot);
}

void LLVMBuilder::enqueue(const LLVMValue& text) { enqueueBuiltin->call(this, {text}, ""); }

void LLVMBuilder::enqueueTo(const LLVMValue& instance, const LLVMValue& event, const LLVMValue& target, bool flag,
                            ZAction* action, int line, const LLVMBasicBlock& catchBlock,
                            const LLVMValue& exceptionSlot) {
  sendStatement(*this, enqueueToBuiltin, instance, event, target, flag, action, line, catchBlock, exceptionSlot);
}

void LLVMBuilder::enqueueToSeq(const LLVMValue& instance, const LLVMValue& event, const LLVMValue& target, bool flag,
                               ZAction* action, int line, const LLVMBasicBlock& catchBlock,
                               const LLVMValue& exceptionSlot) {
  sendStatement(*this, enqueueToSeqBuiltin, instance, event, target, flag, action, line, catchBlock, exceptionSlot);
}

void LLVMBuilder::sendToStr(const LLVMValue& instance, const LLVMValue& event, const LLVMValue& target, bool flag,
                            ZAction* action, int line, const LLVMBasicBlock& catchBlock,
                            const LLVMValue& exceptionSlot) {
  sendStatement(*this, sendToStrBuiltin, instance, event, target, flag, action, line, catchBlock, exceptionSlot);
}

void LLVMBuilder::sendToChannel(const LLVMValue& instance, const LLVMValue& event, const LLVMValue& target, bool flag,
                                ZAction* action, int line, const LLVMBasicBlock& catchBlock,
                                const LLVMValue& exceptionSlot) {
  sendStatement(*this, sendToChannelBuiltin, instance, event, target, flag, action, line, catchBlock, exceptionSlot);
}

void LLVMBuilder::emitEvent(const LLVMValue& instance, const LLVMValue& event, const LLVMValue& channel,
                            ZAction* action, int line, const LLVMBasicBlock& catchBlock,
                            const LLVMValue& exceptionSlot) {
  emitStatement(*this, emitBuiltin, instance, event, channel, action, line, catchBlock, exceptionSlot);
}

void LLVMBuilder::emitString(const LLVMValue& instance, const LLVMValue& text, const LLVMValue& channel,
                             ZAction* action, int line, const LLVMBasicBlock& catchBlock,
                             const LLVMValue& exceptionSlot) {
  emitStatement(*this, emitStringBuiltin, instance, text, channel, action, line, catchBlock, exceptionSlot);
}

// --- value stacks ---

LLVMValue LLVMBuilder::slotArray(ZAction* action, const std::vector<ZType*>& types, const Values& values) {
  const auto count = static_cast<unsigned>(types.size());
  const LLVMValue array = getTmpCVArray(action, count);
  for (unsigned i = 0; i < count && i < values.size(); ++i) {
    CreateStore(castToZavuvivivuValue(types[i], values[i]), tmpSlot(array, i));
  }
  return array;
}

void LLVMBuilder::StackStore(ZAction* action, const LLVMValue& stackAddress, long index,
                             const std::vector<ZType*>& types, const Values& values) {
  const LLVMValue array = slotArray(action, types, values);
  stackStoreBuiltin->call(this, {stackAddress, getInt64(index), array, getInt64(static_cast<long>(types.size()))},
                          "");
}

void LLVMBuilder::StackStore(ZAction* action, const LLVMValue& stackAddress, long index, ZType* type,
                             const LLVMValue& value) {
  StackStore(action, stackAddress, index, std::vector<ZType*>{type}, Values{value});
}

LLVMBuilder::Values LLVMBuilder::StackLoad(const LLVMValue& instance, const LLVMValue& stackAddress, long index,
                                           const std::vector<ZType*>& types, unsigned count) {
  const LLVMValue slots =
      invokeHelper(*this, stackLoadBuiltin, nullptr, 0, instance, {instance, stackAddress, getInt64(index)}, {}, {});
  Values loaded;
  loaded.reserve(count);
  for (unsigned d = 0; d < count; ++d) {
    const std::size_t position = static_cast<std::size_t>(index) + d;
    ZType* type = position < types.size() ? types[position] : nullptr;
    loaded.push_back(castFromZavuvivivuValue(type, CreateLoad(LLVMTypes::cvalue_t, tmpSlot(slots, d))));
  }
  return loaded;
}

void LLVMBuilder::stackStore(Action* native, unsigned cacheSlot, unsigned offset, const Values& values,
                             const std::vector<ZType*>& types) {
  StackStore(native->getAction(), native->getLocals()[cacheSlot], offset, types, values);
}

LLVMBuilder::Values LLVMBuilder::stackLoad(Action* native, unsigned cacheSlot, unsigned offset, unsigned count,
                                           const std::vector<ZType*>& cacheTypes) {
  return StackLoad(firstArg(native), native->getLocals()[cacheSlot], offset, cacheTypes, count);
}

// --- spawns ---

void LLVMBuilder::spawn(const LLVMValue& instance, ZAction* spawned, const Values& arguments, ZAction* action,
                        int line, const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  const LLVMValue spawnedSym = createPointer(LLVMTypes::int8_ptr_t, spawned);
  const LLVMValue array = slotArray(action, parameterTypes(spawned), arguments);
  invokeHelper(*this, spawnBuiltin, action, line, instance,
               {instance, spawnedSym, array, createPointer(LLVMTypes::int8_ptr_t, action), getInt32(line)},
               catchBlock, exceptionSlot);
}

void LLVMBuilder::spawnTo(const LLVMValue& instance, const LLVMValue& context, ZAction* spawned,
                          const Values& arguments, ZAction* action, int line, const LLVMBasicBlock& catchBlock,
                          const LLVMValue& exceptionSlot) {
  const LLVMValue spawnedSym = createPointer(LLVMTypes::int8_ptr_t, spawned);
  const LLVMValue array = slotArray(action, parameterTypes(spawned), arguments);
  invokeHelper(*this, spawnToBuiltin, action, line, instance,
               {instance, context, spawnedSym, array, createPointer(LLVMTypes::int8_ptr_t, action), getInt32(line)},
               catchBlock, exceptionSlot);
}

// --- statements that end their block, printing and logging ---

void LLVMBuilder::die(const LLVMValue& instance) {
  // No action and line 0: the stop is no frame of an ROZ stack trace.
  const LLVMValue invokes = invokeHelper(*this, stoppedBuiltin, nullptr, 0, instance, {instance}, {}, {});
  invokes.setDoesNotReturn();
  CreateUnreachable();
}

void LLVMBuilder::throwValue(const LLVMValue& instance, const LLVMValue& exception, ZAction* action, int line,
                             const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  const LLVMValue invokes =
      invokeHelper(*this, throwBuiltin, action, line, instance, {instance, exception}, catchBlock, exceptionSlot);
  invokes.setDoesNotReturn();
  CreateUnreachable();
}

void LLVMBuilder::print(const LLVMValue& text) { printBuiltin->call(this, {text}, ""); }

void LLVMBuilder::log(const LLVMValue& instance, ZOwner* owner, int level, const LLVMValue& text) {
  logBuiltin->call(this, {instance, ownerSymbol(*this, owner), getInt32(static_cast<unsigned>(level)), text}, "");
}

LLVMValue LLVMBuilder::iflog(const LLVMValue& instance, ZOwner* owner, int level) {
  return iflogBuiltin->call(this, {instance, ownerSymbol(*this, owner), getInt32(static_cast<unsigned>(level))}, "");
}

LLVMValue LLVMBuilder::getCurrentTime(const LLVMValue& instance) {
  return castFromZavuvivivuValue(ZavuvivivuType::floatType, currentTimeBuiltin->call(this, {instance}, ""));
}

// --- comparisons of object values ---

LLVMValue LLVMBuilder::referenceCompare(const LLVMValue& a, const LLVMValue& b, ZAction* action, int line,
                                        const LLVMValue& instance, const LLVMBasicBlock& catchBlock,
                                        const LLVMValue& exceptionSlot) {
  return invokeHelper(*this, referenceCompareBuiltin, action, line, instance, {instance, a, b}, catchBlock,
                      exceptionSlot);
}

LLVMValue LLVMBuilder::referenceEqual(const LLVMValue& a, const LLVMValue& b, ZAction* action, int line,
                                      const LLVMValue& instance, const LLVMBasicBlock& catchBlock,
                                      const LLVMValue& exceptionSlot) {
  const LLVMValue result =
      invokeHelper(*this, referenceEqualBuiltin, action, line, instance, {instance, a, b}, catchBlock, exceptionSlot);
  // The helper's lowest bit is the answer; the boolean conversion tests it.
  return castFromZavuvivivuValue(ZavuvivivuType::boolType, result);
}

void LLVMBuilder::checkCompareException(const LLVMValue& exception, ZAction* action, int line,
                                        const LLVMValue& instance, const LLVMBasicBlock& catchBlock,
                                        const LLVMValue& exceptionSlot) {
  invokeHelper(*this, checkCompareExceptionBuiltin, action, line, instance, {instance, exception}, catchBlock,
               exceptionSlot);
}

// --- built-in methods ---

LLVMValue LLVMBuilder::callMethod(ZavuvivivuMethod* method, ZAction* action, int line, const LLVMValue& instance,
                                  const Values& arguments, const LLVMBasicBlock& catchBlock,
                                  const LLVMValue& exceptionSlot) {
  if (method->canGenerateLLVMIR()) {
    // The method emits its own IR; nothing else is emitted.
    return generateLLVMIR(method, arguments);
  }
  const LLVMValue methodSym = createPointer(LLVMTypes::int8_ptr_t, method);
  const LLVMValue array = slotArray(action, parameterTypes(method), arguments);
  const LLVMValue result =
      invokeHelper(*this, callMethodBuiltin, action, line, instance, {methodSym, instance, array}, catchBlock,
                   exceptionSlot);
  for (unsigned s = 0; s < kStreamCount; ++s) result[s]->setName("methodResult");
  return castFromZavuvivivuValue(method->getCallableType()->getSig().returnType, result);
}

}  // namespace com::veloq
