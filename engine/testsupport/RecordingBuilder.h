// testsupport::RecordingBuilder: a native-code builder for the code
// generator that builds nothing and records every operation, so that tests
// see what native code the generator asks for: one line per call,
// "<block>: <operation>(<arguments>)", values as %<n>, blocks as
// <action>.<name>, the exception edge as "exc=none" or
// "exc=<block>/<value>". Builders write to one process-wide record in call
// order (RecordingBuilder::record()).
//
// testsupport::RecordingWalker (RecordingWalker.h) installs the
// code generator built over it.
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
class ZavuvivivuAction;
class ZavuvivivuMember;
class ZavuvivivuMethod;
class ZavuvivivuType;
class ZavuvivivuTypeDependent;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

// Handles: 0 is none.
struct RecordingValue {
  int id = 0;
};
struct RecordingBlock {
  int id = 0;
};
struct RecordingInsertPoint {
  int block = 0;
};

// The native function of one action: its name and first argument.
struct RecordingAction {
  std::string name;
  RecordingValue first;
};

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

  RecordingBuilder();
  ~RecordingBuilder();
  RecordingBuilder(const RecordingBuilder&) = delete;
  RecordingBuilder& operator=(const RecordingBuilder&) = delete;

  // Every line recorded since the last clear, in order.
  static std::vector<std::string> record();
  static void clearRecord();

  void setCurrentObject(ZOwner* type);
  Action* createAction(ZAction* action);
  Action* getAction(ZAction* action);
  void start(Action* native, int line);
  Value firstArg(Action* native);

  InsertPoint saveIP();
  void restoreIP(InsertPoint ip);
  BasicBlock createBlock(const char* name, Action* native);
  void SetInsertPoint(BasicBlock block);
  BasicBlock GetInsertBlock();
  bool isInsertBlockTerminated();
  void CreateBr(BasicBlock block);
  void CreateCondBr(Value condition, BasicBlock ifTrue, BasicBlock ifFalse);

  void actionReturnVoid(Value first);
  void actionReturn(Value first, Value value);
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
  Value sequenceLoad(ZType* type, Value sequence, unsigned index, Value first, ZAction* caller, int line,
                     BasicBlock excBlock, Value excValue);
  Value castCheck(ZType* type, Value value, Value first, ZAction* caller, int line, BasicBlock excBlock,
                  Value excValue);
  Value eventLoad(ZType* type, Value object, unsigned field);
  void eventStore(ZType* type, Value first, Value object, unsigned field, Value value);
  Value loadLocal(Action* native, unsigned slot);
  void storeLocal(Action* native, unsigned slot, Value value);
  Value loadGlobal(ZOwner* owner, Value first, unsigned index);
  void storeGlobal(ZOwner* owner, Value first, Value value, unsigned index);

  Value getInt64(int64_t v);
  Value getFloat64(double v);
  Value getBool(bool b);
  Value getConstant(ZType* type, ZOwner* owner, ZavuvivivuMember* member);
  Value castFromZavuvivivuValue(ZType* type, Value value);

  Value castToZavuvivivuValue(ZType* type, Value value);
  void anonymousEventExpression(ZAction* caller, int line, Value first, ZOwner* owner, unsigned index,
                                const Values& values, BasicBlock excBlock, Value excValue);
  Value namedEventExpression(ZAction* caller, int line, Value first, ZOwner* owner, unsigned index,
                             const Values& values, BasicBlock excBlock, Value excValue);
  Value localNamedEventExpression(ZAction* caller, int line, Value first, ZOwner* owner, unsigned index,
                                  const Values& values, unsigned slot, BasicBlock excBlock, Value excValue);
  Value createStream(ZAction* caller, Value first, ZOwner* owner, unsigned index, ZType* streamType,
                     const Values& values, int line, BasicBlock excBlock, Value excValue);
  void anonymousFrom(ZAction* caller, Value first, ZOwner* owner, unsigned index, Value stream);
  Value namedFrom(ZAction* caller, Value first, ZOwner* owner, unsigned index, Value stream);
  Value localNamedFrom(ZAction* caller, Value first, ZOwner* owner, unsigned index, Value stream, unsigned slot);

 private:
  Value made(const std::string& what);
  void emit(const std::string& line);
  std::string name(Value v) const;
  std::string name(BasicBlock b) const;
  std::string edge(BasicBlock excBlock, Value excValue) const;
  std::string list(const Values& values) const;
  void terminate();

  std::map<ZAction*, std::unique_ptr<Action>> actions_;
  std::vector<std::string> blockNames_{""};
  std::vector<bool> terminated_{false};
  int values_ = 0;
  int current_ = 0;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
