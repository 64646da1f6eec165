#include "native/LLVMAction.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>

#include <algorithm>

#include "native/BaseChildBuilder.h"
#include "native/EngineLayout.h"
#include "native/LLVMBasicBlock.h"
#include "native/LLVMBuilder.h"
#include "native/LLVMBuiltins.h"
#include "native/LLVMModule.h"
#include "native/LLVMRunner.h"
#include "native/LLVMTypes.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/NativeTypeHooks.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq {

using zavuvivivu::ZavuvivivuAction;

namespace {

// Native forms exist only once this module is loaded: it tells the actions
// that own them how to free them as it loads.
struct Registration {
  Registration() {
    zavuvivivu::nativeTypeHooks.deleteAction = [](LLVMAction* action) { delete action; };
  }
} registration;

}  // namespace

LLVMAction::LLVMAction(LLVMBuilder* builder, ZavuvivivuAction* action) : action_(action) {
  LLVMModule* module = builder->getCurrentModule();
  actionFunction_ = module->declareAction(builder, action);
  const bool hasResult = action->getCallableType()->getReturnType() != nullptr;
  engineFunction_ = LLVMFunction::Create(hasResult ? resultEngineFuncType : voidEngineFuncType, LLVMLinkage::External,
                                         action->getOwner()->getFullName() + "." + action->getName() + ".::engine",
                                         module, true);
  for (unsigned s = 0; s < kStreamCount; ++s) engineSymbols_[s] = engineFunction_[s]->getName().str();
  const LLVMValue personality = builder->getPersonalityFunction();
  for (const LLVMFunction* function : {&actionFunction_, &engineFunction_}) {
    for (unsigned s = 0; s < kStreamCount; ++s) {
      (*function)[s]->setPersonalityFn(llvm::cast<llvm::Constant>(personality[s]));
      (*function)[s]->addFnAttr("disable-tail-calls", "true");
    }
  }
  action->llvmAction.reset(this);
}

LLVMAction* LLVMAction::getLLVMAction(ZavuvivivuAction* action) {
  return action != nullptr ? action->llvmAction.get() : nullptr;
}

void LLVMAction::start(LLVMBuilder* builder, unsigned line) {
  zavuvivivu::ZavuvivivuDynamicCallableType* signature = action_->getCallableType();
  const std::vector<zavuvivivu::ZavuvivivuType*>& parameterTypes = signature->getParamTypes();

  // The engine entry: argument slots in, the result's slot out.
  builder->SetInsertPoint(LLVMBasicBlock::Create("entry", engineFunction_));
  const std::vector<LLVMValue> entryArguments = engineFunction_.args();
  const LLVMValue& instance = entryArguments[0];
  std::vector<LLVMValue> callArguments{instance};
  for (unsigned i = 0; i < parameterTypes.size(); ++i) {
    LLVMValue slot;
    for (unsigned s = 0; s < kStreamCount; ++s) {
      slot[s] = builder->stream(s).CreateConstInBoundsGEP1_64(LLVMTypes::cvalue_t, entryArguments[1][s], i);
    }
    callArguments.push_back(
        builder->castFromZavuvivivuValue(parameterTypes[i], builder->CreateLoad(LLVMTypes::cvalue_t, slot)));
  }
  builder->needsReschedule(instance);
  LLVMValue result = builder->CreateCall(actionFunction_, callArguments);
  if (signature->getReturnType() != nullptr) {
    builder->CreateRet(builder->castToZavuvivivuValue(signature->getReturnType(), result));
  } else {
    builder->CreateRetVoid();
  }

  // The action function: temporaries first, then a stack slot per parameter
  // (holding the argument) and per further local.
  builder->SetInsertPoint(LLVMBasicBlock::Create("entry", actionFunction_));
  tmpCVArray_ = builder->createTmpCVArray();
  const std::vector<LLVMValue> arguments = actionFunction_.args();
  locals_.clear();
  for (unsigned i = 0; i < action_->members.count(); ++i) {
    zavuvivivu::ZavuvivivuMember* member = action_->members[i];
    const std::string name = member->name != nullptr ? member->name : "";
    if (i < parameterTypes.size()) {
      LLVMValue slot = builder->CreateAlloca(arguments[i + 1].getType(), name);
      builder->CreateStore(arguments[i + 1], slot);
      locals_.push_back(slot);
      continue;
    }
    llvm::Type* type = LLVMBuilder::getLLVMType(member->type);
    LLVMValue slot = builder->CreateAlloca(type, name);
    // Object references start null; values held in the slot itself
    // (integer, float, boolean, decimal) start undefined.
    if (type->isPointerTy()) {
      builder->CreateStore(LLVMValue::both(llvm::ConstantPointerNull::get(llvm::cast<llvm::PointerType>(type))), slot);
    }
    locals_.push_back(slot);
  }
  keptParameters_ = LLVMValue();
  if (LLVMRunner::writesBackParameters(action_)) {
    // Taken before anything the block does can run another action, which
    // must not find the slots meant for this one.
    const LLVMValue data = builder->CreateLoad(
        LLVMTypes::int8_ptr_t, builder->CreateFieldAddress(arguments[0], EngineLayout::mthreadLLVMData()), "llvmData");
    const LLVMValue field = builder->CreateFieldAddress(data, EngineLayout::llvmDataKeptParameters());
    keptParameters_ = builder->CreateLoad(LLVMTypes::cvalue_ptr_t, field, "keptParameters");
    builder->CreateStore(
        LLVMValue::both(llvm::ConstantPointerNull::get(llvm::cast<llvm::PointerType>(LLVMTypes::cvalue_ptr_t))), field);
  }
  builder->noteActionFunction(this);
  builder->stackCheck(action_, arguments[0], actionFunction_, line);
  profilerDepth_ = builder->addActionToProfiler(arguments[0], action_);
}

void LLVMAction::writeBackParameters(LLVMBuilder* builder) {
  if (!keptParameters_[0]) return;
  const std::vector<zavuvivivu::ZavuvivivuType*>& parameterTypes = action_->getCallableType()->getParamTypes();
  const unsigned count = std::min<unsigned>(action_->outerMemberCount, static_cast<unsigned>(parameterTypes.size()));
  LLVMBasicBlock write = LLVMBasicBlock::Create("keepParameters", actionFunction_);
  LLVMBasicBlock done = LLVMBasicBlock::Create("parametersKept", actionFunction_);
  const LLVMValue none =
      LLVMValue::both(llvm::ConstantPointerNull::get(llvm::cast<llvm::PointerType>(LLVMTypes::cvalue_ptr_t)));
  builder->CreateCondBr(builder->CreateICmpNE(keptParameters_, none), write, done);
  builder->SetInsertPoint(write);
  for (unsigned i = 0; i < count; ++i) {
    LLVMValue slot;
    for (unsigned s = 0; s < kStreamCount; ++s) {
      slot[s] = builder->stream(s).CreateConstInBoundsGEP1_64(LLVMTypes::cvalue_t, keptParameters_[s], i);
    }
    const LLVMValue value = builder->loadLocal(const_cast<LLVMAction*>(this), i);
    builder->CreateStore(builder->castToZavuvivivuValue(parameterTypes[i], value), slot);
  }
  builder->CreateBr(done);
  builder->SetInsertPoint(done);
}

}  // namespace com::veloq
