/*
 * Emits each piece of IR twice, by looping over two stream builders and gathering the results into
 * pairs. setCurrentObject has to come first, because helper calls, engine address symbols and the
 * check function belong to the current module. Larger emitters such as checkDead and wrapInvoke
 * add blocks of their own and leave the insertion point in the block where emission goes on. A
 * caller that needs the current block afterwards, say for a PHI, must therefore ask GetInsertBlock
 * again.
 */
#include "native/LLVMBuilder.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>

#include "types/Monitor.h"
#include "native/BaseChildBuilder.h"
#include "native/EngineLayout.h"
#include "native/LLVMAction.h"
#include "native/LLVMBuiltins.h"
#include "native/LLVMExternal.h"
#include "native/LLVMModule.h"
#include "native/LLVMTypes.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBaseType.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq {

using zavuvivivu::ZavuvivivuAction;

// Both stream builders share the global context, because the same type and constant objects go
// into both streams and LLVM does not let contexts mix.
LLVMBuilder::LLVMBuilder() {
  for (unsigned s = 0; s < kStreamCount; ++s) streams_[s] = std::make_unique<BaseChildBuilder>(LLVMModule::globalContext());
}

// Defined here, where BaseChildBuilder and LLVMModule are complete types, as the unique_ptr
// members need in order to delete them.
LLVMBuilder::~LLVMBuilder() = default;

llvm::Type* LLVMBuilder::getLLVMType(zavuvivivu::ZavuvivivuType* type) {
  return type != nullptr ? type->getLLVMType() : LLVMTypes::void_t;
}

// --- the object being compiled ---

void LLVMBuilder::setCurrentObject(zavuvivivu::ZavuvivivuTypeDependent* object) {
  std::string objectName;
  if (object != nullptr) {
    // currentModule_ merely borrows this module, so it must not be used once the object has
    // dropped it.
    auto* module = new LLVMModule(object->getFullName().c_str());
    object->setLLVMModule(module);
    currentModule_ = module;
    objectName = object->getFullName();
  } else {
    // The assignment destroys any earlier temporary module, and pairs that point into it dangle
    // from here on. currentModule_ and the helper entries are set again below.
    temporaryModule_ = std::make_unique<LLVMModule>("temporary");
    currentModule_ = temporaryModule_.get();
    objectName = ".Temporary";
  }
  // The map is keyed by helper, so a new module's declarations replace those of the previous one.
  // This must come before createCheckFunction, whose body calls helpers.
  for (LLVMBuiltin* builtin : globalBuiltins) helpers_[builtin] = builtin->createFunctionForModule(currentModule_);
  for (LLVMClangFunction* routine : globalClangFunctions) {
    helpers_[routine] = routine->createFunctionForModule(currentModule_);
  }
  createCheckFunction(objectName);
}

// --- types and slot conversions ---

LLVMValue LLVMBuilder::castToZavuvivivuValue(zavuvivivu::ZavuvivivuType* type, const LLVMValue& value) {
  // The conversion is emitted separately in each stream, because an instruction of one function
  // cannot be an operand in another.
  LLVMValue converted;
  for (unsigned s = 0; s < kStreamCount; ++s) converted[s] = stream(s).castToZavuvivivuValue(type, value[s]);
  return converted;
}

LLVMValue LLVMBuilder::castFromZavuvivivuValue(zavuvivivu::ZavuvivivuType* type, const LLVMValue& value) {
  LLVMValue converted;
  for (unsigned s = 0; s < kStreamCount; ++s) converted[s] = stream(s).castFromZavuvivivuValue(type, value[s]);
  return converted;
}

// --- insertion ---

void LLVMBuilder::SetInsertPoint(const LLVMBasicBlock& block) {
  for (unsigned s = 0; s < kStreamCount; ++s) stream(s).SetInsertPoint(block[s]);
}

LLVMBasicBlock LLVMBuilder::GetInsertBlock() const {
  LLVMBasicBlock block;
  for (unsigned s = 0; s < kStreamCount; ++s) block[s] = streams_[s]->GetInsertBlock();
  return block;
}

// Without an insertion block the answer is false, so false alone does not prove that code can be
// emitted.
bool LLVMBuilder::isInsertBlockTerminated() const {
  llvm::BasicBlock* block = streams_.normal->GetInsertBlock();
  return block != nullptr && block->getTerminator() != nullptr;
}

