// esq::MScriptElement: the node of one stream listener, the ROZ statement
// `from s : t { ... }`. It reads the flow behind its input stream and, for
// every lot that flow carries, assigns what arrived to the listener's
// target (a monitor variable or a slot of the block) and runs the block:
// once per item (PerItem, mode 0) or once per lot with the whole lot as a
// sequence (PerLot, mode 1, one input end per coassignment).
//
//   MScriptElement* e = MScriptElement::make(*network.ordinalCounter(), &definition,
//                                            inputs, locals, args);
//   // null when no input has a flow (the statement yields a dummy value)
//   e->attachListener(value->element);   // cleared when e goes
//
// A node is the StreamListenerElement of its listener value
// (types/StreamListenerElement.h).
//
// Ownership: the node deletes itself when its input flow (per lot, the
// first of them) is deleted, and its owner's network deletes the nodes
// left when it goes (Network::listeners); the ROZ listener value holds
// a plain pointer to it and the node the address of that pointer, so
// whichever dies first clears the other's link. The node owns its
// Definition (the block's argument storage, Params::Storage) and its
// upstream array; it never owns the flows it reads.
//
// The block's captured values (the enclosing locals it uses) are copied
// into the storage at creation and live there from run to run. Items are
// deep-copied on their way to the target when the target's type is copied
// on entry into a monitor instance and the target is not a transient local.
// A block that waits suspends the node's run (and so the network's pass)
// through the continuation returned by run. A block that quits its own
// listener ends the run after that item.
//
// In a persistent monitor instance the node is a Persistent<PerItem> or
// Persistent<PerLot>: a persistent object with one row in its definition's
// table (ordinal, one flow id per input, the captured values), written at
// the next snapshot after creation and after every run that changed a
// captured value, removed when the node dies.
//
// Thread safety: none; a node belongs to one monitor instance and runs on
// the thread that runs its context.
#ifndef VQENGINE_STREAMS_MSCRIPTELEMENT_H
#define VQENGINE_STREAMS_MSCRIPTELEMENT_H

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "streams/network/NodeScaffold.h"
#include "streams/network/NoneInOneOut.h"
#include "streams/network/OneInOneOut.h"
#include "streams/network/Params.h"
#include "execution/CorrObjBaseConstructorArgs.h"
#include "types/StreamListenerElement.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq {
class StringBuffer;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {
class ZavuvivivuType;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class StreamListenerDefinition;

class MScriptElement : public Node, public StreamListenerElement {
 public:
  class Definition;
  class PerItem;
  class PerLot;
  template <class Element>
  class Persistent;

  // The copying context of a run that deep-copies its items.
  struct CopyGraph {
    CorrObjBaseConstructorArgs args;
  };

  // The node of definition over the stream values inputs (one per
  // coassignment), its ordinal taken from nextOrdinal (then counted on);
  // locals are the enclosing action's slots. The persistent class (row due
  // at the next snapshot) for a persistent owner in args. Null when no
  // input has a flow (per item: the first), or for a mode other than 0
  // and 1.
  static MScriptElement* make(uint64_t& nextOrdinal, const StreamListenerDefinition* definition,
                              ZavuvivivuValue* inputs, ZavuvivivuValue* locals, const CorrObjBaseConstructorArgs& args);
  // Recovery: always the persistent class of the definition's mode, input
  // i on flows[i] (null: detached), under objectId, with no row written.
  static MScriptElement* make(uint64_t& nextOrdinal, const StreamListenerDefinition* definition, Flow** flows,
                              ZavuvivivuValue* locals, const CorrObjBaseConstructorArgs& args, uint64_t objectId);

  // Clears the attached listener value's pointer; leaves the network's
  // listener set.
  ~MScriptElement() override;

  virtual const Definition& getDefinition() const = 0;

