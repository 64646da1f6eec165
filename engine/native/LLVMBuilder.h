// LLVMBuilder: the builder through which the code generator turns ROZ actions
// into LLVM IR when native code is enabled. Every action is built twice, in
// a normal and a profiling stream (LLVMSplit.h): each operation makes the
// same construction in both streams, in the same order and with the same
// names, and returns a pair. Questions about what was built (is the block
// terminated, what type has a value) are answered from the normal stream.
//
// This header stays free of LLVM's own headers; the per-stream IR builders
// are in BaseChildBuilder.h for the files that emit IR themselves.
//
// Thread safety: a builder, its modules and the process's LLVM context are
// used by one thread at a time. initialise runs once, on the thread that
// initialises the engine, before any module is built.
#ifndef VQENGINE_NATIVE_LLVMBUILDER_H
#define VQENGINE_NATIVE_LLVMBUILDER_H

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "native/LLVMBasicBlock.h"
#include "native/LLVMFunction.h"
#include "native/LLVMGlobalVariable.h"
#include "native/LLVMPHINode.h"
#include "native/LLVMSplit.h"
#include "native/LLVMValue.h"

namespace llvm {
class BasicBlock;
class FunctionType;
class Instruction;
class Type;
}  // namespace llvm

namespace com::veloq::zavuvivivu {
class Monitor;
struct NativeRuntimeConfig;
class ZavuvivivuAction;
class ZavuvivivuMember;
class ZavuvivivuMethod;
class ZavuvivivuRoutine;
class ZavuvivivuType;
class ZavuvivivuTypeDependent;
union ZavuvivivuValue;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq {

class BaseChildBuilder;
class LLVMAction;
class LLVMExternal;
class LLVMModule;

class LLVMBuilder {
 public:
  // Where emission stands in each stream: the block and the position in it.
  struct InsertPoint {
    LLVMSplit<llvm::BasicBlock*> block;
    // The instruction emission goes in front of; null at the block's end.
    LLVMSplit<llvm::Instruction*> before;
  };

  // The handle types the code generator is compiled against (see
  // compiler/codegen/NonLLVMBuilder.h for the operations every builder has).
  using Value = LLVMValue;
  using BasicBlock = LLVMBasicBlock;
  using Action = LLVMAction;
  using Values = std::vector<LLVMValue>;
  using ZAction = zavuvivivu::ZavuvivivuAction;
  using ZType = zavuvivivu::ZavuvivivuType;
  using ZOwner = zavuvivivu::ZavuvivivuTypeDependent;

  // Prepares the process for native code when the configuration selects the
  // compiled runtime; returns at once otherwise and touches no LLVM state.
  // Throws std::runtime_error when no target machine can be made.
  static void initialise(const zavuvivivu::NativeRuntimeConfig& config);
  // Whether initialise prepared native code.
  static bool initialised();

  LLVMBuilder();
  ~LLVMBuilder();
  LLVMBuilder(const LLVMBuilder&) = delete;
  LLVMBuilder& operator=(const LLVMBuilder&) = delete;

  // The IR builder of one stream.
  BaseChildBuilder& stream(unsigned index) { return *streams_[index]; }

  // --- the object being compiled ---
  // Starts the module of object (owned by the object from then on), or a
  // temporary module (owned by the builder) when object is null; declares
  // every run-time helper and maths routine into it and makes its check
  // function.
  void setCurrentObject(zavuvivivu::ZavuvivivuTypeDependent* object);
  LLVMModule* getCurrentModule() const { return currentModule_; }
  // The declaration pair of a helper in the current module (an empty pair,
  // recorded, when it has none).
  LLVMFunction& helperDeclaration(const LLVMExternal* external) { return helpers_[external]; }

  // --- types and slot conversions ---
  // The native IR type of an ROZ type; void_t without a type.
  static llvm::Type* getLLVMType(zavuvivivu::ZavuvivivuType* type);
  LLVMValue castToZavuvivivuValue(zavuvivivu::ZavuvivivuType* type, const LLVMValue& value);
  LLVMValue castFromZavuvivivuValue(zavuvivivu::ZavuvivivuType* type, const LLVMValue& value);