LLVMBuilder::InsertPoint LLVMBuilder::saveIP() const {
  InsertPoint point;
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::BasicBlock* block = streams_[s]->GetInsertBlock();
    point.block[s] = block;
    // At the end of a block there is no instruction to dereference, so before stays null there and
    // restoreIP appends to the block instead.
    if (block != nullptr && streams_[s]->GetInsertPoint() != block->end()) point.before[s] = &*streams_[s]->GetInsertPoint();
  }
  return point;
}

void LLVMBuilder::restoreIP(const InsertPoint& point) {
  for (unsigned s = 0; s < kStreamCount; ++s) {
    if (point.block[s] == nullptr) {
      // This happens when the check function is made before any other code. Without the clearing,
      // later emission would land at the end of the check function.
      stream(s).ClearInsertionPoint();
    } else if (point.before[s] != nullptr) {
      stream(s).SetInsertPoint(point.before[s]);
    } else {
      // This means the block's end at the time of restoring, so instructions appended since saveIP
      // stay in front of what follows.
      stream(s).SetInsertPoint(point.block[s]);
    }
  }
}

// --- instructions ---

LLVMFunction LLVMBuilder::insertFunction() const {
  LLVMFunction function;
  for (unsigned s = 0; s < kStreamCount; ++s) {
    llvm::BasicBlock* block = streams_[s]->GetInsertBlock();
    // Without an insertion point the function is null, and blocks created from such a pair come
    // out detached.
    function[s] = block != nullptr ? block->getParent() : nullptr;
  }
  return function;
}

LLVMValue LLVMBuilder::CreateAdd(const LLVMValue& a, const LLVMValue& b, const std::string& name) {
  LLVMValue sum;
  for (unsigned s = 0; s < kStreamCount; ++s) sum[s] = stream(s).CreateAdd(a[s], b[s], name);
  return sum;
}

LLVMValue LLVMBuilder::CreateSub(const LLVMValue& a, const LLVMValue& b, const std::string& name) {
  LLVMValue difference;
  for (unsigned s = 0; s < kStreamCount; ++s) difference[s] = stream(s).CreateSub(a[s], b[s], name);
  return difference;
}

void LLVMBuilder::CreateCondBr(const LLVMValue& condition, const LLVMBasicBlock& thenBlock,
                               const LLVMBasicBlock& elseBlock) {
  for (unsigned s = 0; s < kStreamCount; ++s) stream(s).CreateCondBr(condition[s], thenBlock[s], elseBlock[s]);
}

void LLVMBuilder::CreateBr(const LLVMBasicBlock& block) {
  for (unsigned s = 0; s < kStreamCount; ++s) stream(s).CreateBr(block[s]);
}

void LLVMBuilder::CreateRet(const LLVMValue& value) {
  for (unsigned s = 0; s < kStreamCount; ++s) stream(s).CreateRet(value[s]);
}

void LLVMBuilder::CreateRetVoid() {
  for (unsigned s = 0; s < kStreamCount; ++s) stream(s).CreateRetVoid();
}

void LLVMBuilder::CreateUnreachable() {
  for (unsigned s = 0; s < kStreamCount; ++s) stream(s).CreateUnreachable();
}

// The slot is made where emission stands and is not moved to the entry block. An alloca inside a
// loop would take new stack on every pass until the function returns.
LLVMValue LLVMBuilder::CreateAlloca(llvm::Type* type, const std::string& name) {
  LLVMValue slot;
  for (unsigned s = 0; s < kStreamCount; ++s) slot[s] = stream(s).CreateAlloca(type, nullptr, name);
  return slot;
}

LLVMValue LLVMBuilder::CreateLoad(llvm::Type* type, const LLVMValue& address, const std::string& name) {
  LLVMValue loaded;
  for (unsigned s = 0; s < kStreamCount; ++s) loaded[s] = stream(s).CreateLoad(type, address[s], name);
  return loaded;
}

void LLVMBuilder::CreateStore(const LLVMValue& value, const LLVMValue& address) {
  for (unsigned s = 0; s < kStreamCount; ++s) stream(s).CreateStore(value[s], address[s]);
}