  // ref is the listener value's pointer to this node: cleared when the
  // node goes. Detaching forgets it (when it is the one attached).
  void attachListener(StreamListenerElement*& ref) final { listenerRef_ = &ref; }
  void detachListener(StreamListenerElement*& ref) final {
    if (listenerRef_ == &ref) listenerRef_ = nullptr;
  }
  bool hasListener() const final { return listenerRef_ != nullptr; }
  // Deleted through instance's network (at the end of a running pass), or
  // now without one.
  void quit(MThread* instance) final;
  // The id of the persistent kind; 0 for the plain kind.
  uint64_t persistentId() const final;
  uint64_t dumpNumber() const final { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)); }

  // The node's lines in the network's dump (Definition::toStringAll).
  void toStringAll(StringBuffer& out) const;

 protected:
  explicit MScriptElement(uint64_t ordinal) : Node(ordinal) {}

  // The walks' common part for both kinds: the listener count, the dump's
  // listener list, the memory entry (nodeSize: the node's own bytes), the
  // storage once per walk.
  template <class Visitor>
  void visitListenerParts(Visitor& visitor, Definition& definition, uint64_t nodeSize);
  // The listener's parts as a member of a node's listed state
  // (NodeState.h), under every walk: its rows are the persistent kind's,
  // so Persist and Recover take nothing from it.
  template <class Impl>
  struct ListenerParts {
    static constexpr bool kEveryWalk = true;
    Definition Impl::*definition;
    template <class Visitor>
    void walk(Impl& node, Visitor& visitor) const {
      static_cast<MScriptElement&>(node).visitListenerParts(visitor, node.*definition, sizeof(Impl));
    }
  };

 private:
  // node, joined to the listener set of its owner's network (which deletes
  // it with the network).
  static MScriptElement* kept(const CorrObjBaseConstructorArgs& args, MScriptElement* node);

  StreamListenerElement** listenerRef_ = nullptr;
  Network* network_ = nullptr;
};

// The listener's definition and the block's argument storage.
class MScriptElement::Definition {
 public:
  // The storage of the block's parameters, the enclosing locals the block
  // uses copied into the slots below its outer slot count (the values
  // themselves: objects are shared), every other slot empty; then each
  // coassignment that targets a slot has that slot emptied.
  Definition(const StreamListenerDefinition* definition, const ZavuvivivuValue* locals);
  // Releases the storage reference.
  ~Definition();
  Definition(const Definition&) = delete;
  Definition& operator=(const Definition&) = delete;

  // Assigns v to coassignment i's target: a monitor variable (marked as
  // changing in a persistent instance) or a storage slot.
  void coassign(MThread& instance, unsigned long i, ZavuvivivuValue v);
  // Empties coassignment i's target when it is a storage slot.
  void counassign(unsigned long i);
  void counassignAll();
  ZavuvivivuType* coassignType(MThread& instance, unsigned long i) const;
  // Whether the values of coassignment i are deep-copied on their way in
  // (perLot: the target is a sequence and its elements are what counts).
  bool copies(MThread& instance, unsigned long i, bool perLot) const;
  ZavuvivivuType* parameterType(unsigned long i) const;
  unsigned long nParams() const;
  unsigned long nUpstreams() const;
  unsigned long lineNumber() const;
  std::string filename() const;
  // One run of the block over the storage (its value dropped); what it
  // leaves in the captured slots is there for the next run.
  Result<void> runInterpreter(MThread& instance);
  // Empties the slots of the block's own variables.
  void clearOwnLocals();
  // One coassignment, whose target the compiler found transient.
  bool coassignmentIsTransient() const;

  // The captured slots: those below the block's outer slot count that it
  // uses, ascending; the row's columns after the flow ids.
  template <class Each>
  void forEachCaptured(Each each) const;

  void toStringAll(StringBuffer& out) const;
  // One object for the node (nodeSize plus a value per slot), then the
  // slots' objects.
  void estimateSizeCount(memprofiler::ObjectCounter& counter, uint64_t nodeSize) const;
  // The storage's part of a walk, at most once per walk.
  template <class Visitor>
  void visitStorage(Visitor& visitor);

  const StreamListenerDefinition* definition;
  Params::Storage* storage;
};

class MScriptElement::PerItem
    : public NodeScaffold<MScriptElement::PerItem, OneInOneOutOver<MScriptElement>> {
 public:
  PerItem(uint64_t& nextOrdinal, const StreamListenerDefinition* definition, Flow* input,
          const ZavuvivivuValue* locals);
  ~PerItem() override;

  unsigned getTypeDiscriminant() const override { return kListenerPerItem; }
  Result<void> run(MThread& instance, Network& network) override;
  const Definition& getDefinition() const override { return definition_; }
  Definition& definition() { return definition_; }
  // Its input flow went: the listener ends.
  void disconnectedFromUpstream() override { delete this; }

  // Coassigns one item (a copy of it with copy) and runs the block.
  Result<void> processItem(MThread& instance, const Lot::Item* item);
  Result<void> processItemCG(MThread& instance, const CopyGraph& copy, const Lot::Item* item);

  // What the walks reach after the usual visit: the listener's parts.
  static constexpr auto walkedState() { return std::make_tuple(ListenerParts<PerItem>{&PerItem::definition_}); }

 private:
  // The items from item to end in order, each through processItem (copy
  // null) or processItemCG; a block that waits makes the rest a deferred
  // loop over the items after it.
  Result<void> processFrom(MThread& instance, Network& network, const CopyGraph* copy, const Lot::Item* item,
                           const Lot::Item* end);

  Definition definition_;
  // Whether items are deep-copied on their way to the target
  // (Definition::copies), fixed by the definition: asked at the first run.
  enum class Copies : uint8_t { kUnknown, kNo, kYes };
  Copies copies_ = Copies::kUnknown;
};

