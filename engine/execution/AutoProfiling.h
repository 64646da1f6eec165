// AutoProfiling: attributes a context's time to the monitor instance whose
// work runs, for the CPU profiler's samples.
//
// While the profiler is enabled, making one makes the instance the context's
// current monitor and sets the context's profiler state to the monitor's
// "Monitor" entry. Copies join one list with the original; the last member
// of the list to be destroyed restores the context's previous profiler
// state, clears its current monitor and ends its calls (allCallsFinished).
// A run that suspends keeps a copy in its continuation, so the attribution
// lasts until the continuation ends. With the profiler disabled (or no
// context or monitor) it records state 0 and does nothing.
//
//   AutoProfiling profiling(instance);
//   ... return pending.then([profiling](...) { ... });   // keeps it alive
//
// Thread safety: the list belongs to the thread running the context.
#ifndef VQENGINE_EXECUTION_AUTOPROFILING_H
#define VQENGINE_EXECUTION_AUTOPROFILING_H

namespace com::veloq::zavuvivivu {

class Context;
class MThread;

class AutoProfiling {
 public:
  explicit AutoProfiling(MThread& instance);
  // Joins other's list.
  AutoProfiling(const AutoProfiling& other);
  AutoProfiling& operator=(const AutoProfiling&) = delete;
  ~AutoProfiling();

  // The context's profiler state when the scope opened (0 when inactive).
  unsigned previousState() const { return previousState_; }

 private:
  Context* context_ = nullptr;
  unsigned previousState_ = 0;
  AutoProfiling* prev_;
  AutoProfiling* next_;
};

}  // namespace com::veloq::zavuvivivu

#endif