LLVMValue LLVMBuilder::CreateFieldAddress(const LLVMValue& base, std::size_t offset, const std::string& name) {
  LLVMValue address;
  for (unsigned s = 0; s < kStreamCount; ++s) {
    // Indexing by int8_t makes the index a byte count: offset 24 gives the address 24 bytes past
    // base.
    address[s] = stream(s).CreateConstInBoundsGEP1_64(LLVMTypes::int8_t, base[s], offset, name);
  }
  return address;
}

// incoming merely reserves room; the values are added later, one for each predecessor of the
// block. LLVM wants PHIs in front of the block's other instructions.
LLVMPHINode LLVMBuilder::CreateBoolPHI(unsigned incoming, const std::string& name) {
  LLVMPHINode phi;
  for (unsigned s = 0; s < kStreamCount; ++s) phi[s] = stream(s).CreatePHI(LLVMTypes::bool_t, incoming, name);
  return phi;
}

namespace {

std::vector<llvm::Value*> streamValues(const std::vector<LLVMValue>& values, unsigned s) {
  std::vector<llvm::Value*> out;
  out.reserve(values.size());
  for (const LLVMValue& value : values) out.push_back(value[s]);
  return out;
}

}  // namespace

LLVMValue LLVMBuilder::CreateCall(const LLVMValue& callee, const std::vector<LLVMValue>& arguments,
                                  const std::string& name) {
  LLVMValue calls;
  for (unsigned s = 0; s < kStreamCount; ++s) {
    // The call's signature comes from the function itself, so each half of callee must be an
    // llvm::Function.
    auto* function = llvm::cast<llvm::Function>(callee[s]);
    calls[s] = stream(s).CreateCall(function, streamValues(arguments, s), name);
  }
  return calls;
}

LLVMValue LLVMBuilder::CreateCall(const LLVMFunction& callee, const std::vector<LLVMValue>& arguments,
                                  const std::string& name) {
  return CreateCall(callee.asValue(), arguments, name);
}

LLVMValue LLVMBuilder::CreateInvoke(const LLVMFunction& callee, const LLVMBasicBlock& normalBlock,
                                    const LLVMBasicBlock& unwindBlock, const std::vector<LLVMValue>& arguments,
                                    const std::string& name) {
  LLVMValue invokes;
  for (unsigned s = 0; s < kStreamCount; ++s) {
    // An invoke ends its block. Emission can go on only after SetInsertPoint, normally at
    // normalBlock.
    invokes[s] = stream(s).CreateInvoke(callee[s], normalBlock[s], unwindBlock[s], streamValues(arguments, s), name);
  }
  return invokes;
}

// clauses is a reservation, and the clauses themselves are added afterwards. The pad must be the
// first instruction after any PHIs in an unwind block, and its function needs a personality
// routine.
LLVMValue LLVMBuilder::CreateLandingPad(llvm::Type* type, unsigned clauses, const std::string& name) {
  LLVMValue pads;
  for (unsigned s = 0; s < kStreamCount; ++s) pads[s] = stream(s).CreateLandingPad(type, clauses, name);
  return pads;
}

void LLVMBuilder::CreateResume(const LLVMValue& value) {
  for (unsigned s = 0; s < kStreamCount; ++s) stream(s).CreateResume(value[s]);
}

// --- constants ---

LLVMValue LLVMBuilder::getInt32(unsigned value) {
  // LLVM constants belong to the context and not to a function, so one object serves both streams.
  return LLVMValue::both(llvm::ConstantInt::get(LLVMTypes::int32_t, value));
}

LLVMValue LLVMBuilder::getInt1(bool value) { return LLVMValue::both(llvm::ConstantInt::get(LLVMTypes::bool_t, value)); }

LLVMValue LLVMBuilder::getInt64(long value) {
  return LLVMValue::both(llvm::ConstantInt::getSigned(LLVMTypes::int64_t, value));
}

LLVMValue LLVMBuilder::getFloat64(double value) {
  return LLVMValue::both(llvm::ConstantFP::get(LLVMTypes::float64_t, value));
}

