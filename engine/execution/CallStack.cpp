#include "execution/CallStack.h"

#include "platform/ObjectPool.h"

namespace com::veloq::zavuvivivu {

// The pool's block size: the counted header, the depth and the entries.
static_assert(sizeof(CallStack) == 131096, "a call stack fills one pooled block");

namespace {

// Never destroyed: a context may release its stack while the process exits.
com::veloq::ObjectPool& callStackPool() {
  static auto* pool = new com::veloq::ObjectPool(sizeof(CallStack), "CallStack");
  return *pool;
}

}  // namespace

void* CallStack::operator new(std::size_t) { return callStackPool().alloc(); }

void CallStack::operator delete(void* p) { callStackPool().free(p); }

}  // namespace com::veloq::zavuvivivu
