// NonLLVMBuilder: the native-code builder of the byte-code-only code
// generator. It has every operation the code generator calls on a
// native-code builder, each with an empty body: values, blocks and insert
// points are empty handles and every action's native form is the one
// shared NonLLVMAction::singleton. The generator built over it
// (NonLLVMCodeGenerator) produces the same byte code as the native one and
// no native code.
//
// The operations, which every builder the code generator is built over
// provides with these signatures (Value, BasicBlock, Action and
// InsertPoint being the builder's own handle types, plain values a scope
// record can hold):
//   setCurrentObject(type)                  the type whose members are built
//   createAction(action) / getAction(action) the native function of an action
//   start(native, line)                     enter its entry block
//   firstArg(native)                        its first native argument
//   saveIP() / restoreIP(ip)                keep and restore the insert point
//   createBlock(name, native), SetInsertPoint(block), GetInsertBlock(),
//   isInsertBlockTerminated(), CreateBr(block), CreateCondBr(v, t, f)
//   actionReturnVoid(first), actionReturn(first, value)
//   callAction(caller, line, first, callee, args, excBlock, excValue)
//   CreateOtherCall(caller, line, first, callee, args, excBlock, excValue)
//   callMethod(method, caller, line, first, args, excBlock, excValue)
//   die(first), print(value), log(first, type, level, value),
//   iflog(first, type, level)
//   sequenceCheckExpectedSize(seq, size, first, caller, line, excBlock, excValue)
//   sequenceLoad(seqType, seq, index, first, caller, line, excBlock, excValue)
//   castCheck(type, value, first, caller, line, excBlock, excValue)
//   eventLoad(type, object, field), eventStore(type, first, object, field, value)
//   loadLocal(native, slot), storeLocal(native, slot, value)
//   stackStore(native, cacheSlot, offset, values, types) / stackLoad(native,
//     cacheSlot, offset, count, cacheTypes): values into (count values out
//     of) the argument cache held in local cacheSlot, from offset on
//   loadGlobal(owner, first, index), storeGlobal(owner, first, value, index)
//   getInt64(v), getFloat64(v), getBool(b), getConstant(type, owner, member),
//   getContextConstant(type, owner, index, first),
//   castFromZavuvivivuValue(type, value), castToZavuvivivuValue(type, value)
// and the expression operations (each builds its instruction in both IR
// streams of a native builder; "IR" ones fold constants):
//   makeBlock(name, native) (a block in no function yet), addBlock(block),
//   CreateBoolPHI(count, name), addIncoming(phi, value, block)
//   IR integer: CreateAdd, CreateSub, CreateMul, CreateShl, CreateAShr,
//   CreateAnd, CreateOr, CreateXor (a, b); CreateNot(a), CreateNeg(a);
//   CreateICmpEQ/NE/SLT/SLE/SGT/SGE(a, b)
//   IR float: CreateFAdd, CreateFSub, CreateFMul, CreateFDiv (a, b),
//   CreateFNeg(a); CreateFCmpOEQ/UNE/OLT/OLE/OGT/OGE(a, b)
//   decimalAddition/Subtraction/Multiplication/Division(a, b),
//   decimalNegation(a), decimalEqual/NotEqual/LessThan/LessThanEqual/
//   GreaterThan/GreaterThanEqual(a, b); stringCat(first, a, b),
//   stringEqual/NotEqual/LessThan/LessThanEqual/GreaterThan/
//   GreaterThanEqual(a, b)
//   integerDivision/integerModulus(caller, line, first, a, b, excBlock, excValue)
//   referenceEqual(a, b, caller, line, first, excBlock, excValue)
//   getTmpCVArrayEntry(native, slot), CreateLoad(slot),
//   referenceCompare(a, b, caller, line, first, catchBlock, slot),
//   checkCompareException(value, caller, line, first, excBlock, excValue)
//   castOpt(type, value, first), getCurrentTime(first),
//   createClosure(first, actionType, routine, self),
//   sequenceLoad(type, seq, index value, first, caller, line, excBlock, excValue),
//   dictionaryLoad(type, dict, key, first, caller, line, excBlock, excValue),
//   sequenceStore / dictionaryStore / dictionaryStoreCheckDupKey(type, first,
//   container, key, value, caller, line, excBlock, excValue),
//   dynamicCall(caller, line, first, type, callee, args, excBlock, excValue),
//   defaultConstructor(first, type)
// and the statement operations:
//   localStorage(native, slot)               the storage of a local
//   checkEmpty(value), unpackValue(type, value), isType(type, value),
//   sequenceValidIndex(seq, index), sequenceAppend(type, first, seq, element)
//   unmatchedSwitchAny / throwValue(first, value, caller, line, exc...),
//     which end their block
//   spawn(first, spawned, args, caller, line, exc...), spawnTo(first, context, ...)
//   emitEvent / emitString(first, value, channel, caller, line, exc...)
//   route(first, value, caller, line, exc...), enqueue(value)
//   enqueueTo / enqueueToSeq / sendToStr / sendToChannel(first, event, target,
//     transient, caller, line, exc...)
// and for listeners and streams:
//   anonymousEventExpression / namedEventExpression(caller, line, first,
//     owner, index, values, excBlock, excValue), localNamedEventExpression
//     (the same with the local slot before the exception edge)
//   createStream(caller, first, owner, index, streamType, values, line,
//     excBlock, excValue)
//   createStreamQuery(caller, first, owner, index, streamTypes, inputs, line,
//     excBlock, excValue)               the network of stream query index
//   anonymousFrom / namedFrom(caller, first, owner, index, stream),
//     localNamedFrom(..., stream, slot)
//
// Thread safety: none needed; it holds no state.
#ifndef VQENGINE_COMPILER_CODEGEN_NONLLVMBUILDER_H
#define VQENGINE_COMPILER_CODEGEN_NONLLVMBUILDER_H

