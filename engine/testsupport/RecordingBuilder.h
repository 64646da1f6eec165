// testsupport::RecordingBuilder: a native-code builder for the code
// generator that builds nothing and records every operation, so that tests
// see what native code the generator asks for: one line per call,
// "<block>: <operation>(<arguments>)", values as %<n>, blocks as
// <action>.<name>, the exception edge as "exc=none" or
// "exc=<block>/<value>". Builders write to one process-wide record in call
// order (RecordingBuilder::record()).
//
// The expression operations record as "%<n> = <operation>(<arguments>)";
// a builder's end records "~builder".
//
// Tests of the generator's helper templates instantiate them over it and
// call them directly; whole compilations build real native code instead
// (CompiledRuntime.h).
//
// Thread safety: the record is guarded by a mutex; a builder is used by the
// one thread that compiles.
#ifndef VQENGINE_TESTSUPPORT_RECORDINGBUILDER_H
#define VQENGINE_TESTSUPPORT_RECORDINGBUILDER_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {
// Forward declarations suffice because the builder's interface uses these types only through
// pointers. Code that needs the members of one must include its real header itself.
class ZavuvivivuAction;
class ZavuvivivuMember;
class ZavuvivivuMethod;
class ZavuvivivuRoutine;
class ZavuvivivuType;
class ZavuvivivuTypeDependent;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

// Handles: 0 is none.
struct RecordingValue {
  // A default-made handle is therefore "none", so a caller can pass an empty pair of braces where
  // it has no value or block to give.
  int id = 0;
};
// It has the same layout as RecordingValue but is a type of its own, so a block passed where a
// value is expected does not compile, and the two name() overloads can be told apart.
struct RecordingBlock {
  int id = 0;
};
// The saved position is a block number alone. Restoring it can select that block again, but no
// place between two of its operations can be expressed.
struct RecordingInsertPoint {
  int block = 0;
};

// The native function of one action: its name and first argument.
struct RecordingAction {
  std::string name;
  RecordingValue first;
};

// There is no base class here: a helper template finds the nested types and operations by name
// when it is instantiated. Renaming an alias or changing the order of parameters therefore breaks
// the instantiation at compile time, while two parameters of the same type can be swapped without
// any error.
class RecordingBuilder {
 public:
  using Value = RecordingValue;
  using BasicBlock = RecordingBlock;
  using Action = RecordingAction;
  using InsertPoint = RecordingInsertPoint;
  using Values = std::vector<Value>;
  using ZAction = ZavuvivivuAction;
  using ZType = ZavuvivivuType;
  using ZOwner = ZavuvivivuTypeDependent;

  // Value and block numbers are members and start afresh with each builder, whereas the record is
  // shared. Two builders can thus both produce a %1, and a test that uses several has to tell them
  // apart by the order of the lines.
  RecordingBuilder();
  ~RecordingBuilder();
  // A copy would repeat the numbering of its source and add a second end line to the record, so a
  // builder has to be passed by reference or pointer.
  RecordingBuilder(const RecordingBuilder&) = delete;
  RecordingBuilder& operator=(const RecordingBuilder&) = delete;

  // Every line recorded since the last clear, in order.
  static std::vector<std::string> record();
  // Both record functions are static so that a test can still read the lines after the builder has
  // gone, which is the only time its end line can be seen. Lines stay until they are cleared, so a
  // test that compares the whole record should clear it first.
  static void clearRecord();

  void setCurrentObject(ZOwner* type);
  // The Action objects belong to the builder's actions_ map. Callers must not delete the pointer
  // or use it after the builder's end.
  Action* createAction(ZAction* action);
  Action* getAction(ZAction* action);
  void start(Action* native, int line);
  Value firstArg(Action* native);

