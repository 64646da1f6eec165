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
//   loadGlobal(owner, first, index), storeGlobal(owner, first, value, index)
//   getInt64(v), getFloat64(v), getBool(b), getConstant(type, owner, member),
//   castFromZavuvivivuValue(type, value)
// and for listeners and streams:
//   castToZavuvivivuValue(type, value)      a value as an engine value slot
//   anonymousEventExpression / namedEventExpression(caller, line, first,
//     owner, index, values, excBlock, excValue), localNamedEventExpression
//     (the same with the local slot before the exception edge)
//   createStream(caller, first, owner, index, streamType, values, line,
//     excBlock, excValue)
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
  Value loadGlobal(ZOwner*, Value, unsigned) { return {}; }
  void storeGlobal(ZOwner*, Value, Value, unsigned) {}

  Value getInt64(int64_t) { return {}; }
  Value getFloat64(double) { return {}; }
  Value getBool(bool) { return {}; }
  Value getConstant(ZType*, ZOwner*, zavuvivivu::ZavuvivivuMember*) { return {}; }
  Value castFromZavuvivivuValue(ZType*, Value) { return {}; }

  Value castToZavuvivivuValue(ZType*, Value) { return {}; }
  void anonymousEventExpression(ZAction*, int, Value, ZOwner*, unsigned, const Values&, BasicBlock, Value) {}
  Value namedEventExpression(ZAction*, int, Value, ZOwner*, unsigned, const Values&, BasicBlock, Value) { return {}; }
  Value localNamedEventExpression(ZAction*, int, Value, ZOwner*, unsigned, const Values&, unsigned, BasicBlock,
                                  Value) {
    return {};
  }
  Value createStream(ZAction*, Value, ZOwner*, unsigned, ZType*, const Values&, int, BasicBlock, Value) { return {}; }
  void anonymousFrom(ZAction*, Value, ZOwner*, unsigned, Value) {}
  Value namedFrom(ZAction*, Value, ZOwner*, unsigned, Value) { return {}; }
  Value localNamedFrom(ZAction*, Value, ZOwner*, unsigned, Value, unsigned) { return {}; }
};

}  // namespace com::veloq

#endif