LLVMValue LLVMBuilder::getConstant(zavuvivivu::ZavuvivivuValue value, zavuvivivu::ZavuvivivuTypeDependent* owner,
                                   zavuvivivu::ZavuvivivuMember* member) {
  // The member's declared type decides. An object constant is loaded through an address symbol,
  // while any other becomes an immediate in the IR.
  if (dynamic_cast<zavuvivivu::ZavuvivivuObjectBaseType*>(member->type) != nullptr) {
    const std::string name = ".epl.constant." + owner->getFullName() + "." + member->name;
    // Owner and member are both part of the name, so constants with the same name in two owners
    // get separate symbols.
    return createPointer(LLVMTypes::int8_ptr_t, value.p, name.c_str());
  }
  // value.i reads the union's raw 64 bits whatever the type, so a float constant travels as its
  // bit pattern until the conversion to native form.
  return castFromZavuvivivuValue(member->type, getInt64(value.i));
}

LLVMValue LLVMBuilder::getContextConstant(zavuvivivu::ZavuvivivuType* type, zavuvivivu::ZavuvivivuTypeDependent* owner,
                                          unsigned index, const LLVMValue& instance) {
  // The value is not known while compiling, so the emitted code asks a helper for it at run time
  // and then converts the slot it returns.
  LLVMValue slot =
      loadContextConstantBuiltin->call(this, {instance, createPointer(LLVMTypes::int8_ptr_t, owner), getInt32(index)}, "");
  return castFromZavuvivivuValue(type, slot);
}

// --- engine addresses ---

LLVMValue LLVMBuilder::loadSymbol(llvm::Type* type, const std::string& name, const void* address) {
  // The symbol holds the address and the load fetches it, so the IR carries a name instead of a
  // raw pointer. The lookup goes by name, so two different addresses must not share one.
  LLVMGlobalVariable symbol = currentModule_->lookupOrAddSymbol(name, type, address, true);
  return CreateLoad(type, symbol.asValue());
}

LLVMValue LLVMBuilder::createPointer(llvm::Type* type, zavuvivivu::ZavuvivivuTypeDependent* object) {
  return loadSymbol(type, ".epl.type." + object->getFullName(), object);
}

LLVMValue LLVMBuilder::createPointer(llvm::Type* type, zavuvivivu::ZavuvivivuRoutine* routine) {
  // The separate prefix keeps a routine apart from a type that has the same full name.
  return loadSymbol(type, ".epl.routine." + routine->makeFQName(), routine);
}

LLVMValue LLVMBuilder::createPointer(llvm::Type* type, const void* address, const char* name) {
  return loadSymbol(type, name, address);
}

// --- monitor globals and object fields ---

LLVMValue LLVMBuilder::getEventMemberRef(const LLVMValue& object, unsigned index) {
  // Takes two steps: load the object's pointer to its field slots, then step index slots, not
  // bytes, along it. No null or bounds test is emitted, so object and index must be valid.
  LLVMValue fields = CreateLoad(LLVMTypes::cvalue_ptr_t, CreateFieldAddress(object, EngineLayout::eventFields()));
  LLVMValue slot;
  for (unsigned s = 0; s < kStreamCount; ++s) {
    slot[s] = stream(s).CreateConstInBoundsGEP1_64(LLVMTypes::cvalue_t, fields[s], index);
  }
  return slot;
}

LLVMValue LLVMBuilder::getGlobalRef(zavuvivivu::Monitor* /*monitor*/, const LLVMValue& instance, unsigned index) {
  // The globals are the instance's variable at its top-level index; that
  // slot holds the reference to the monitor's globals object.
  LLVMValue items = CreateLoad(LLVMTypes::int8_ptr_t, CreateFieldAddress(instance, EngineLayout::mthreadVariableItems()));
  // The index is read from the instance at run time, so the same code serves instances whose
  // globals sit at different places.
  LLVMValue topLevel = CreateLoad(LLVMTypes::int64_t, CreateFieldAddress(instance, EngineLayout::mthreadTopLevelSlot()));
  LLVMValue globals;
  for (unsigned s = 0; s < kStreamCount; ++s) {
    BaseChildBuilder& b = stream(s);
    // Byte offset of the variable's value: index times variable size, plus the value's place
    // inside a variable. With index 2, size 16 and value offset 8, it would be 2 * 16 + 8 = 40.
    llvm::Value* offset = b.CreateAdd(b.CreateMul(topLevel[s], b.getInt64(EngineLayout::variableSize())),
                                      b.getInt64(EngineLayout::variableValue()));
    llvm::Value* slot = b.CreateInBoundsGEP(LLVMTypes::int8_t, items[s], offset);
    // The slot is loaded as a plain value, so it has to become an object reference before its
    // fields can be addressed.
    globals[s] = b.CreateIntToPtr(b.CreateLoad(LLVMTypes::cvalue_t, slot), LLVMTypes::objectref_t);
  }
  return getEventMemberRef(globals, index);
}