  // Pairs with restoreIP: a helper that has to emit into another block saves the point first and
  // restores it afterwards, or its caller's next operations land in the wrong block.
  InsertPoint saveIP();
  void restoreIP(InsertPoint ip);
  BasicBlock createBlock(const char* name, Action* native);
  void SetInsertPoint(BasicBlock block);
  BasicBlock GetInsertBlock();
  // As in LLVM, a block may end in just one terminator. A helper asks this before it adds a
  // closing branch, for example after a body that may already have returned.
  bool isInsertBlockTerminated();
  void CreateBr(BasicBlock block);
  void CreateCondBr(Value condition, BasicBlock ifTrue, BasicBlock ifFalse);

  void actionReturnVoid(Value first);
  void actionReturn(Value first, Value value);
  // The caller and line say where the call stands in the source; excBlock and excValue together
  // form its exception edge. The value first travels apart from args, so a test must not expect it
  // to be counted among them.
  Value callAction(ZAction* caller, int line, Value first, ZAction* callee, const Values& args, BasicBlock excBlock,
                   Value excValue);
  Value CreateOtherCall(ZAction* caller, int line, Value first, ZAction* callee, const Values& args,
                        BasicBlock excBlock, Value excValue);
  Value callMethod(ZavuvivivuMethod* method, ZAction* caller, int line, Value first, const Values& args,
                   BasicBlock excBlock, Value excValue);

  void die(Value first);
  void print(Value value);
  void log(Value first, ZOwner* type, int level, Value value);
  Value iflog(Value first, ZOwner* type, int level);

  void sequenceCheckExpectedSize(Value sequence, unsigned size, Value first, ZAction* caller, int line,
                                 BasicBlock excBlock, Value excValue);
  // The type of the index picks the overload: a number known to the generator comes here, a
  // computed Value goes to the sequenceLoad further down. RecordingValue has no conversion from
  // int, so a plain number cannot reach the other one by accident.
  Value sequenceLoad(ZType* type, Value sequence, unsigned index, Value first, ZAction* caller, int line,
                     BasicBlock excBlock, Value excValue);
  Value castCheck(ZType* type, Value value, Value first, ZAction* caller, int line, BasicBlock excBlock,
                  Value excValue);
  Value eventLoad(ZType* type, Value object, unsigned field);
  void eventStore(ZType* type, Value first, Value object, unsigned field, Value value);
  Value loadLocal(Action* native, unsigned slot);
  void storeLocal(Action* native, unsigned slot, Value value);
  // "stackStore(<action>, cache <slot>, at <offset>, [values], [types])";
  // stackLoad records one "%n = stackLoad(<action>, cache <slot>, at
  // <position>, <type>)" per value.
  void stackStore(Action* native, unsigned cacheSlot, unsigned offset, const Values& values,
                  const std::vector<ZType*>& types);
  // The three numbers are all unsigned, so a swapped slot, offset or count compiles and shows up
  // just in the recorded text. With a count of 3 the record gains three lines, one for each value
  // returned.
  Values stackLoad(Action* native, unsigned cacheSlot, unsigned offset, unsigned count,
                   const std::vector<ZType*>& cacheTypes);
  Value loadGlobal(ZOwner* owner, Value first, unsigned index);
  void storeGlobal(ZOwner* owner, Value first, Value value, unsigned index);

  Value getInt64(int64_t v);
  Value getFloat64(double v);
  Value getBool(bool b);
  Value getConstant(ZType* type, ZOwner* owner, ZavuvivivuMember* member);
  Value getContextConstant(ZType* type, ZOwner* owner, unsigned index, Value first);
  Value castFromZavuvivivuValue(ZType* type, Value value);
  Value castToZavuvivivuValue(ZType* type, Value value);

