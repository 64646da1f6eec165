// esq::Owner: what a stream-query node belongs to (a query or one of its
// sub-queries), held by its nodes through an intrusive reference count.
//
//   Owner::Ref owner(query);     // one reference; the owner dies at zero
//   owner->query().addUse();
//
// Stream event expressions and listener nodes have no owner. A
// boost::intrusive_ptr<Owner> holds the same count as a Ref.
//
// The walks of the network (Visitors.h) reach an owner from its nodes and
// flows; its mark word keeps one walk from visiting it twice (BaseScaffold
// answers them for each owner class). The other slots are what a node, the
// builder and recovery ask of their owner; each does nothing here, and an
// owner class overrides those it has a use for.
//
// Thread safety: none; an owner lives in one monitor instance's network.
#ifndef VQENGINE_STREAMS_OWNER_H
#define VQENGINE_STREAMS_OWNER_H

#include <cstdint>
#include <utility>

#include "streams/network/Flow.h"
#include "streams/network/MarkAndIndexScaffold.h"
#include "streams/network/Visitors.h"

namespace com::veloq::zavuvivivu::esq {

class Network;
class Node;
class PersistentQuery;
class Query;

class Owner : public MarkAndIndexScaffold {
 public:
  // An intrusive reference: holds one count, releases it when it goes.
  class Ref {
   public:
    Ref() = default;
    Ref(Owner* owner) : owner_(owner) {  // NOLINT: a pointer becomes a reference implicitly
      if (owner_ != nullptr) owner_->addRef();
    }
    Ref(const Ref& other) : Ref(other.owner_) {}
    Ref(Ref&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
      std::swap(owner_, other.owner_);
      return *this;
    }
    ~Ref() {
      if (owner_ != nullptr) owner_->release();
    }
    Owner* get() const { return owner_; }
    Owner* operator->() const { return owner_; }
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    Owner* owner_ = nullptr;
  };

  Owner() = default;
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  virtual ~Owner() = default;

  void addRef() { ++refs_; }
  // Deletes the owner when the last reference goes.
  void release() {
    if (--refs_ == 0) delete this;
  }
  uint64_t refCount() const { return refs_; }

  // The query this owner is or belongs to.
  virtual Query& query() = 0;
  // The persistent part of that query; null in a plain monitor instance.
  virtual PersistentQuery* persistentQuery() { return nullptr; }
  // The builder made node number index of the owner's network.
  virtual void setNode(unsigned long /*index*/, Node* /*node*/) {}
  // A node of the owner's row is written through visitor.
  virtual void visitFromChild(visitors::Persist& /*visitor*/) {}
  // A node of this owner changed its state; a persistent query becomes
  // dirty.
  virtual void mutating() {}

  virtual void applyVisitor(visitors::Mark<>& /*visitor*/) {}
  virtual void applyVisitor(visitors::SetIndexRecursively& /*visitor*/) {}
  virtual void applyVisitor(visitors::EstimateSizeCount& /*visitor*/) {}
  virtual void applyVisitor(StreamListenerCounter& /*visitor*/) {}
  virtual void applyVisitor(visitors::ObjectRecovery& /*visitor*/) {}
  virtual void applyVisitor(ToStringAll& /*visitor*/) {}
  virtual void applyVisitor(visitors::Recover& /*visitor*/) {}
  virtual void applyVisitor(visitors::Persist& /*visitor*/) {}

  // The entry of input chain index (the reader end on the input flow).
  virtual void setInput(unsigned long /*index*/, Flow::FlowToNode* /*connector*/) {}
  // Input flow index (null when it is gone or there is none).
  virtual Flow* upstream(unsigned long /*index*/) const { return nullptr; }
  // The owner's kind: 0 a joined query, 1 a query of one input.
  virtual unsigned getDiscriminant() const = 0;

  // A walk reached the owner through one of its input flows.
  virtual void visitViaUpstream(visitors::Mark<>& /*visitor*/) {}
  virtual void visitViaUpstream(visitors::SetIndexRecursively& /*visitor*/) {}
  virtual void visitViaUpstream(visitors::EstimateSizeCount& /*visitor*/) {}
  virtual void visitViaUpstream(StreamListenerCounter& /*visitor*/) {}
  virtual void visitViaUpstream(visitors::ObjectRecovery& /*visitor*/) {}
  virtual void visitViaUpstream(visitors::ReachesViaAny& /*visitor*/) {}
  virtual void visitViaUpstream(ToStringAll& /*visitor*/) {}
  virtual void visitViaUpstream(RecoverInterest& /*visitor*/) {}
  // One of the owner's input flows was deleted.
  virtual void disconnectedFromUpstream() {}
  // One of the owner's input flows got items.
  virtual void activate(Network& /*network*/) {}

 private:
  uint64_t refs_ = 0;
};

// The same count for boost::intrusive_ptr<Owner>, the handle a recovery
// function hands back (found by argument-dependent lookup).
inline void intrusive_ptr_add_ref(Owner* owner) { owner->addRef(); }
inline void intrusive_ptr_release(Owner* owner) { owner->release(); }

}  // namespace com::veloq::zavuvivivu::esq

#endif