// The result is in slot form; the caller converts it with castFromZavuvivivuValue.
LLVMValue LLVMBuilder::loadGlobal(zavuvivivu::Monitor* monitor, const LLVMValue& instance, unsigned index) {
  return CreateLoad(LLVMTypes::cvalue_t, getGlobalRef(monitor, instance, index), "loadedGlobal");
}

void LLVMBuilder::storeGlobal(zavuvivivu::Monitor* monitor, const LLVMValue& instance, const LLVMValue& value,
                              unsigned index) {
  // value must already be in slot form, since it is stored as it stands.
  CreateStore(value, getGlobalRef(monitor, instance, index));
}

// --- liveness ---

void LLVMBuilder::checkDead(const LLVMValue& instance) {
  const LLVMFunction function = insertFunction();
  LLVMBasicBlock maybeStop = LLVMBasicBlock::Create("maybestop", function);
  LLVMBasicBlock reallyStop = LLVMBasicBlock::Create("reallystop", function);
  LLVMBasicBlock good = LLVMBasicBlock::Create("good", function);

  // createPointer gives the flag's address and the outer load reads the flag each time the code
  // runs. This first test keeps the usual path down to one flag; the monitor's own state is read
  // only when it is nonzero.
  LLVMValue stopping = CreateLoad(
      LLVMTypes::int64_t, createPointer(LLVMTypes::int64_ptr_t, &zavuvivivu::Monitor::stopping, "Monitor.stopping"));
  LLVMValue anyStopping;
  for (unsigned s = 0; s < kStreamCount; ++s) {
    BaseChildBuilder& b = stream(s);
    llvm::Function* expect =
        llvm::Intrinsic::getDeclaration(b.GetInsertBlock()->getModule(), llvm::Intrinsic::expect, {LLVMTypes::int64_t});
    // llvm.expect returns its first operand unchanged. The 0 tells the optimiser that the branch
    // to good is the likely one.
    anyStopping[s] = b.CreateICmpNE(b.CreateCall(expect, {stopping[s], b.getInt64(0)}), b.getInt64(0));
  }
  CreateCondBr(anyStopping, maybeStop, good);

  SetInsertPoint(maybeStop);
  LLVMValue monitor =
      CreateLoad(LLVMTypes::int8_ptr_t, CreateFieldAddress(instance, EngineLayout::mthreadMonitorRecord()));
  LLVMValue stopped = CreateLoad(LLVMTypes::int8_t, CreateFieldAddress(monitor, EngineLayout::monitorStopped()));
  LLVMValue allStopped = CreateLoad(
      LLVMTypes::int8_t, createPointer(LLVMTypes::bool_ptr_t, &zavuvivivu::Monitor::allStopped, "Monitor.allStopped"));
  LLVMValue eitherSet;
  for (unsigned s = 0; s < kStreamCount; ++s) {
    BaseChildBuilder& b = stream(s);
    // Either byte is enough: stopped 0 with allStopped 1 gives 1 and stops. If both are 0, some
    // other monitor is being stopped and this one carries on in good.
    eitherSet[s] = b.CreateICmpNE(b.CreateOr(stopped[s], allStopped[s]), b.getInt8(0));
  }
  CreateCondBr(eitherSet, reallyStop, good);

  SetInsertPoint(reallyStop);
  stoppedBuiltin->call(this, {instance}, "");
  // The helper does not come back, and the block still needs a terminator.
  CreateUnreachable();

  SetInsertPoint(good);
}

