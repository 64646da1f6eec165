// esq::MScriptElement: the least of a stream listener node that stream
// listener values and the stream listener instructions need, standing in
// for the listener node until it exists: an element is the running block of
// one stream listener, made over the flow of its input stream.
//
//   esq::MScriptElement* e = esq::MScriptElement::make(
//       *network, &definition, stackTop, locals, args);
//   // null when the stream at stackTop has no flow
//   e->attachListener(&slot);          // slot is cleared when e goes
//   network->deleteNode(e);            // now, or at the end of the run
//
// An element belongs to its network (Network::addNode), which
// destroys it. At most one listener value's element slot is attached to an
// element; destroying the element clears that slot, so the value never
// refers to a destroyed element. An element made for a persistent owner
// has a persistent id (its persistent part), which a persistent stream
// listener value stores in its row.
//
// Thread safety: none; used by the thread that runs the monitor instance.
#ifndef VQENGINE_EXECUTION_MSCRIPTELEMENT_H
#define VQENGINE_EXECUTION_MSCRIPTELEMENT_H

#include <cstdint>

#include "runtime/PersistentObject.h"
#include "streams/Node.h"
#include "streams/NodeScaffold.h"
#include "streams/Network.h"
#include "types/ZavuvivivuValue.h"

namespace com::veloq {
class StringBuffer;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {
struct CorrObjBaseConstructorArgs;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class Flow;
class StreamListenerDefinition;

class MScriptElement : public NodeScaffold<MScriptElement, Node>, public persistence::PersistentObject {
 public:
  // The element of definition over the stream value at stackTop, with the
  // next ordinal of network and kept by it (persistent id when args ask
  // for a persistent object); null when that stream has no flow.
  static MScriptElement* make(Network& network, const StreamListenerDefinition* definition,
                              ZavuvivivuValue* stackTop, ZavuvivivuValue* locals,
                              const CorrObjBaseConstructorArgs& args);

  MScriptElement(const StreamListenerDefinition* definition, Flow* input, uint64_t ordinal);
  // Clears the attached listener slot.
  ~MScriptElement() override;

  // A listener node that runs its block once per item.
  unsigned getTypeDiscriminant() const override { return kListenerPerItem; }
  // Items do not reach the stand-in: it has nothing to run.
  Result<void> run(MThread&, Network&) override { return {}; }

  // A stream listener: counted by the network's listener count.
  using NodeScaffold::applyVisitorImpl;
  void applyVisitorImpl(StreamListenerCounter& counter) { ++counter.count; }
  // The dump lists the element among the network's listeners.
  void applyVisitorImpl(ToStringAll& visitor) {
    visitor.context.listeners.push_back(this);
    NodeScaffold::applyVisitorImpl(visitor);
  }
  // Its lines in the network's dump: "\t\t\t\tStream listener at <file>
  // line <n>:\n", the file of the definition's owner and the first line of
  // its block. The stand-in holds no block storage, so no value lines follow.
  void toStringAll(StringBuffer& out) const;

  // Attaches a listener value's element slot (replacing any other).
  void attachListener(MScriptElement** slot) { listener_ = slot; }
  // Detaches slot when it is the one attached.
  void detachListener(MScriptElement** slot) {
    if (listener_ == slot) listener_ = nullptr;
  }
  bool hasListener() const { return listener_ != nullptr; }

  const StreamListenerDefinition* getDefinition() const { return definition_; }
  Flow* getInput() const { return input_; }

 private:
  const StreamListenerDefinition* definition_;
  Flow* input_;
  MScriptElement** listener_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