#include <cstdint>
#include <vector>

namespace com::veloq::zavuvivivu {
class ZavuvivivuAction;
class ZavuvivivuMember;
class ZavuvivivuMethod;
class ZavuvivivuRoutine;
class ZavuvivivuType;
class ZavuvivivuTypeDependent;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq {

struct NonLLVMValue {};
struct NonLLVMBasicBlock {};
struct NonLLVMInsertPoint {};

// The native form of every action in the byte-code-only generator.
class NonLLVMAction {
 public:
  static NonLLVMAction singleton;
};

class NonLLVMBuilder {
 public:
  using Value = NonLLVMValue;
  using BasicBlock = NonLLVMBasicBlock;
  using Action = NonLLVMAction;
  using InsertPoint = NonLLVMInsertPoint;
  using Values = std::vector<Value>;
  using ZAction = zavuvivivu::ZavuvivivuAction;
  using ZType = zavuvivivu::ZavuvivivuType;
  using ZOwner = zavuvivivu::ZavuvivivuTypeDependent;

  void setCurrentObject(ZOwner*) {}
  Action* createAction(ZAction*) { return &NonLLVMAction::singleton; }
  Action* getAction(ZAction*) { return &NonLLVMAction::singleton; }
  void start(Action*, int) {}
  Value firstArg(Action*) { return {}; }

  InsertPoint saveIP() { return {}; }
  void restoreIP(InsertPoint) {}
  BasicBlock createBlock(const char*, Action*) { return {}; }
  void SetInsertPoint(BasicBlock) {}
  BasicBlock GetInsertBlock() { return {}; }
  bool isInsertBlockTerminated() { return false; }
  void CreateBr(BasicBlock) {}
  void CreateCondBr(Value, BasicBlock, BasicBlock) {}

  void actionReturnVoid(Value) {}
  void actionReturn(Value, Value) {}
  Value callAction(ZAction*, int, Value, ZAction*, const Values&, BasicBlock, Value) { return {}; }
  Value CreateOtherCall(ZAction*, int, Value, ZAction*, const Values&, BasicBlock, Value) { return {}; }
  Value callMethod(zavuvivivu::ZavuvivivuMethod*, ZAction*, int, Value, const Values&, BasicBlock, Value) {
    return {};
  }

  void die(Value) {}
  void print(Value) {}
  void log(Value, ZOwner*, int, Value) {}
  Value iflog(Value, ZOwner*, int) { return {}; }