  // --- insertion ---
  void SetInsertPoint(const LLVMBasicBlock& block);
  LLVMBasicBlock GetInsertBlock() const;
  bool isInsertBlockTerminated() const;
  InsertPoint saveIP() const;
  // A stream whose saved block is null gets no insertion point.
  void restoreIP(const InsertPoint& point);

  // --- instructions, each in both streams ---
  LLVMValue CreateAdd(const LLVMValue& a, const LLVMValue& b, const std::string& name = "");
  LLVMValue CreateSub(const LLVMValue& a, const LLVMValue& b, const std::string& name = "");
  void CreateCondBr(const LLVMValue& condition, const LLVMBasicBlock& thenBlock, const LLVMBasicBlock& elseBlock);
  void CreateBr(const LLVMBasicBlock& block);
  void CreateRet(const LLVMValue& value);
  void CreateRetVoid();
  void CreateUnreachable();
  LLVMValue CreateAlloca(llvm::Type* type, const std::string& name = "");
  LLVMValue CreateLoad(llvm::Type* type, const LLVMValue& address, const std::string& name = "");
  void CreateStore(const LLVMValue& value, const LLVMValue& address);
  // The address offset bytes into base (an engine field read in place).
  LLVMValue CreateFieldAddress(const LLVMValue& base, std::size_t offset, const std::string& name = "");
  LLVMPHINode CreateBoolPHI(unsigned incoming, const std::string& name = "");
  // callee: a pair of values of function type (a function or a pointer).
  LLVMValue CreateCall(const LLVMValue& callee, const std::vector<LLVMValue>& arguments,
                       const std::string& name = "");
  LLVMValue CreateCall(const LLVMFunction& callee, const std::vector<LLVMValue>& arguments,
                       const std::string& name = "");
  LLVMValue CreateInvoke(const LLVMFunction& callee, const LLVMBasicBlock& normalBlock,
                         const LLVMBasicBlock& unwindBlock, const std::vector<LLVMValue>& arguments,
                         const std::string& name = "");
  LLVMValue CreateLandingPad(llvm::Type* type, unsigned clauses, const std::string& name = "");
  void CreateResume(const LLVMValue& value);

  // --- constants ---
  static LLVMValue getInt32(unsigned value);
  static LLVMValue getInt1(bool value);
  static LLVMValue getInt64(long value);
  static LLVMValue getFloat64(double value);
  LLVMValue getConstant(zavuvivivu::ZavuvivivuValue value, zavuvivivu::ZavuvivivuTypeDependent* owner,
                        zavuvivivu::ZavuvivivuMember* member);
  LLVMValue getContextConstant(zavuvivivu::ZavuvivivuType* type, zavuvivivu::ZavuvivivuTypeDependent* owner,
                               unsigned index, const LLVMValue& instance);

  // --- engine addresses: the loaded value of an engine address symbol ---
  LLVMValue createPointer(llvm::Type* type, zavuvivivu::ZavuvivivuTypeDependent* object);
  LLVMValue createPointer(llvm::Type* type, zavuvivivu::ZavuvivivuRoutine* routine);
  LLVMValue createPointer(llvm::Type* type, const void* address, const char* name);

  // --- monitor globals and object fields ---
  LLVMValue getEventMemberRef(const LLVMValue& object, unsigned index);
  LLVMValue getGlobalRef(zavuvivivu::Monitor* monitor, const LLVMValue& instance, unsigned index);
  LLVMValue loadGlobal(zavuvivivu::Monitor* monitor, const LLVMValue& instance, unsigned index);
  void storeGlobal(zavuvivivu::Monitor* monitor, const LLVMValue& instance, const LLVMValue& value,
                   unsigned index);

  // --- liveness ---
  // The stop test: ends in stoppedImpl when the instance's monitor is being
  // stopped; emission continues in "good".
  void checkDead(const LLVMValue& instance);
  // The reschedule test: asks needsRescheduleImpl once per (mask + 1)
  // passes; emission continues in "return".
  void needsReschedule(const LLVMValue& instance);
  // The module's check function ".checkFunction." + objectName, called from
  // loops by the loop checks pass.
  LLVMFunction createCheckFunction(const std::string& objectName);

