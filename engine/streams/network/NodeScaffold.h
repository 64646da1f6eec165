// esq::NodeScaffold: the frame every node class is built on. It answers
// each walk of Node once for the class, so that a walk visits every node
// once however many flows lead to it, and hands the visit to the class's
// handler (applyVisitorImpl) only then.
//
//   class Where : public NodeScaffold<Where, Node> {
//    public:
//     using NodeScaffold::applyVisitorImpl;             // the usual handlers
//     void applyVisitorImpl(ToStringAll& visitor);      // one of its own
//     ...
//   };
//
// Impl is the node class; Base its shape (Node, or one of the shapes over
// Node); InterestT the record it hangs on items' expiries
// (Expiry::Interest::Dummy: none, and the interest slots are never called);
// ItemRecovery and ForwardRecovery tell whether the node takes part in the
// recovery of one item of its query and whether it passes that recovery
// on downstream.
//
// Once-per-walk marks: Mark, EstimateSizeCount, StreamListenerCounter,
// ToStringAll and ReachesViaAny visit a node whose mark word is 0 and set
// it to 1; ObjectRecovery visits unless the word is 1 (and sets it);
// SetIndexRecursively visits unless the word already holds its index (and
// stores it). Persist and Recover are not marked: a persistent query calls
// them once per node. The usual handlers register the node with the dump
// (ToStringAll, when it has an owner) and walk the state the class lists
// (walkedState, NodeState.h), and otherwise do nothing of their own; the
// recovery of one item reads the item cells it lists. A class with
// interests supplies copyAndMarkInterestImpl for its InterestT, and
// visitInterestImpl unless its list gives its interests' cells
// (ItemState.h).
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_NODESCAFFOLD_H
#define VQENGINE_STREAMS_NODESCAFFOLD_H

#include <cstdint>
#include <type_traits>
#include <utility>

#include "streams/network/Expiry.h"
#include "streams/network/Flow.h"
#include "streams/network/Node.h"
#include "streams/network/NodeState.h"
#include "streams/network/Owner.h"
#include "streams/network/Visitors.h"

namespace com::veloq::zavuvivivu::esq {

template <class Impl, class Base, class InterestT = Expiry::Interest::Dummy, bool ItemRecovery = false,
          bool ForwardRecovery = false>
class NodeScaffold : public Base {
 public:
  using Interest = InterestT;
  static constexpr bool kItemRecovery = ItemRecovery;
  static constexpr bool kForwardRecovery = ForwardRecovery;

  using Base::Base;

  void applyVisitor(visitors::Mark<>& visitor) override { once(visitor); }
  void applyVisitor(visitors::EstimateSizeCount& visitor) override { once(visitor); }
  void applyVisitor(StreamListenerCounter& visitor) override { once(visitor); }
  void applyVisitor(ToStringAll& visitor) override { once(visitor); }
  void applyVisitor(visitors::ReachesViaAny& visitor) override { once(visitor); }
  void applyVisitor(visitors::ObjectRecovery& visitor) override { once(visitor); }
  void applyVisitor(visitors::SetIndexRecursively& visitor) override { once(visitor); }
  void applyVisitor(visitors::Persist& visitor) override { impl().applyVisitorImpl(visitor); }
  void applyVisitor(visitors::Recover& visitor) override { impl().applyVisitorImpl(visitor); }

  void visitInterest(Expiry::Interest* interest, visitors::SetIndexRecursively& visitor) override {
    interestVisit(interest, visitor);
  }
  void visitInterest(Expiry::Interest* interest, visitors::EstimateSizeCount& visitor) override {
    interestVisit(interest, visitor);
  }
  void visitInterest(Expiry::Interest* interest, visitors::ObjectRecovery& visitor) override {
    interestVisit(interest, visitor);
  }
  void visitInterest(Expiry::Interest* interest, visitors::Persist& visitor) override {
    interestVisit(interest, visitor);
  }
  void visitInterest(Expiry::Interest* interest, visitors::ReachesViaAny& visitor) override {
    interestVisit(interest, visitor);
  }
  Expiry::Interest* copyAndMarkInterest(Expiry::Interest* interest, visitors::Mark<>& mark) override {
    if constexpr (kHasInterests) {
      return impl().copyAndMarkInterestImpl(static_cast<Interest*>(interest), mark);
    } else {
      return nullptr;
    }
  }