void LLVMBuilder::needsReschedule(const LLVMValue& instance) {
  const LLVMFunction function = insertFunction();
  LLVMBasicBlock needs = LLVMBasicBlock::Create("needs", function);
  LLVMBasicBlock done = LLVMBasicBlock::Create("return", function);

  LLVMValue context = CreateLoad(LLVMTypes::int8_ptr_t, CreateFieldAddress(instance, EngineLayout::mthreadContext()));
  LLVMValue counterAddress = CreateFieldAddress(context, EngineLayout::contextRescheduleCheckCounter());
  LLVMValue counter = CreateAdd(CreateLoad(LLVMTypes::int32_t, counterAddress), getInt32(1));
  // Stored before the test, so the count moves on whether or not the helper is called.
  CreateStore(counter, counterAddress);
  LLVMValue mask =
      CreateLoad(LLVMTypes::int32_t, CreateFieldAddress(context, EngineLayout::contextRescheduleCheckMask()));
  LLVMValue due;
  for (unsigned s = 0; s < kStreamCount; ++s) {
    BaseChildBuilder& b = stream(s);
    // With mask 3 the counter values 4, 8 and 12 are due and 5, 6 and 7 are not. The even spacing
    // needs a mask one below a power of two; mask 0 makes every pass due. Wrapping of the 32-bit
    // counter does not disturb such a mask.
    due[s] = b.CreateICmpEQ(b.CreateAnd(counter[s], mask[s]), b.getInt32(0));
  }
  CreateCondBr(due, needs, done);

  SetInsertPoint(needs);
  needsRescheduleBuiltin->call(this, {instance, context}, "");
  CreateBr(done);

  SetInsertPoint(done);
}

// Builds a function that takes the instance, a pass counter and a mask, and returns the counter
// plus one. The two liveness tests run only when the new count has no bits in common with the
// mask.
LLVMFunction LLVMBuilder::createCheckFunction(const std::string& objectName) {
  auto* type = llvm::FunctionType::get(LLVMTypes::int64_t, {LLVMTypes::int8_ptr_t, LLVMTypes::int64_t, LLVMTypes::int64_t},
                                       false);
  LLVMFunction function =
      LLVMFunction::Create(type, LLVMLinkage::External, ".checkFunction." + objectName, currentModule_, true);
  // Building the body moves the insertion point, so the caller's position is saved here and put
  // back at the end.
  const InsertPoint saved = saveIP();
  std::vector<LLVMValue> arguments = function.args();
  const LLVMValue& instance = arguments[0];

  SetInsertPoint(LLVMBasicBlock::Create("entry", function));
  LLVMBasicBlock callChecks = LLVMBasicBlock::Create("callChecks", function);
  LLVMBasicBlock noneNeeded = LLVMBasicBlock::Create("noscheduleneeded", function);
  LLVMValue next = CreateAdd(arguments[1], getInt64(1));
  LLVMValue due;
  for (unsigned s = 0; s < kStreamCount; ++s) {
    BaseChildBuilder& b = stream(s);
    // With mask 7, a counter of 7 becomes 8, and 8 AND 7 is 0, so the checks run; a counter of 8
    // becomes 9, which gives 1 and skips them.
    due[s] = b.CreateICmpEQ(b.CreateAnd(next[s], arguments[2][s]), b.getInt64(0));
  }
  CreateCondBr(due, callChecks, noneNeeded);

  SetInsertPoint(callChecks);
  // The stop test comes first, so a stopped monitor never reaches the reschedule test. Each call
  // leaves emission in its own last block, and the branch below joins from there.
  checkDead(instance);
  needsReschedule(instance);
  CreateBr(noneNeeded);

  SetInsertPoint(noneNeeded);
  // Both paths return the new count. The function keeps no state of its own, so the caller has to
  // pass this value in next time.
  CreateRet(next);

  restoreIP(saved);
  currentModule_->setCheckFunction(function);
  return function;
}

// --- calls that can raise ROZ exceptions ---

