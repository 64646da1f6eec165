// esq::BaseScaffold<Impl, Base>: the frame of every owner class: it
// answers each walk of Owner once per walk (the owner's mark word, by the
// rule of enterWalk) and only then hands it to Impl's handler
// (applyVisitorImpl), so that an owner reached from many nodes is visited
// once.
//
//   template <class Q>
//   class QueryImpl : public BaseScaffold<QueryImpl<Q>, Q> { ... };
//
// Thread safety: as Owner.
#ifndef VQENGINE_STREAMS_BASESCAFFOLD_H
#define VQENGINE_STREAMS_BASESCAFFOLD_H

#include "streams/network/Visitors.h"

namespace com::veloq::zavuvivivu::esq {

template <class Impl, class Base>
class BaseScaffold : public Base {
 public:
  using Base::Base;

  void applyVisitor(visitors::Mark<>& visitor) override { once(visitor); }
  void applyVisitor(visitors::SetIndexRecursively& visitor) override { once(visitor); }
  void applyVisitor(visitors::EstimateSizeCount& visitor) override { once(visitor); }
  void applyVisitor(StreamListenerCounter& visitor) override { once(visitor); }
  void applyVisitor(visitors::ObjectRecovery& visitor) override { once(visitor); }
  void applyVisitor(ToStringAll& visitor) override { once(visitor); }

 private:
  template <class Visitor>
  void once(Visitor& visitor) {
    if (enterWalk(*this, visitor)) static_cast<Impl&>(*this).applyVisitorImpl(visitor);
  }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