  // --- expressions ---
  BasicBlock makeBlock(const char* name, Action* native);
  void addBlock(BasicBlock block);
  // A phi joins the values that reach one block from several others. For a short-circuit "and" two
  // blocks lead to the join, so count is 2 and addIncoming is called twice, each time pairing a
  // value with the block it comes from.
  Value CreateBoolPHI(unsigned count, const char* name);
  void addIncoming(Value phi, Value value, BasicBlock block);

// The macro argument is both the method's name and, through #op, the recorded text, so the two
// cannot drift apart. CreateAdd, for instance, becomes a method that returns binary("CreateAdd",
// a, b). Both macros are undefined after the list to keep them out of files that include this
// header.
#define VQ_RECORDING_BINARY(op) Value op(Value a, Value b) { return binary(#op, a, b); }
#define VQ_RECORDING_UNARY(op) Value op(Value a) { return unary(#op, a); }
  // The integer comparisons are the signed ones. As in LLVM, the float comparisons are ordered,
  // hence false when an operand is NaN, except CreateFCmpUNE, which is then true; this keeps "not
  // equal" the exact opposite of CreateFCmpOEQ.
  VQ_RECORDING_BINARY(CreateAdd)
  VQ_RECORDING_BINARY(CreateSub)
  VQ_RECORDING_BINARY(CreateMul)
  VQ_RECORDING_BINARY(CreateShl)
  VQ_RECORDING_BINARY(CreateAShr)
  VQ_RECORDING_BINARY(CreateAnd)
  VQ_RECORDING_BINARY(CreateOr)
  VQ_RECORDING_BINARY(CreateXor)
  VQ_RECORDING_UNARY(CreateNot)
  VQ_RECORDING_UNARY(CreateNeg)
  VQ_RECORDING_BINARY(CreateICmpEQ)
  VQ_RECORDING_BINARY(CreateICmpNE)
  VQ_RECORDING_BINARY(CreateICmpSLT)
  VQ_RECORDING_BINARY(CreateICmpSLE)
  VQ_RECORDING_BINARY(CreateICmpSGT)
  VQ_RECORDING_BINARY(CreateICmpSGE)
  VQ_RECORDING_BINARY(CreateFAdd)
  VQ_RECORDING_BINARY(CreateFSub)
  VQ_RECORDING_BINARY(CreateFMul)
  VQ_RECORDING_BINARY(CreateFDiv)
  VQ_RECORDING_UNARY(CreateFNeg)
  VQ_RECORDING_BINARY(CreateFCmpOEQ)
  VQ_RECORDING_BINARY(CreateFCmpUNE)
  VQ_RECORDING_BINARY(CreateFCmpOLT)
  VQ_RECORDING_BINARY(CreateFCmpOLE)
  VQ_RECORDING_BINARY(CreateFCmpOGT)
  VQ_RECORDING_BINARY(CreateFCmpOGE)
  VQ_RECORDING_BINARY(decimalAddition)
  VQ_RECORDING_BINARY(decimalSubtraction)
  VQ_RECORDING_BINARY(decimalMultiplication)
  VQ_RECORDING_BINARY(decimalDivision)
  VQ_RECORDING_UNARY(decimalNegation)
  VQ_RECORDING_BINARY(decimalEqual)
  VQ_RECORDING_BINARY(decimalNotEqual)
  VQ_RECORDING_BINARY(decimalLessThan)
  VQ_RECORDING_BINARY(decimalLessThanEqual)
  VQ_RECORDING_BINARY(decimalGreaterThan)
  VQ_RECORDING_BINARY(decimalGreaterThanEqual)
  VQ_RECORDING_BINARY(stringEqual)
  VQ_RECORDING_BINARY(stringNotEqual)
  VQ_RECORDING_BINARY(stringLessThan)
  VQ_RECORDING_BINARY(stringLessThanEqual)
  VQ_RECORDING_BINARY(stringGreaterThan)
  VQ_RECORDING_BINARY(stringGreaterThanEqual)
#undef VQ_RECORDING_BINARY
#undef VQ_RECORDING_UNARY
  Value stringCat(Value first, Value a, Value b);

  // Integer division and modulus stay out of the macro list because they carry a caller, a line
  // and an exception edge, which binary() has no parameters for. CreateFDiv and decimalDivision
  // above have no such edge.
  Value integerDivision(ZAction* caller, int line, Value first, Value a, Value b, BasicBlock excBlock, Value excValue);
  Value integerModulus(ZAction* caller, int line, Value first, Value a, Value b, BasicBlock excBlock, Value excValue);
  Value referenceEqual(Value a, Value b, ZAction* caller, int line, Value first, BasicBlock excBlock, Value excValue);
  Value getTmpCVArrayEntry(Action* native, unsigned slot);
  Value CreateLoad(Value slot);
  // The last argument is a slot where the neighbouring operations take an exception value, and
  // both are of type Value, so the compiler does not notice a mix-up.
  Value referenceCompare(Value a, Value b, ZAction* caller, int line, Value first, BasicBlock catchBlock, Value slot);
  void checkCompareException(Value value, ZAction* caller, int line, Value first, BasicBlock excBlock, Value excValue);