LLVMValue LLVMBuilder::wrapInvoke(ZavuvivivuAction* current, int line, const LLVMValue& instance,
                                  const LLVMFunction& callee, const std::vector<LLVMValue>& arguments,
                                  const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  const LLVMFunction function = insertFunction();
  // An empty LLVMFunction gives detached blocks. They are appended below, handle first, so that
  // normal, where emission goes on, ends up last in the function.
  LLVMBasicBlock normal = LLVMBasicBlock::Create("normal", LLVMFunction());
  LLVMBasicBlock handle = LLVMBasicBlock::Create("exceptionhandle", LLVMFunction());
  LLVMValue invokes = CreateInvoke(callee, normal, handle, arguments);

  function.addBasicBlock(handle);
  SetInsertPoint(handle);
  const bool catches = !catchBlock.empty();
  // The count matches the addClause calls below: one for the stack trace and one more when this
  // call catches.
  LLVMValue pad = CreateLandingPad(LLVMTypes::landingpad_t, catches ? 2 : 1, "landingpad");

  // Each clause is a record made at compile time and wrapped in a module global that the landing
  // pad refers to. The record is filled before it is moved into the module, and both streams get a
  // clause for the same record.
  auto addClause = [&](int32_t kind, auto fill) {
    auto record = std::make_shared<VeloqException_t>();
    record->kind = kind;
    fill(*record);
    LLVMGlobalVariable global = currentModule_->newGlobalVException(LLVMTypes::int8_ptr_t, std::move(record));
    for (unsigned s = 0; s < kStreamCount; ++s) llvm::cast<llvm::LandingPadInst>(pad[s])->addClause(global[s]);
  };
  // Added whether or not the call catches, so an exception that merely passes through still has
  // this action and line recorded.
  addClause(VeloqException_t::kStackTrace, [&](VeloqException_t& record) {
    record.action = current;
    record.line = line;
  });

  if (catches) {
    addClause(VeloqException_t::kCatch, [](VeloqException_t& record) { record.value = 1; });
    LLVMValue header;
    // Element 0 of the landing pad value is the pointer to the exception header, from which the
    // helper gets the ROZ exception.
    for (unsigned s = 0; s < kStreamCount; ++s) header[s] = stream(s).CreateExtractValue(pad[s], 0);
    LLVMValue exception = getExceptionBuiltin->call(this, {instance, header}, "");
    // Calls cut short by the exception did not return normally, so the profiler is set back to the
    // depth of the action that catches. Without a native form there is no depth to go back to.
    if (LLVMAction* native = LLVMAction::getLLVMAction(current)) {
      resetProfilerStackBuiltin->call(this, {instance, native->getProfilerDepth()}, "");
    }
    // The store must come before the branch, because the catch block finds the exception in this
    // slot. With an empty slot the exception is caught but not kept.
    if (!exceptionSlot.empty()) CreateStore(exception, exceptionSlot);
    CreateBr(catchBlock);
  } else {
    noopBuiltin->call(this, {}, "");
    // Resuming with the unchanged pad value carries on the unwinding into the callers.
    CreateResume(pad);
  }

  function.addBasicBlock(normal);
  // The invoke's result is defined only on this path, so code that uses it must be reached through
  // normal.
  SetInsertPoint(normal);
  return invokes;
}

// Marks the function being emitted, not the one it calls, so LLVM keeps it as a separate function
// with its own frame. There must be an insertion point, since both halves of the pair are
// dereferenced.
void LLVMBuilder::markCallerNoInline() {
  const LLVMFunction caller = insertFunction();
  for (unsigned s = 0; s < kStreamCount; ++s) caller[s]->addFnAttr(llvm::Attribute::NoInline);
}

LLVMValue LLVMBuilder::callAction(ZavuvivivuAction* current, int line, const LLVMValue& instance,
                                  ZavuvivivuAction* callee, const std::vector<LLVMValue>& arguments,
                                  const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  // Arguments a and b are passed as instance, a, b.
  std::vector<LLVMValue> withInstance{instance};
  withInstance.insert(withInstance.end(), arguments.begin(), arguments.end());
  markCallerNoInline();
  // callee must already have its native form, at least as a prototype, because the result of
  // getLLVMAction is used without a null test.
  return wrapInvoke(current, line, instance, LLVMAction::getLLVMAction(callee)->getActionFunction(), withInstance,
                    catchBlock, exceptionSlot);
}

LLVMValue LLVMBuilder::CreateOtherCall(ZavuvivivuAction* current, int line, const LLVMValue& instance,
                                       ZavuvivivuAction* callee, const std::vector<LLVMValue>& arguments,
                                       const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot) {
  // An LLVM module can call only functions declared in it, so an action of another object first
  // gets a declaration in the current module.
  LLVMFunction function = currentModule_->declareOtherAction(this, callee);
  markCallerNoInline();
  return wrapInvoke(current, line, instance, function, arguments, catchBlock, exceptionSlot);
}

