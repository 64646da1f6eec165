// CallStack: what the profiler samples of a running context: the profiler
// entry ids of the calls its ROZ code is in, outermost first. A context
// holds one reference (tag "Context::callstack") while a batch runs
// (Context::getCallStack), created at the start of the batch and released
// when the run ends; the profiling and debugging interpreters push and pop
// entries through the context (Context::addCall and friends). The sampler
// takes its own counted reference under the context's call-stack mutex, so
// a stack released by its context while a sample reads it stays alive.
//
// The stack stores kCapacity entries. Deeper calls are counted in the depth
// but not stored, so the pops match and deep recursion never writes outside
// the block; pops and readers look at stored entries only.
//
// Thread safety: written only by the thread running the context; other
// threads (the sampler, status texts) read the depth and the entries as
// relaxed atomics without a lock, and may see a push or pop half-way (that
// shifts one sample, nothing worse). Blocks come from a fixed-size pool
// shared by all contexts.
#ifndef VQENGINE_EXECUTION_CALLSTACK_H
#define VQENGINE_EXECUTION_CALLSTACK_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/RefCountedObject.h"

namespace com::veloq::zavuvivivu {

class CallStack : public com::veloq::RefCountedObject {
 public:
  static constexpr uint32_t kCapacity = 32769;

  // User-provided, so that `new CallStack()` does not zero the entries.
  CallStack() {}  // NOLINT(modernize-use-equals-default)
  CallStack(const CallStack&) = delete;
  CallStack& operator=(const CallStack&) = delete;

  // Calls open, stored or not (may exceed kCapacity).
  uint32_t depth() const { return load(depth_); }
  // How many of the open calls are stored: min(depth, kCapacity).
  uint32_t storedDepth() const {
    uint32_t d = depth();
    return d < kCapacity ? d : kCapacity;
  }
  // The entry at index i (0: outermost); 0 beyond the stored entries.
  uint32_t at(uint32_t i) const { return i < storedDepth() ? load(entries_[i]) : 0; }

  // Pushes entry (stored only below kCapacity); returns the new depth.
  uint32_t push(uint32_t entry) {
    uint32_t d = load(depth_);
    if (d < kCapacity) store(entries_[d], entry);
    store(depth_, d + 1);
    return d + 1;
  }
  // Pops the innermost call, clearing its entry when it was stored; nothing
  // when empty. Returns the new depth.
  uint32_t pop() {
    uint32_t d = load(depth_);
    if (d == 0) return 0;
    --d;
    if (d < kCapacity) store(entries_[d], 0);
    store(depth_, d);
    return d;
  }
  // Makes entry the only one when the stack is empty; returns whether it did.
  bool startWith(uint32_t entry) {
    if (load(depth_) != 0) return false;
    push(entry);
    return true;
  }
  // Truncates to depth when it is below the present one.
  void truncate(uint32_t depth) {
    if (depth < load(depth_)) store(depth_, depth);
  }

  static void* operator new(std::size_t size);
  static void operator delete(void* p);

 private:
  static uint32_t load(const uint32_t& word) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(word)).load(std::memory_order_relaxed);
  }
  static void store(uint32_t& word, uint32_t value) {
    std::atomic_ref<uint32_t>(word).store(value, std::memory_order_relaxed);
  }

  uint32_t depth_ = 0;
  // Only entries below the depth are meaningful; the rest is left
  // uninitialised, so that making a stack costs no 128 KiB of zeroing.
  uint32_t entries_[kCapacity];
};

}  // namespace com::veloq::zavuvivivu

#endif