class MScriptElement::PerLot : public NodeScaffold<MScriptElement::PerLot, NoneInOneOutOver<MScriptElement>> {
 public:
  // The reader end of one input flow.
  class Upstream : public Flow::FlowToNode {
   public:
    Upstream(PerLot* element, Flow* flow);
    Upstream(PerLot* element, ZavuvivivuValue stream);

    // The first input flow that goes ends the listener.
    void disconnectedFromUpstream() override { delete element; }
    void visitViaUpstream(visitors::Mark<>& visitor) override { element->applyVisitor(visitor); }
    void visitViaUpstream(visitors::SetIndexRecursively& visitor) override { element->applyVisitor(visitor); }
    void visitViaUpstream(visitors::EstimateSizeCount& visitor) override { element->applyVisitor(visitor); }
    void visitViaUpstream(StreamListenerCounter& visitor) override { element->applyVisitor(visitor); }
    void visitViaUpstream(visitors::ObjectRecovery& visitor) override { element->applyVisitor(visitor); }
    void visitViaUpstream(ToStringAll& visitor) override { element->applyVisitor(visitor); }
    void visitViaUpstream(RecoverInterest&) override {}
    void visitViaUpstream(visitors::ReachesViaAny& visitor) override { element->applyVisitor(visitor); }
    void activate(Network& network) override { element->activateImpl(network); }

    PerLot* element;
  };

  // inputs: one stream value per coassignment.
  PerLot(uint64_t& nextOrdinal, const StreamListenerDefinition* definition, ZavuvivivuValue* inputs,
         const ZavuvivivuValue* locals);
  PerLot(uint64_t& nextOrdinal, const StreamListenerDefinition* definition, Flow** flows,
         const ZavuvivivuValue* locals);
  ~PerLot() override;

  unsigned getTypeDiscriminant() const override { return kListenerPerLot; }
  Result<void> run(MThread& instance, Network& network) override;
  const Definition& getDefinition() const override { return definition_; }
  Definition& definition() { return definition_; }

  Upstream* makeUpstreams(ZavuvivivuValue* inputs);
  Upstream* makeUpstreams(Flow** flows);
  Upstream& upstream(unsigned long i) { return upstreams_[i]; }

  // Under SetIndexRecursively: the input flows, which the node reads
  // through its own upstream ends rather than an input of its shape.
  struct UpstreamFlows {
    template <class Visitor>
    void walk(PerLot& node, Visitor& visitor) const {
      if constexpr (std::is_same_v<Visitor, visitors::SetIndexRecursively>) {
        for (unsigned long i = 0; i < node.definition_.nUpstreams(); ++i) {
          if (Flow* flow = node.upstreams_[i].flow()) flow->applyVisitor(visitor);
        }
      }
    }
  };
  // What the walks reach after the usual visit: the listener's parts,
  // then the input flows.
  static constexpr auto walkedState() {
    return std::make_tuple(ListenerParts<PerLot>{&PerLot::definition_}, UpstreamFlows{});
  }

 private:
  // Builds the array: entry i over the flow make(i) gives.
  template <class FlowOf>
  Upstream* buildUpstreams(FlowOf flowOf);

  Definition definition_;
  Upstream* upstreams_ = nullptr;
};

template <class Visitor>
void MScriptElement::Definition::visitStorage(Visitor& visitor) {
  if (storage == nullptr || !enterWalkWord(storage->mark, visitor)) return;
  if constexpr (!std::is_same_v<Visitor, StreamListenerCounter> && !std::is_same_v<Visitor, ToStringAll>) {
    storage->visitStateParams(visitor, Params::AllBitSet());
  }
}

template <class Visitor>
void MScriptElement::visitListenerParts(Visitor& visitor, Definition& definition, uint64_t nodeSize) {
  if constexpr (std::is_same_v<Visitor, StreamListenerCounter>) ++visitor.count;
  if constexpr (std::is_same_v<Visitor, ToStringAll>) visitor.context.listeners.push_back(this);
  if constexpr (std::is_same_v<Visitor, visitors::EstimateSizeCount>) {
    definition.estimateSizeCount(visitor.counter, nodeSize);
  }
  definition.visitStorage(visitor);
}

}  // namespace com::veloq::zavuvivivu::esq

#endif
