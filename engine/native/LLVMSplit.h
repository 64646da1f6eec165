// LLVMSplit: one object per native-code stream. Every action is compiled
// twice, into a normal stream (the code that runs while the profiler is off)
// and a profiling stream (the same code with the profiler's bookkeeping);
// everything the builder makes comes as such a pair, normal stream first.
//
// Thread safety: a plain value; no synchronisation of its own.
#ifndef VQENGINE_NATIVE_LLVMSPLIT_H
#define VQENGINE_NATIVE_LLVMSPLIT_H

namespace com::veloq {

// Index of a stream in every pair.
enum LLVMStream : unsigned { kNormalStream = 0, kProfilingStream = 1 };
inline constexpr unsigned kStreamCount = 2;

template <class T>
struct LLVMSplit {
  T normal{};
  T profiling{};

  T& operator[](unsigned stream) { return stream == kNormalStream ? normal : profiling; }
  const T& operator[](unsigned stream) const { return stream == kNormalStream ? normal : profiling; }
};

}  // namespace com::veloq

#endif