  void sequenceCheckExpectedSize(Value, unsigned, Value, ZAction*, int, BasicBlock, Value) {}
  Value sequenceLoad(ZType*, Value, unsigned, Value, ZAction*, int, BasicBlock, Value) { return {}; }
  Value castCheck(ZType*, Value, Value, ZAction*, int, BasicBlock, Value) { return {}; }
  Value eventLoad(ZType*, Value, unsigned) { return {}; }
  void eventStore(ZType*, Value, Value, unsigned, Value) {}
  Value loadLocal(Action*, unsigned) { return {}; }
  void storeLocal(Action*, unsigned, Value) {}
  void stackStore(Action*, unsigned, unsigned, const Values&, const std::vector<ZType*>&) {}
  Values stackLoad(Action*, unsigned, unsigned, unsigned count, const std::vector<ZType*>&) { return Values(count); }
  Value loadGlobal(ZOwner*, Value, unsigned) { return {}; }
  void storeGlobal(ZOwner*, Value, Value, unsigned) {}

  Value getInt64(int64_t) { return {}; }
  Value getFloat64(double) { return {}; }
  Value getBool(bool) { return {}; }
  Value getConstant(ZType*, ZOwner*, zavuvivivu::ZavuvivivuMember*) { return {}; }
  Value getContextConstant(ZType*, ZOwner*, unsigned, Value) { return {}; }
  Value castFromZavuvivivuValue(ZType*, Value) { return {}; }
  Value castToZavuvivivuValue(ZType*, Value) { return {}; }

  // --- expressions ---
  BasicBlock makeBlock(const char*, Action*) { return {}; }
  void addBlock(BasicBlock) {}
  Value CreateBoolPHI(unsigned, const char*) { return {}; }
  void addIncoming(Value, Value, BasicBlock) {}

  Value CreateAdd(Value, Value) { return {}; }
  Value CreateSub(Value, Value) { return {}; }
  Value CreateMul(Value, Value) { return {}; }
  Value CreateShl(Value, Value) { return {}; }
  Value CreateAShr(Value, Value) { return {}; }
  Value CreateAnd(Value, Value) { return {}; }
  Value CreateOr(Value, Value) { return {}; }
  Value CreateXor(Value, Value) { return {}; }
  Value CreateNot(Value) { return {}; }
  Value CreateNeg(Value) { return {}; }
  Value CreateICmpEQ(Value, Value) { return {}; }
  Value CreateICmpNE(Value, Value) { return {}; }
  Value CreateICmpSLT(Value, Value) { return {}; }
  Value CreateICmpSLE(Value, Value) { return {}; }
  Value CreateICmpSGT(Value, Value) { return {}; }
  Value CreateICmpSGE(Value, Value) { return {}; }

  Value CreateFAdd(Value, Value) { return {}; }
  Value CreateFSub(Value, Value) { return {}; }
  Value CreateFMul(Value, Value) { return {}; }
  Value CreateFDiv(Value, Value) { return {}; }
  Value CreateFNeg(Value) { return {}; }
  Value CreateFCmpOEQ(Value, Value) { return {}; }
  Value CreateFCmpUNE(Value, Value) { return {}; }
  Value CreateFCmpOLT(Value, Value) { return {}; }
  Value CreateFCmpOLE(Value, Value) { return {}; }
  Value CreateFCmpOGT(Value, Value) { return {}; }
  Value CreateFCmpOGE(Value, Value) { return {}; }

  Value decimalAddition(Value, Value) { return {}; }
  Value decimalSubtraction(Value, Value) { return {}; }
  Value decimalMultiplication(Value, Value) { return {}; }
  Value decimalDivision(Value, Value) { return {}; }
  Value decimalNegation(Value) { return {}; }
  Value decimalEqual(Value, Value) { return {}; }
  Value decimalNotEqual(Value, Value) { return {}; }
  Value decimalLessThan(Value, Value) { return {}; }
  Value decimalLessThanEqual(Value, Value) { return {}; }
  Value decimalGreaterThan(Value, Value) { return {}; }
  Value decimalGreaterThanEqual(Value, Value) { return {}; }

  Value stringCat(Value, Value, Value) { return {}; }
  Value stringEqual(Value, Value) { return {}; }
  Value stringNotEqual(Value, Value) { return {}; }
  Value stringLessThan(Value, Value) { return {}; }
  Value stringLessThanEqual(Value, Value) { return {}; }
  Value stringGreaterThan(Value, Value) { return {}; }
  Value stringGreaterThanEqual(Value, Value) { return {}; }