// --- temporaries ---

LLVMValue LLVMBuilder::createTmpCVArray() {
  LLVMValue array;
  // Starts with no slots. getTmpCVArray raises the count as later code asks for room, so the final
  // size need not be known when the prologue is emitted.
  for (unsigned s = 0; s < kStreamCount; ++s) array[s] = stream(s).CreateAlloca(LLVMTypes::cvalue_t, getInt32(0)[s], "tmpCVArray");
  return array;
}

LLVMValue LLVMBuilder::getTmpCVArray(ZavuvivivuAction* action, unsigned count) {
  // The action has one array for all its uses, so a list placed in it must be consumed before the
  // next is written. Requests for 2, 5 and 3 slots leave it at 5, because it never shrinks.
  const LLVMValue& array = LLVMAction::getLLVMAction(action)->getTmpCVArray();
  for (unsigned s = 0; s < kStreamCount; ++s) {
    auto* alloca = llvm::cast<llvm::AllocaInst>(array[s]);
    if (llvm::cast<llvm::ConstantInt>(alloca->getArraySize())->getZExtValue() < count) {
      // Operand 0 of an alloca is its element count. Changing it in place keeps addresses already
      // taken from the array valid. The new count must be a constant, since the next request reads
      // it back as one.
      alloca->setOperand(0, getInt32(count)[s]);
    }
  }
  return array;
}

// Slot n exists only in an array of n + 1 slots: n = 3 needs slots 0 to 3.
LLVMValue LLVMBuilder::getTmpCVArrayEntry(ZavuvivivuAction* action, unsigned n) { return getTmpCVArray(action, n + 1); }

// Does not grow the array; the caller must have asked getTmpCVArray for enough slots first.
LLVMValue LLVMBuilder::tmpSlot(const LLVMValue& array, unsigned index) {
  LLVMValue slot;
  for (unsigned s = 0; s < kStreamCount; ++s) {
    slot[s] = stream(s).CreateConstInBoundsGEP1_64(LLVMTypes::cvalue_t, array[s], index);
  }
  return slot;
}

std::pair<LLVMValue, LLVMValue> LLVMBuilder::createEEArgsAlloca(ZavuvivivuAction* action,
                                                                const std::vector<LLVMValue>& arguments) {
  LLVMAction* native = LLVMAction::getLLVMAction(action);
  const std::vector<LLVMValue>& locals = native->getLocals();
  const unsigned first = static_cast<unsigned>(arguments.size());
  // Room for both parts is requested at once. Two arguments and three locals take 5 slots: the
  // arguments fill 0 and 1, the locals 2 to 4, and the second address returned is that of slot 2.
  LLVMValue array = getTmpCVArray(action, first + static_cast<unsigned>(locals.size()));
  // The arguments are stored as they come, so they must already be in slot form; the locals are
  // converted below.
  for (unsigned i = 0; i < first; ++i) CreateStore(arguments[i], tmpSlot(array, i));
  for (unsigned j = 0; j < locals.size(); ++j) {
    // Local j and member j must describe the same variable, since the type that drives the load
    // and the conversion is found by position.
    zavuvivivu::ZavuvivivuType* type = action->members[j]->type;
    LLVMValue value = CreateLoad(getLLVMType(type), locals[j]);
    // This is a copy of the local's value at this point; later stores to the local do not change
    // the slot.
    CreateStore(castToZavuvivivuValue(type, value), tmpSlot(array, first + j));
  }
  // With neither arguments nor locals both addresses point at an array that may have no slots, so
  // nothing may be read through them.
  return {array, first == 0 ? array : tmpSlot(array, first)};
}

// --- the action prologue ---

LLVMValue LLVMBuilder::getPersonalityFunction() { return helpers_[eplPersonalityBuiltin].asValue(); }

LLVMValue LLVMBuilder::addActionToProfiler(const LLVMValue& instance, ZavuvivivuAction* action) {
  // The action is passed as its engine address, loaded through its symbol. A depth obtained this
  // way is what wrapInvoke passes to the reset helper after a catch.
  return addActionToProfilerBuiltin->call(this, {instance, createPointer(LLVMTypes::int8_ptr_t, action)}, "");
}

}  // namespace com::veloq