  Value castOpt(ZType* type, Value value, Value first);
  Value getCurrentTime(Value first);
  Value createClosure(Value first, ZType* actionType, ZavuvivivuRoutine* routine, Value self);
  Value sequenceLoad(ZType* type, Value sequence, Value index, Value first, ZAction* caller, int line,
                     BasicBlock excBlock, Value excValue);
  Value dictionaryLoad(ZType* type, Value dictionary, Value key, Value first, ZAction* caller, int line,
                       BasicBlock excBlock, Value excValue);
  // In the store operations first comes before the container, and the key before the stored value.
  // All four are of type Value, so a wrong order compiles and is visible only in the record.
  void sequenceStore(ZType* type, Value first, Value sequence, Value key, Value value, ZAction* caller, int line,
                     BasicBlock excBlock, Value excValue);
  void dictionaryStore(ZType* type, Value first, Value dictionary, Value key, Value value, ZAction* caller, int line,
                       BasicBlock excBlock, Value excValue);
  void dictionaryStoreCheckDupKey(ZType* type, Value first, Value dictionary, Value key, Value value, ZAction* caller,
                                  int line, BasicBlock excBlock, Value excValue);
  Value dynamicCall(ZAction* caller, int line, Value first, ZType* type, Value callee, const Values& args,
                    BasicBlock excBlock, Value excValue);
  Value defaultConstructor(Value first, ZType* type);

  // --- statements ---
  Value localStorage(Action* native, unsigned slot);
  Value checkEmpty(Value value);
  Value unpackValue(ZType* type, Value value);
  Value isType(ZType* type, Value value);
  void unmatchedSwitchAny(Value first, Value value, ZAction* caller, int line, BasicBlock excBlock, Value excValue);
  void throwValue(Value first, Value value, ZAction* caller, int line, BasicBlock excBlock, Value excValue);
  Value sequenceValidIndex(Value sequence, Value index);
  // The spawned action stands before the caller here, the reverse of callAction, and both are
  // ZAction pointers. Swapping them compiles.
  void spawn(Value first, ZAction* spawned, const Values& args, ZAction* caller, int line, BasicBlock excBlock,
             Value excValue);
  void spawnTo(Value first, Value context, ZAction* spawned, const Values& args, ZAction* caller, int line,
               BasicBlock excBlock, Value excValue);
  void emitEvent(Value first, Value value, Value channel, ZAction* caller, int line, BasicBlock excBlock,
                 Value excValue);
  void emitString(Value first, Value value, Value channel, ZAction* caller, int line, BasicBlock excBlock,
                  Value excValue);
  void route(Value first, Value value, ZAction* caller, int line, BasicBlock excBlock, Value excValue);
  // Unlike the sends with a target below, this takes no caller, line or exception edge.
  void enqueue(Value value);
  // This and the next three sends differ in the kind of target they are meant for. The target is a
  // plain Value in each, so the operation name is what shows a test which kind the generator
  // chose.
  void enqueueTo(Value first, Value event, Value target, bool transient, ZAction* caller, int line,
                 BasicBlock excBlock, Value excValue) {
    send("enqueueTo", first, event, target, transient, caller, line, excBlock, excValue);
  }
  void enqueueToSeq(Value first, Value event, Value target, bool transient, ZAction* caller, int line,
                    BasicBlock excBlock, Value excValue) {
    send("enqueueToSeq", first, event, target, transient, caller, line, excBlock, excValue);
  }
  void sendToStr(Value first, Value event, Value target, bool transient, ZAction* caller, int line,
                 BasicBlock excBlock, Value excValue) {
    send("sendToStr", first, event, target, transient, caller, line, excBlock, excValue);
  }
  void sendToChannel(Value first, Value event, Value target, bool transient, ZAction* caller, int line,
                     BasicBlock excBlock, Value excValue) {
    send("sendToChannel", first, event, target, transient, caller, line, excBlock, excValue);
  }
  void sequenceAppend(ZType* type, Value first, Value sequence, Value element);

