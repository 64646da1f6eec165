// esq::ActionPtr: the handle by which a node or a query's parameter storage
// holds an ROZ action value (a where clause, a key, a projection); null
// means no action.
//
//   ActionPtr where(callable);
//   if (where) ... where.type() ...     // the action value's type
//
// The handle does not own the value: the collector's walks over the node
// (Visitors.h) keep it alive and move it.
//
// Thread safety: none; used on the thread that runs its monitor instance.
#ifndef VQENGINE_STREAMS_ACTIONPTR_H
#define VQENGINE_STREAMS_ACTIONPTR_H

namespace com::veloq::zavuvivivu {
class ZavuvivivuDynamicCallable;
class ZavuvivivuType;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class ActionPtr {
 public:
  ActionPtr() = default;
  explicit ActionPtr(ZavuvivivuDynamicCallable* action) : action_(action) {}

  ZavuvivivuDynamicCallable* get() const { return action_; }
  explicit operator bool() const { return action_ != nullptr; }
  // The action value's type; null for an empty handle.
  ZavuvivivuType* type() const;

 private:
  ZavuvivivuDynamicCallable* action_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