  // --- calls that can raise ROZ exceptions ---
  // An invoke of callee whose landing pad records the action and line into
  // the native stack trace and, with catchBlock, catches there (storing the
  // exception into exceptionSlot when given); otherwise passes it on.
  LLVMValue wrapInvoke(zavuvivivu::ZavuvivivuAction* current, int line, const LLVMValue& instance,
                       const LLVMFunction& callee, const std::vector<LLVMValue>& arguments,
                       const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  // A call of an action of the object being compiled (the instance goes in
  // front of the arguments).
  LLVMValue callAction(zavuvivivu::ZavuvivivuAction* current, int line, const LLVMValue& instance,
                       zavuvivivu::ZavuvivivuAction* callee, const std::vector<LLVMValue>& arguments,
                       const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  // A call of an action of another object (the arguments already start with
  // the instance).
  LLVMValue CreateOtherCall(zavuvivivu::ZavuvivivuAction* current, int line, const LLVMValue& instance,
                            zavuvivivu::ZavuvivivuAction* callee, const std::vector<LLVMValue>& arguments,
                            const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);

  // --- the temporaries array of an action (argument lists of helpers) ---
  LLVMValue createTmpCVArray();
  // Grows the action's array to at least count slots; returns it.
  LLVMValue getTmpCVArray(zavuvivivu::ZavuvivivuAction* action, unsigned count);
  // Grows the array to n + 1 slots; its start as an address of a reference.
  LLVMValue getTmpCVArrayEntry(zavuvivivu::ZavuvivivuAction* action, unsigned n);
  // The arguments and a slot-form copy of the action's locals, for listeners
  // and streams: (start of the array, start of the locals copy).
  std::pair<LLVMValue, LLVMValue> createEEArgsAlloca(zavuvivivu::ZavuvivivuAction* action,
                                                     const std::vector<LLVMValue>& arguments);

  // --- pieces of the action prologue ---
  // The personality routine of every action function (eplPersonality).
  LLVMValue getPersonalityFunction();
  // The profiler's entry into action: the new profiler depth, in the
  // profiling stream only.
  LLVMValue addActionToProfiler(const LLVMValue& instance, zavuvivivu::ZavuvivivuAction* action);

  // --- the code generator's handles and plain instructions (LLVMBuilderCodegen.cpp) ---
  // The operations the code generator calls besides the ROZ emitters (see
  // compiler/codegen/NonLLVMBuilder.h for the list every builder has). The
  // arithmetic ones fold constants, as the stream builders do.

  // The native form of action, made now in the current module (a prototype,
  // or a body without one); it replaces any earlier one.
  LLVMAction* createAction(ZAction* action);
  // action's native form, made now when it has none yet.
  LLVMAction* getAction(ZAction* action);
  // Opens native's body (engine entry, prologue) with line for the stack check.
  void start(LLVMAction* native, int line);
  // The monitor instance: the first argument of native's action function.
  LLVMValue firstArg(LLVMAction* native);

  // A block called name at the end of native's action function.
  LLVMBasicBlock createBlock(const char* name, LLVMAction* native);
  // A block called name in no function yet (addBlock appends it).
  LLVMBasicBlock makeBlock(const char* name, LLVMAction* native);
  // Appends a detached block to the function being emitted.
  void addBlock(const LLVMBasicBlock& block);

  // Local variable slot of native (parameters first): its value in native
  // form, a store of one, and the address of its stack slot.
  LLVMValue loadLocal(LLVMAction* native, unsigned slot);
  void storeLocal(LLVMAction* native, unsigned slot, const LLVMValue& value);
  LLVMValue localStorage(LLVMAction* native, unsigned slot);

  // Monitor variable index of owner (a monitor), in slot form.
  LLVMValue loadGlobal(ZOwner* owner, const LLVMValue& instance, unsigned index);
  void storeGlobal(ZOwner* owner, const LLVMValue& instance, const LLVMValue& value, unsigned index);

  static LLVMValue getBool(bool value) { return getInt1(value); }
  // The constant member of owner, in the native form of type.
  LLVMValue getConstant(ZType* type, ZOwner* owner, zavuvivivu::ZavuvivivuMember* member);

  // A boolean PHI's incoming value from block.
  void addIncoming(const LLVMValue& phi, const LLVMValue& value, const LLVMBasicBlock& block);
  // The object reference held at address (an exception slot).
  LLVMValue CreateLoad(const LLVMValue& address);
  // Slot n of native's temporaries array (see getTmpCVArrayEntry above).
  LLVMValue getTmpCVArrayEntry(LLVMAction* native, unsigned n);

  // Integer instructions on 64-bit values (the comparisons also on booleans).
  LLVMValue CreateMul(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateShl(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateAShr(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateAnd(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateOr(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateXor(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateNot(const LLVMValue& a);
  LLVMValue CreateNeg(const LLVMValue& a);
  LLVMValue CreateICmpEQ(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateICmpNE(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateICmpSLT(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateICmpSLE(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateICmpSGT(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateICmpSGE(const LLVMValue& a, const LLVMValue& b);

  // Floating-point instructions on doubles; the comparisons are ordered
  // (false with a NaN) except CreateFCmpUNE (true with a NaN).
  LLVMValue CreateFAdd(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateFSub(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateFMul(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateFDiv(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateFNeg(const LLVMValue& a);
  LLVMValue CreateFCmpOEQ(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateFCmpUNE(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateFCmpOLT(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateFCmpOLE(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateFCmpOGT(const LLVMValue& a, const LLVMValue& b);
  LLVMValue CreateFCmpOGE(const LLVMValue& a, const LLVMValue& b);

  // --- ROZ operations: listeners, streams, sending, value stacks, statements,
  // comparisons of references, method calls (LLVMBuilderStatements.cpp) ---
  // Listeners over event expressions: the owner's event-expression
  // definition index, with the arguments (slot form) and a slot-form copy of
  // the current action's locals in its temporaries array. The named forms
  // give the listener; the local form also names the local variable that
  // receives it.
  void anonymousEventExpression(ZAction* action, int line, const LLVMValue& instance, ZOwner* owner, unsigned index,
                                const Values& arguments, const LLVMBasicBlock& catchBlock,
                                const LLVMValue& exceptionSlot);
  LLVMValue namedEventExpression(ZAction* action, int line, const LLVMValue& instance, ZOwner* owner, unsigned index,
                                 const Values& arguments, const LLVMBasicBlock& catchBlock,
                                 const LLVMValue& exceptionSlot);
  LLVMValue localNamedEventExpression(ZAction* action, int line, const LLVMValue& instance, ZOwner* owner,
                                      unsigned index, const Values& arguments, unsigned localIndex,
                                      const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  // Stream listeners (plain calls): the owner's stream-listener definition
  // index over stream, with the locals copy alone.
  void anonymousFrom(ZAction* action, const LLVMValue& instance, ZOwner* owner, unsigned index,
                     const LLVMValue& stream);
  LLVMValue namedFrom(ZAction* action, const LLVMValue& instance, ZOwner* owner, unsigned index,
                      const LLVMValue& stream);
  LLVMValue localNamedFrom(ZAction* action, const LLVMValue& instance, ZOwner* owner, unsigned index,
                           const LLVMValue& stream, unsigned localIndex);
  // A stream of streamType fed by the owner's event expression index.
  LLVMValue createStream(ZAction* action, const LLVMValue& instance, ZOwner* owner, unsigned index,
                         ZType* streamType, const Values& arguments, int line, const LLVMBasicBlock& catchBlock,
                         const LLVMValue& exceptionSlot);
  // The stream of the owner's stream query index over inputs (native
  // values, converted to slot form with their stream types).
  LLVMValue createStreamQuery(ZAction* action, const LLVMValue& instance, ZOwner* owner, unsigned index,
                              const std::vector<ZType*>& inputTypes, const Values& inputs, int line,
                              const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);

  // Sending statements; each helper is invoked with the routine symbol of
  // the current action and the line for the application log.
  void route(const LLVMValue& instance, const LLVMValue& event, ZAction* action, int line,
             const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  // Plain call: the text goes to the engine's input queue.
  void enqueue(const LLVMValue& text);
  void enqueueTo(const LLVMValue& instance, const LLVMValue& event, const LLVMValue& target, bool flag,
                 ZAction* action, int line, const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  void enqueueToSeq(const LLVMValue& instance, const LLVMValue& event, const LLVMValue& target, bool flag,
                    ZAction* action, int line, const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  void sendToStr(const LLVMValue& instance, const LLVMValue& event, const LLVMValue& target, bool flag,
                 ZAction* action, int line, const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  void sendToChannel(const LLVMValue& instance, const LLVMValue& event, const LLVMValue& target, bool flag,
                     ZAction* action, int line, const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  void emitEvent(const LLVMValue& instance, const LLVMValue& event, const LLVMValue& channel, ZAction* action,
                 int line, const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  void emitString(const LLVMValue& instance, const LLVMValue& text, const LLVMValue& channel, ZAction* action,
                  int line, const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);

  // Value stacks: stackAddress is the address of the pointer to a run of
  // value slots. StackStore copies values (converted with types, one type
  // per value) into slots index onward; StackLoad reads count slots from
  // index on, converting slot d with types[index + d] (the types of the
  // whole stack); a null stack raises into instance's frames.
  void StackStore(ZAction* action, const LLVMValue& stackAddress, long index, const std::vector<ZType*>& types,
                  const Values& values);
  void StackStore(ZAction* action, const LLVMValue& stackAddress, long index, ZType* type, const LLVMValue& value);
  Values StackLoad(const LLVMValue& instance, const LLVMValue& stackAddress, long index,
                   const std::vector<ZType*>& types, unsigned count);
  // The same over the value stack held in local cacheSlot of native.
  void stackStore(Action* native, unsigned cacheSlot, unsigned offset, const Values& values,
                  const std::vector<ZType*>& types);
  Values stackLoad(Action* native, unsigned cacheSlot, unsigned offset, unsigned count,
                   const std::vector<ZType*>& cacheTypes);

  // spawn [to context]: the arguments converted with the spawned action's
  // parameter types into the temporaries array.
  void spawn(const LLVMValue& instance, ZAction* spawned, const Values& arguments, ZAction* action, int line,
             const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  void spawnTo(const LLVMValue& instance, const LLVMValue& context, ZAction* spawned, const Values& arguments,
               ZAction* action, int line, const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);

  // die and throw never return: their block ends with unreachable, so code
  // after them starts in a new block.
  void die(const LLVMValue& instance);
  void throwValue(const LLVMValue& instance, const LLVMValue& exception, ZAction* action, int line,
                  const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  void print(const LLVMValue& text);
  void log(const LLVMValue& instance, ZOwner* owner, int level, const LLVMValue& text);
  // Whether a log at level is enabled for owner (a boolean).
  LLVMValue iflog(const LLVMValue& instance, ZOwner* owner, int level);
  // The context's current time as a float.
  LLVMValue getCurrentTime(const LLVMValue& instance);

  // Comparisons of object values: the helper's 64-bit ordering; equality as
  // a boolean (the helper's lowest bit). checkCompareException lets an
  // "ArithmeticException" caught around such a comparison pass and raises
  // any other again.
  LLVMValue referenceCompare(const LLVMValue& a, const LLVMValue& b, ZAction* action, int line,
                             const LLVMValue& instance, const LLVMBasicBlock& catchBlock,
                             const LLVMValue& exceptionSlot);
  LLVMValue referenceEqual(const LLVMValue& a, const LLVMValue& b, ZAction* action, int line,
                           const LLVMValue& instance, const LLVMBasicBlock& catchBlock,
                           const LLVMValue& exceptionSlot);
  void checkCompareException(const LLVMValue& exception, ZAction* action, int line, const LLVMValue& instance,
                             const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);

  // The temporaries array of action holding value i converted to slot form
  // with types[i], for each of the types (grown to their number).
  LLVMValue slotArray(ZAction* action, const std::vector<ZType*>& types, const Values& values);

  // A built-in method: its own inline IR when it has some, else an invoke
  // of callMethodImpl with the arguments in slot form; the result in native
  // form (empty without a result type).
  LLVMValue callMethod(zavuvivivu::ZavuvivivuMethod* method, ZAction* action, int line, const LLVMValue& instance,
                       const Values& arguments, const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);

  // --- ROZ operations: action values, arithmetic, strings, decimals,
  // sequences, fields, dictionaries, casts, maths, prologue and returns
  // (LLVMBuilderValues.cpp) ---
  // Operations that can raise take the exception context last: the action
  // being compiled, the source line, the catch block (empty outside a
  // `try`) and the slot a caught exception is stored in (see wrapInvoke).
  // Value arguments and results are in native form unless said otherwise.
  // Those that test (division, sequence indexing, the stack check) leave
  // emission in a new block ("normal", "inbounds", "noStackOverflow"); their
  // error blocks end in unreachable.

  // A call through an action value of action type type: the arguments go
  // into slots 1.. of the action's temporaries array (slot 0 is left for a
  // closure's bound value); the result converted by the type's signature.
  LLVMValue dynamicCall(ZAction* action, int line, const LLVMValue& instance, ZType* type, const LLVMValue& callable,
                        const Values& arguments, const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  // A new action value of type over routine with its first argument bound
  // (an empty bound value passes 0).
  LLVMValue createClosure(const LLVMValue& instance, ZType* type, zavuvivivu::ZavuvivivuRoutine* routine,
                          const LLVMValue& bound);
  // The default value of type.
  LLVMValue defaultConstructor(const LLVMValue& instance, ZType* type);

  // Signed 64-bit division and remainder after a zero test that raises
  // "Integer divide by zero" / "Integer modulus by zero". A divisor of -1
  // gives the negated dividend (wrapping, so INT64_MIN stays INT64_MIN) and
  // a remainder of 0 without a hardware divide, which would trap.
  LLVMValue integerDivision(ZAction* action, int line, const LLVMValue& instance, const LLVMValue& dividend,
                            const LLVMValue& divisor, const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  LLVMValue integerModulus(ZAction* action, int line, const LLVMValue& instance, const LLVMValue& dividend,
                           const LLVMValue& divisor, const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);

  // Strings: the helpers' plain calls.
  LLVMValue stringCat(const LLVMValue& instance, const LLVMValue& left, const LLVMValue& right);
  LLVMValue stringEqual(const LLVMValue& left, const LLVMValue& right);
  LLVMValue stringNotEqual(const LLVMValue& left, const LLVMValue& right);
  LLVMValue stringLessThan(const LLVMValue& left, const LLVMValue& right);
  LLVMValue stringLessThanEqual(const LLVMValue& left, const LLVMValue& right);
  LLVMValue stringGreaterThan(const LLVMValue& left, const LLVMValue& right);
  LLVMValue stringGreaterThanEqual(const LLVMValue& left, const LLVMValue& right);
  // Decimals (64-bit encodings): the helpers' plain calls.
  LLVMValue decimalAddition(const LLVMValue& left, const LLVMValue& right);
  LLVMValue decimalSubtraction(const LLVMValue& left, const LLVMValue& right);
  LLVMValue decimalMultiplication(const LLVMValue& left, const LLVMValue& right);
  LLVMValue decimalDivision(const LLVMValue& left, const LLVMValue& right);
  LLVMValue decimalNegation(const LLVMValue& operand);
  LLVMValue decimalEqual(const LLVMValue& left, const LLVMValue& right);
  LLVMValue decimalNotEqual(const LLVMValue& left, const LLVMValue& right);
  LLVMValue decimalLessThan(const LLVMValue& left, const LLVMValue& right);
  LLVMValue decimalLessThanEqual(const LLVMValue& left, const LLVMValue& right);
  LLVMValue decimalGreaterThan(const LLVMValue& left, const LLVMValue& right);
  LLVMValue decimalGreaterThanEqual(const LLVMValue& left, const LLVMValue& right);

  // Sequences of sequence type type. Access is inline against the element
  // ring (getCBP*): size, bounds (unsigned, so a negative index is out of
  // bounds too, raising "Out of bounds index passed to sequence []
  // operator") and the element slot.
  void sequenceAppend(ZType* type, const LLVMValue& instance, const LLVMValue& sequence, const LLVMValue& value);
  LLVMValue sequenceValidIndex(const LLVMValue& sequence, const LLVMValue& index);
  LLVMValue sequenceSize(const LLVMValue& sequence);
  void sequenceValidIndexCheck(const LLVMValue& sequence, const LLVMValue& index, const LLVMValue& instance,
                               ZAction* action, int line, const LLVMBasicBlock& catchBlock,
                               const LLVMValue& exceptionSlot);
  // The address of element index's slot (a cvalue_ptr_t), after the check.
  LLVMValue getSequenceMemberRef(const LLVMValue& sequence, const LLVMValue& index, const LLVMValue& instance,
                                 ZAction* action, int line, const LLVMBasicBlock& catchBlock,
                                 const LLVMValue& exceptionSlot);
  LLVMValue sequenceLoad(ZType* type, const LLVMValue& sequence, const LLVMValue& index, const LLVMValue& instance,
                         ZAction* action, int line, const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  LLVMValue sequenceLoad(ZType* type, const LLVMValue& sequence, unsigned index, const LLVMValue& instance,
                         ZAction* action, int line, const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  // The store instructions.
  LLVMValue sequenceStore(ZType* type, const LLVMValue& instance, const LLVMValue& sequence, const LLVMValue& index,
                          const LLVMValue& value, ZAction* action, int line, const LLVMBasicBlock& catchBlock,
                          const LLVMValue& exceptionSlot);
  // Raises "Size of sequence <n> is not of expected size <m>" on a mismatch.
  void sequenceCheckExpectedSize(const LLVMValue& sequence, const LLVMValue& expected, const LLVMValue& instance,
                                 ZAction* action, int line, const LLVMBasicBlock& catchBlock,
                                 const LLVMValue& exceptionSlot);
  void sequenceCheckExpectedSize(const LLVMValue& sequence, unsigned expected, const LLVMValue& instance,
                                 ZAction* action, int line, const LLVMBasicBlock& catchBlock,
                                 const LLVMValue& exceptionSlot);
  // The address of the sequence's element ring, and its fields read in place.
  LLVMValue getSequenceItemsRef(const LLVMValue& sequence);
  LLVMValue getCBPItemTable(const LLVMValue& store);
  LLVMValue getCBPHead(const LLVMValue& store);
  LLVMValue getCBPTail(const LLVMValue& store);
  LLVMValue getCBPTableMask(const LLVMValue& store);
  // (head + index) AND mask.
  LLVMValue getCBPTableIndex(const LLVMValue& store, const LLVMValue& index);
  // (head > tail ? mask + 1 : 0) + tail - head.
  LLVMValue getCBPSize(const LLVMValue& store);

  // Field index of an object of type type (an event, a box), converted by
  // the field's type; eventStore returns the store instructions (instance is
  // not read).
  LLVMValue eventLoad(ZType* type, const LLVMValue& object, unsigned index);
  LLVMValue eventStore(ZType* type, const LLVMValue& instance, const LLVMValue& object, unsigned index,
                       const LLVMValue& value);

  // Dictionaries of dictionary type type, through their helpers.
  LLVMValue dictionaryLoad(ZType* type, const LLVMValue& dictionary, const LLVMValue& key, const LLVMValue& instance,
                           ZAction* action, int line, const LLVMBasicBlock& catchBlock,
                           const LLVMValue& exceptionSlot);
  void dictionaryStore(ZType* type, const LLVMValue& instance, const LLVMValue& dictionary, const LLVMValue& key,
                       const LLVMValue& value, ZAction* action, int line, const LLVMBasicBlock& catchBlock,
                       const LLVMValue& exceptionSlot);
  // Raises "Duplicate key in dictionary : " for a key already present.
  void dictionaryStoreCheckDupKey(ZType* type, const LLVMValue& instance, const LLVMValue& dictionary,
                                  const LLVMValue& key, const LLVMValue& value, ZAction* action, int line,
                                  const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  // The full 64-bit entry count, read in place.
  LLVMValue dictionarySize(const LLVMValue& dictionary);

  // Casts and `any`/optional values. castCheck raises "CastException" when
  // value may not be used as target and returns value unchanged otherwise.
  LLVMValue castCheck(ZType* target, const LLVMValue& value, const LLVMValue& instance, ZAction* action, int line,
                      const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  // A mismatch gives an empty optional.
  LLVMValue castOpt(ZType* target, const LLVMValue& value, const LLVMValue& instance);
  LLVMValue isType(ZType* type, const LLVMValue& value);
  // Raises "UnmatchedTypeException"; the block ends.
  void unmatchedSwitchAny(const LLVMValue& instance, const LLVMValue& value, ZAction* action, int line,
                          const LLVMBasicBlock& catchBlock, const LLVMValue& exceptionSlot);
  LLVMValue checkEmpty(const LLVMValue& value);
  LLVMValue unpackValue(ZType* type, const LLVMValue& value);

  // Floats: signed conversion and the maths routines (llvm.sqrt and
  // llvm.fabs, the others from the maths module); atan2(y, x).
  LLVMValue intToFloat(const LLVMValue& value);
  // Whether two floats have the same bits (NaNs and signed zeros told apart).
  LLVMValue floatBitEquals(const LLVMValue& left, const LLVMValue& right);
  LLVMValue sqrt(const LLVMValue& value);
  LLVMValue fabs(const LLVMValue& value);
  LLVMValue exp(const LLVMValue& value);
  LLVMValue ln(const LLVMValue& value);
  LLVMValue log10(const LLVMValue& value);
  LLVMValue sin(const LLVMValue& value);
  LLVMValue cos(const LLVMValue& value);
  LLVMValue tan(const LLVMValue& value);
  LLVMValue asin(const LLVMValue& value);
  LLVMValue acos(const LLVMValue& value);
  LLVMValue atan(const LLVMValue& value);
  LLVMValue atan2(const LLVMValue& y, const LLVMValue& x);
  // The inline native form of method (ZavuvivivuMethod::inlineForm) over
  // args, the receiver first; an empty value for a method that has none.
  LLVMValue generateLLVMIR(zavuvivivu::ZavuvivivuMethod* method, const Values& args);

  // The action prologue's depth test: raises "Stack overflow"
  // ("StackOverflowException", never caught in function) when the frame
  // address is at or below the instance's native stack limit.
  void stackCheck(ZAction* action, const LLVMValue& instance, const LLVMFunction& function, unsigned line);
  // native's action function is being built (its prologue emitted): the
  // returns emitted in that function are native's.
  void noteActionFunction(LLVMAction* native);
  // Returns from an action (the profiler told first, in the profiling
  // stream); the return instructions. A void return of a block that writes
  // its parameters back writes them first (LLVMAction::writeBackParameters).
  LLVMValue actionReturnVoid(const LLVMValue& instance);
  LLVMValue actionReturn(const LLVMValue& instance, const LLVMValue& value);

 private:
  // The function pair that holds the insertion point.
  LLVMFunction insertFunction() const;
  // The load of the engine address symbol name (escaped) of type.
  LLVMValue loadSymbol(llvm::Type* type, const std::string& name, const void* address);
  void markCallerNoInline();
  // Slot index of a temporaries array.
  LLVMValue tmpSlot(const LLVMValue& array, unsigned index);

  LLVMSplit<std::unique_ptr<BaseChildBuilder>> streams_;
  LLVMModule* currentModule_ = nullptr;
  std::unique_ptr<LLVMModule> temporaryModule_;
  std::map<const LLVMExternal*, LLVMFunction> helpers_;
  // The action of each action function started, by its normal-stream
  // function (see noteActionFunction).
  std::map<const llvm::Function*, LLVMAction*> actionsByFunction_;
};

}  // namespace com::veloq

#endif
