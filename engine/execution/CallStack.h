// CallStack: what the profiler samples of a running context: the profiler
// entry ids of the calls its ROZ code is in, outermost first. A context
// holds one while a batch runs (Context::getCallStack), created at the start
// of the batch and released when the run ends; the profiling and debugging
// interpreters push and pop entries through the context.
//
// The stack has room for kCapacity entries; pushes beyond it are dropped
// (the depth still counts them, so the pops match), so deep recursion never
// writes outside the block.
//
// Thread safety: written by the thread running the context; the sampling
// thread reads it under the context's call-stack mutex. Blocks come from a
// fixed-size pool shared by all contexts.
#ifndef VQENGINE_EXECUTION_CALLSTACK_H
#define VQENGINE_EXECUTION_CALLSTACK_H

#include <cstddef>
#include <cstdint>

namespace com::veloq::zavuvivivu {

class CallStack {
 public:
  static constexpr uint32_t kCapacity = 32769;

  CallStack() = default;
  CallStack(const CallStack&) = delete;
  CallStack& operator=(const CallStack&) = delete;

  uint32_t depth() const { return depth_; }
  // The entry at index i (0: outermost); 0 beyond the stored entries.
  uint32_t at(uint32_t i) const { return i < depth_ && i < kCapacity ? entries_[i] : 0; }

  // Pushes entry; returns the new depth.
  uint32_t push(uint32_t entry) {
    if (depth_ < kCapacity) entries_[depth_] = entry;
    return ++depth_;
  }
  // Pops the top entry (nothing when empty); returns the new depth.
  uint32_t pop() {
    if (depth_ == 0) return 0;
    --depth_;
    if (depth_ < kCapacity) entries_[depth_] = 0;
    return depth_;
  }
  // Truncates to depth when it is below the present one.
  void truncate(uint32_t depth) {
    if (depth < depth_) depth_ = depth;
  }

  static void* operator new(std::size_t size);
  static void operator delete(void* p);

 private:
  uint32_t depth_ = 0;
  uint32_t entries_[kCapacity];
};

}  // namespace com::veloq::zavuvivivu

#endif
