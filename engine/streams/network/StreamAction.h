// esq::StreamAction: a clause action of a stream query that a node
// evaluates for a number it needs (a retain size, a batch size), paired
// with the query's parameter storage it runs on, and the way such a node
// ends its monitor instance when the number is one it cannot use.
//
//   StreamAction size(input.retainAction, record.params->storage());
//   Result<ZavuvivivuValue> n = size.evaluate(instance);
//   if (n.value().i < 1) size.killMThread(instance, "... less than 1, killing the monitor instance.");
//
// killMThread logs "<monitor> [<id>] <message>", "Stack dump:" and a tab
// followed by "<owner type>.<action>() <file>:<line>" at ERROR through the
// monitor's logger, then throws InterpreterRuntimeException (type
// "IllegalArgumentException"), which ends that instance only: the server
// and the monitor's other instances go on.
//
// The action belongs to the monitor type; the storage is shared with the
// query's other nodes and held by one counted reference.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_STREAMACTION_H
#define VQENGINE_STREAMS_STREAMACTION_H

#include "execution/Continuation.h"
#include "streams/network/Params.h"
#include "streams/network/Visitors.h"
#include "types/ZavuvivivuAction.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {
class MThread;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class StreamAction {
 public:
  // action may be null (no clause); storage (may be null) gains a reference.
  StreamAction(const ZavuvivivuAction* action, Params::Storage* storage);
  ~StreamAction();
  StreamAction(const StreamAction&) = delete;
  StreamAction& operator=(const StreamAction&) = delete;

  // The action's value on the storage's slots (or its continuation).
  Result<ZavuvivivuValue> evaluate(MThread& instance) const;
  // Puts item in the slot the action reads its item from (a clause action
  // over items, such as a key, takes its outer action's slots, then the
  // item; no slot without an action, a parameter or storage).
  void setItem(ZavuvivivuValue item) const;
  // setItem, then evaluate.
  Result<ZavuvivivuValue> evaluateOn(MThread& instance, ZavuvivivuValue item) const;
  // Whether one evaluation serves for good: the action's code is a plain
  // computation (ZavuvivivuAction::analyseBytecode).
  bool plain() const { return action_ != nullptr && action_->pureCode; }

  // Logs message with the action's place and ends instance (see above).
  [[noreturn]] void killMThread(MThread& instance, const char* message) const;

  // The storage's slots once per walk (its own mark), for Mark,
  // SetIndexRecursively, EstimateSizeCount, ObjectRecovery and
  // ReachesViaAny; the action is a compiled routine of the monitor type,
  // not a heap object.
  template <class Visitor>
  void visit(Visitor& visitor) {
    if (storage_ != nullptr && enterWalkWord(storage_->mark, visitor)) {
      storage_->visitStateParams(visitor, Params::AllBitSet());
    }
  }

  const ZavuvivivuAction* action() const { return action_; }
  Params::Storage* storage() const { return storage_; }

 private:
  const ZavuvivivuAction* action_;
  Params::Storage* storage_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