  // The usual handler: the owner first (its own mark stops repeats; not
  // for ReachesViaAny), then the output flow, for SetIndexRecursively also
  // the input flows, then the state Impl lists (NodeState.h); the dump
  // registers a node that has an owner. Persist and Recover write and read
  // the cells Impl lists, and nothing else.
  template <class Visitor>
  void applyVisitorImpl(Visitor& visitor) {
    if constexpr (!std::is_same_v<Visitor, visitors::Persist> && !std::is_same_v<Visitor, visitors::Recover>) {
      if constexpr (std::is_same_v<Visitor, ToStringAll>) {
        if (this->owner() != nullptr) visitor.context.addQueryNode(this);
      }
      if constexpr (!std::is_same_v<Visitor, visitors::ReachesViaAny>) {
        if (Owner* owner = this->owner()) owner->applyVisitor(visitor);
      }
      if constexpr (requires(Impl& node) { node.output(); }) impl().output().visitDownstream(visitor);
      if constexpr (std::is_same_v<Visitor, visitors::SetIndexRecursively>) visitInputs(visitor);
      if constexpr (DeclaresNodeState<Impl>) walkNodeState(impl(), visitor);
    } else if constexpr (DeclaresNodeState<Impl>) {
      walkNodeState(impl(), visitor);
    }
  }
  // The recovery of one item: the cells Impl lists for it.
  void applyVisitorImpl(RecoverInterest& visitor) {
    if constexpr (DeclaresNodeState<Impl>) walkNodeState(impl(), visitor);
  }

  // One recovered item of visitor's query reached the node through its
  // input: nodes of other queries ignore it; otherwise the node's own part
  // (ItemRecovery: Impl's applyVisitorImpl(RecoverInterest&)), then the
  // nodes downstream (ForwardRecovery).
  void recoverItem(RecoverInterest& visitor) override {
    Owner* owner = this->owner();
    if (owner == nullptr || &owner->query() != visitor.query) return;
    if constexpr (kItemRecovery) impl().applyVisitorImpl(visitor);
    if constexpr (kForwardRecovery) {
      if constexpr (requires(Impl& node) { node.output(); }) impl().output().visitDownstream(visitor);
    }
  }

 private:
  static constexpr bool kHasInterests = !std::is_same_v<Interest, Expiry::Interest::Dummy>;

  Impl& impl() { return static_cast<Impl&>(*this); }

  template <class Visitor>
  void once(Visitor& visitor) {
    if (enterWalk(*this, visitor)) impl().applyVisitorImpl(visitor);
  }

  template <class Visitor>
  void visitInputs(Visitor& visitor) {
    auto visit = [&visitor](Flow::FlowToNode& end) {
      if (Flow* flow = end.flow()) flow->applyVisitor(visitor);
    };
    if constexpr (requires(Impl& node) { node.input(); }) visit(impl().input());
    if constexpr (requires(Impl& node) { node.input0(); }) {
      visit(impl().input0());
      visit(impl().input1());
    }
  }

  template <class Visitor>
  void interestVisit(Expiry::Interest* interest, Visitor& visitor) {
    if constexpr (kHasInterests) {
      auto* own = static_cast<Interest*>(interest);
      if constexpr (requires { impl().visitInterestImpl(own, visitor); }) {
        impl().visitInterestImpl(own, visitor);
      } else {
        walkInterestState(impl(), *own, visitor);
      }
    }
  }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