  // --- listeners and streams ---
  void anonymousEventExpression(ZAction* caller, int line, Value first, ZOwner* owner, unsigned index,
                                const Values& values, BasicBlock excBlock, Value excValue);
  // Returns a Value for the listener, which the anonymous form does not; the local form below also
  // takes the slot number of a local.
  Value namedEventExpression(ZAction* caller, int line, Value first, ZOwner* owner, unsigned index,
                             const Values& values, BasicBlock excBlock, Value excValue);
  Value localNamedEventExpression(ZAction* caller, int line, Value first, ZOwner* owner, unsigned index,
                                  const Values& values, unsigned slot, BasicBlock excBlock, Value excValue);
  // The line follows the values here instead of standing next to the caller, as it does in the
  // event expressions above.
  Value createStream(ZAction* caller, Value first, ZOwner* owner, unsigned index, ZType* streamType,
                     const Values& values, int line, BasicBlock excBlock, Value excValue);
  Value createStreamQuery(ZAction* caller, Value first, ZOwner* owner, unsigned index,
                          const std::vector<ZType*>& streamTypes, const Values& inputs, int line, BasicBlock excBlock,
                          Value excValue);
  void anonymousFrom(ZAction* caller, Value first, ZOwner* owner, unsigned index, Value stream);
  Value namedFrom(ZAction* caller, Value first, ZOwner* owner, unsigned index, Value stream);
  Value localNamedFrom(ZAction* caller, Value first, ZOwner* owner, unsigned index, Value stream, unsigned slot);

 private:
  // Common path of the four sends with a target. Each passes its own name as operation, and tests
  // compare that text, so a renamed method needs its literal changed as well.
  void send(const char* operation, Value first, Value event, Value target, bool transient, ZAction* caller, int line,
            BasicBlock excBlock, Value excValue);
  // The caller, line and exception edge of a statement's run-time call.
  std::string raised(ZAction* caller, int line, BasicBlock excBlock, Value excValue) const;
  // Takes the text to the right of the equals sign and returns the value named on the left, so an
  // operation with a result can be written as a single return.
  Value made(const std::string& what);
  void emit(const std::string& line);
  std::string name(Value v) const;
  std::string name(BasicBlock b) const;
  std::string edge(BasicBlock excBlock, Value excValue) const;
  std::string list(const Values& values) const;
  void terminate();
  Value binary(const char* op, Value a, Value b);
  Value unary(const char* op, Value a);
  std::string at(ZAction* caller, int line, Value first) const;
  // Const, and returns text: it adds nothing to the record itself, so its caller still has to emit
  // the line.
  std::string store(const char* op, ZType* type, Value first, Value container, Value key, Value value,
                    ZAction* caller, int line, BasicBlock excBlock, Value excValue) const;

  // Keyed by the action's address, so two actions with equal names keep separate entries. Holding
  // each Action through a unique_ptr keeps handed-out pointers valid while others are added.
  std::map<ZAction*, std::unique_ptr<Action>> actions_;
  // Entry 0 is filled in advance so that a block's id can serve directly as its index while 0 goes
  // on meaning "none". The first name appended gets index 1, the second index 2.
  std::vector<std::string> blockNames_{""};
  // Runs parallel to blockNames_ and starts with the same spare entry. A new block must add to
  // both, or the indexes no longer match.
  std::vector<bool> terminated_{false};
  // Starts at the reserved number 0, so it has to be advanced before it is used for a new value;
  // the first one is then %1.
  int values_ = 0;
  // Id of the block that operations go to, an index into the two vectors above; 0 while none is
  // selected.
  int current_ = 0;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