  Value integerDivision(ZAction*, int, Value, Value, Value, BasicBlock, Value) { return {}; }
  Value integerModulus(ZAction*, int, Value, Value, Value, BasicBlock, Value) { return {}; }
  Value referenceEqual(Value, Value, ZAction*, int, Value, BasicBlock, Value) { return {}; }
  Value getTmpCVArrayEntry(Action*, unsigned) { return {}; }
  Value CreateLoad(Value) { return {}; }
  Value referenceCompare(Value, Value, ZAction*, int, Value, BasicBlock, Value) { return {}; }
  void checkCompareException(Value, ZAction*, int, Value, BasicBlock, Value) {}

  Value castOpt(ZType*, Value, Value) { return {}; }
  Value getCurrentTime(Value) { return {}; }
  Value createClosure(Value, ZType*, zavuvivivu::ZavuvivivuRoutine*, Value) { return {}; }
  Value sequenceLoad(ZType*, Value, Value, Value, ZAction*, int, BasicBlock, Value) { return {}; }
  Value dictionaryLoad(ZType*, Value, Value, Value, ZAction*, int, BasicBlock, Value) { return {}; }
  void sequenceStore(ZType*, Value, Value, Value, Value, ZAction*, int, BasicBlock, Value) {}
  void dictionaryStore(ZType*, Value, Value, Value, Value, ZAction*, int, BasicBlock, Value) {}
  void dictionaryStoreCheckDupKey(ZType*, Value, Value, Value, Value, ZAction*, int, BasicBlock, Value) {}
  Value dynamicCall(ZAction*, int, Value, ZType*, Value, const Values&, BasicBlock, Value) { return {}; }
  Value defaultConstructor(Value, ZType*) { return {}; }

  // --- statements ---
  Value localStorage(Action*, unsigned) { return {}; }
  Value checkEmpty(Value) { return {}; }
  Value unpackValue(ZType*, Value) { return {}; }
  Value isType(ZType*, Value) { return {}; }
  Value sequenceValidIndex(Value, Value) { return {}; }
  void sequenceAppend(ZType*, Value, Value, Value) {}
  void unmatchedSwitchAny(Value, Value, ZAction*, int, BasicBlock, Value) {}
  void throwValue(Value, Value, ZAction*, int, BasicBlock, Value) {}
  void spawn(Value, ZAction*, const Values&, ZAction*, int, BasicBlock, Value) {}
  void spawnTo(Value, Value, ZAction*, const Values&, ZAction*, int, BasicBlock, Value) {}
  void emitEvent(Value, Value, Value, ZAction*, int, BasicBlock, Value) {}
  void emitString(Value, Value, Value, ZAction*, int, BasicBlock, Value) {}
  void route(Value, Value, ZAction*, int, BasicBlock, Value) {}
  void enqueue(Value) {}
  void enqueueTo(Value, Value, Value, bool, ZAction*, int, BasicBlock, Value) {}
  void enqueueToSeq(Value, Value, Value, bool, ZAction*, int, BasicBlock, Value) {}
  void sendToStr(Value, Value, Value, bool, ZAction*, int, BasicBlock, Value) {}
  void sendToChannel(Value, Value, Value, bool, ZAction*, int, BasicBlock, Value) {}

  // --- listeners and streams ---
  void anonymousEventExpression(ZAction*, int, Value, ZOwner*, unsigned, const Values&, BasicBlock, Value) {}
  Value namedEventExpression(ZAction*, int, Value, ZOwner*, unsigned, const Values&, BasicBlock, Value) { return {}; }
  Value localNamedEventExpression(ZAction*, int, Value, ZOwner*, unsigned, const Values&, unsigned, BasicBlock,
                                  Value) {
    return {};
  }
  Value createStream(ZAction*, Value, ZOwner*, unsigned, ZType*, const Values&, int, BasicBlock, Value) { return {}; }
  Value createStreamQuery(ZAction*, Value, ZOwner*, unsigned, const std::vector<ZType*>&, const Values&, int,
                          BasicBlock, Value) {
    return {};
  }
  void anonymousFrom(ZAction*, Value, ZOwner*, unsigned, Value) {}
  Value namedFrom(ZAction*, Value, ZOwner*, unsigned, Value) { return {}; }
  Value localNamedFrom(ZAction*, Value, ZOwner*, unsigned, Value, unsigned) { return {}; }
};

}  // namespace com::veloq

#endif
