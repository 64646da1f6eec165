// The code generator's handles and plain instructions of LLVMBuilder: the
// native forms of actions, blocks, locals, monitor variables, constants,
// PHI nodes and the integer and floating-point instructions, each built in
// both streams.
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <stdexcept>
#include <string>

#include "native/BaseChildBuilder.h"
#include "native/LLVMAction.h"
#include "native/LLVMBuilder.h"
#include "native/LLVMTypes.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq {

namespace {

// The pair made by make(stream builder, stream index) in each stream.
template <typename Make>
LLVMValue inBothStreams(LLVMBuilder& builder, Make make) {
  LLVMValue made;
  for (unsigned s = 0; s < kStreamCount; ++s) made[s] = make(builder.stream(s), s);
  return made;
}

// The stack slot of local slot of native; a slot the action does not have
// is a fault of the code generator, reported as the compilation's failure.
const LLVMValue& localSlot(LLVMAction* native, unsigned slot) {
  if (native == nullptr || slot >= native->getLocals().size()) {
    throw std::runtime_error("Native code asked for local variable " + std::to_string(slot) +
                             " that the action does not have");
  }
  return native->getLocals()[slot];
}

// The monitor whose variables owner's code reads (null outside a monitor).
zavuvivivu::Monitor* monitorOf(LLVMBuilder::ZOwner* owner) { return dynamic_cast<zavuvivivu::Monitor*>(owner); }

}  // namespace

LLVMAction* LLVMBuilder::createAction(ZAction* action) { return new LLVMAction(this, action); }

LLVMAction* LLVMBuilder::getAction(ZAction* action) {
  LLVMAction* native = LLVMAction::getLLVMAction(action);
  return native != nullptr ? native : createAction(action);
}

void LLVMBuilder::start(LLVMAction* native, int line) { native->start(this, static_cast<unsigned>(line)); }

LLVMValue LLVMBuilder::firstArg(LLVMAction* native) { return native->getActionFunction().args().front(); }

LLVMBasicBlock LLVMBuilder::createBlock(const char* name, LLVMAction* native) {
  return LLVMBasicBlock::Create(name, native);
}

LLVMBasicBlock LLVMBuilder::makeBlock(const char* name, LLVMAction*) {
  return LLVMBasicBlock::Create(name, LLVMFunction());
}

void LLVMBuilder::addBlock(const LLVMBasicBlock& block) { insertFunction().addBasicBlock(block); }

LLVMValue LLVMBuilder::loadLocal(LLVMAction* native, unsigned slot) {
  const LLVMValue& address = localSlot(native, slot);
  return inBothStreams(*this, [&](BaseChildBuilder& b, unsigned s) -> llvm::Value* {
    return b.CreateLoad(llvm::cast<llvm::AllocaInst>(address[s])->getAllocatedType(), address[s]);
  });
}

void LLVMBuilder::storeLocal(LLVMAction* native, unsigned slot, const LLVMValue& value) {
  CreateStore(value, localSlot(native, slot));
}

LLVMValue LLVMBuilder::localStorage(LLVMAction* native, unsigned slot) { return localSlot(native, slot); }

LLVMValue LLVMBuilder::loadGlobal(ZOwner* owner, const LLVMValue& instance, unsigned index) {
  return loadGlobal(monitorOf(owner), instance, index);
}

void LLVMBuilder::storeGlobal(ZOwner* owner, const LLVMValue& instance, const LLVMValue& value, unsigned index) {
  storeGlobal(monitorOf(owner), instance, value, index);
}

LLVMValue LLVMBuilder::getConstant(ZType*, ZOwner* owner, zavuvivivu::ZavuvivivuMember* member) {
  return getConstant(owner->getConstant(static_cast<unsigned>(member->index), nullptr), owner, member);
}

void LLVMBuilder::addIncoming(const LLVMValue& phi, const LLVMValue& value, const LLVMBasicBlock& block) {
  for (unsigned s = 0; s < kStreamCount; ++s) llvm::cast<llvm::PHINode>(phi[s])->addIncoming(value[s], block[s]);
}

LLVMValue LLVMBuilder::CreateLoad(const LLVMValue& address) { return CreateLoad(LLVMTypes::objectref_t, address); }

LLVMValue LLVMBuilder::getTmpCVArrayEntry(LLVMAction* native, unsigned n) {
  return getTmpCVArrayEntry(native->getAction(), n);
}

#define VQ_NATIVE_BINARY(operation)                                                  \
  LLVMValue LLVMBuilder::operation(const LLVMValue& a, const LLVMValue& b) {         \
    return inBothStreams(*this, [&](BaseChildBuilder& stream, unsigned s) {          \
      return stream.operation(a[s], b[s]);                                           \
    });                                                                              \
  }
#define VQ_NATIVE_UNARY(operation)                                                   \
  LLVMValue LLVMBuilder::operation(const LLVMValue& a) {                             \
    return inBothStreams(*this, [&](BaseChildBuilder& stream, unsigned s) { return stream.operation(a[s]); }); \
  }

VQ_NATIVE_BINARY(CreateMul)
VQ_NATIVE_BINARY(CreateShl)
VQ_NATIVE_BINARY(CreateAShr)
VQ_NATIVE_BINARY(CreateAnd)
VQ_NATIVE_BINARY(CreateOr)
VQ_NATIVE_BINARY(CreateXor)
VQ_NATIVE_UNARY(CreateNot)
VQ_NATIVE_UNARY(CreateNeg)
VQ_NATIVE_BINARY(CreateICmpEQ)
VQ_NATIVE_BINARY(CreateICmpNE)
VQ_NATIVE_BINARY(CreateICmpSLT)
VQ_NATIVE_BINARY(CreateICmpSLE)
VQ_NATIVE_BINARY(CreateICmpSGT)
VQ_NATIVE_BINARY(CreateICmpSGE)
VQ_NATIVE_BINARY(CreateFAdd)
VQ_NATIVE_BINARY(CreateFSub)
VQ_NATIVE_BINARY(CreateFMul)
VQ_NATIVE_BINARY(CreateFDiv)
VQ_NATIVE_UNARY(CreateFNeg)
VQ_NATIVE_BINARY(CreateFCmpOEQ)
VQ_NATIVE_BINARY(CreateFCmpUNE)
VQ_NATIVE_BINARY(CreateFCmpOLT)
VQ_NATIVE_BINARY(CreateFCmpOLE)
VQ_NATIVE_BINARY(CreateFCmpOGT)
VQ_NATIVE_BINARY(CreateFCmpOGE)

#undef VQ_NATIVE_BINARY
#undef VQ_NATIVE_UNARY

}  // namespace com::veloq
