#include "execution/CallStack.h"

#include "platform/ObjectPool.h"

namespace com::veloq::zavuvivivu {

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
