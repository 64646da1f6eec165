// LLVMRunner::Stack: a coroutine stack of 1 MiB on which native ROZ code
// runs, and the process-wide pool of such stacks.
//
// The stack is mapped with a PROT_NONE guard page below it, so running off
// its end faults at once instead of overwriting whatever lies below. Native
// code checks its depth against stackLimit() (64 KiB above the lowest usable
// byte), which leaves the run-time helpers that margin to run in.
//
// Switching: the first entry into a stack is one swapcontext onto a context
// made by makecontext that enters bounce(); every later switch, either way,
// is a _setjmp/_longjmp pair (no system call, the signal mask untouched).
// run() switches from the worker onto the coroutine and returns when the
// coroutine calls exit(); exit() returns when the next run() switches back.
// bounce() loops for ever: each pass runs the current owner's entry point
// (LLVMRunner::runEntry) and exits, so a stack back from the pool runs its
// next owner's action without a new context. reset() makes the next run()
// start at the top of that loop (after a stop, or when a waiting runner is
// dropped). Switches are announced to AddressSanitizer and ThreadSanitizer
// as fiber switches when the build uses them.
//
// Pool: each thread keeps one stack of its own (no lock); the shared queue,
// under the mutex "LLVM Stack pool", keeps at most kSharedLimit more;
// stacks are made lazily. threadEnded() frees the calling thread's own one.
//
// Thread safety: a stack is used by one thread at a time (its owner's
// worker); the pool may be used from any thread.
#ifndef VQENGINE_NATIVE_LLVMRUNNERSTACK_H
#define VQENGINE_NATIVE_LLVMRUNNERSTACK_H

#include <setjmp.h>
#include <ucontext.h>

#include <cstddef>
#include <deque>

#include "native/LLVMRunner.h"
#include "threads/Mutex.h"
#include "threads/ThreadLocal.h"

namespace com::veloq {

class LLVMRunner::Stack {
 public:
  static constexpr std::size_t kSize = 1024 * 1024;
  // Margin above the lowest usable byte that native code leaves the
  // helpers.
  static constexpr std::size_t kCheckMargin = 65536;

  // Maps the stack with its guard page and prepares the entry context.
  // Throws std::bad_alloc when the memory cannot be mapped.
  Stack();
  ~Stack();
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  // Worker side: runs the coroutine until it exits.
  void run();
  // Coroutine side: switches back to the worker; returns 1 when run again.
  int exit();
  // The next run() starts at the top of bounce's loop.
  void reset();

  // The lowest usable byte; the guard page lies just below it.
  char* memory() const { return memory_; }
  const void* stackLimit() const { return memory_ + kCheckMargin; }
  bool started() const { return started_; }

  // The runner holding the stack; null in the pool.
  LLVMRunner* owner = nullptr;

  class Pool {
   public:
    // At most this many stacks wait in the shared queue.
    static constexpr std::size_t kSharedLimit = 10;

    Pool();
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // The calling thread's own stack, else the front of the shared queue,
    // else a new one; owned by owner from now on.
    Stack* getStack(LLVMRunner* owner);
    // Back to the thread's slot when empty, else to the back of the shared
    // queue, else (queue full) freed.
    void releaseStack(Stack* stack);
    // Frees the calling thread's own stack.
    void threadEnded();

    // Stacks in the shared queue, and whether the calling thread has one.
    std::size_t sharedCount();
    bool threadHasStack() const { return threadStack_.get() != nullptr; }

   private:
    std::deque<Stack*> shared_;
    Mutex mutex_;
    ThreadLocal<Stack> threadStack_;
  };

  // The process-wide pool.
  static Pool pool;
  // The coroutine's entry, from its outermost frame: (high, low) 32 bits of
  // the Stack's address. Never returns.
  [[noreturn]] static void bounce(unsigned high, unsigned low);
  // Pool::threadEnded on the process-wide pool.
  static void threadEnded();

 private:
  // Sanitizer announcements around each switch.
  void leaveWorker();
  void enterCoroutine();
  void leaveCoroutine();
  void enterWorker();

  char* mapping_;
  std::size_t mappingSize_;
  char* memory_;
  ucontext_t entryContext_;
  ucontext_t returnContext_;
  jmp_buf resumePoint_;
  jmp_buf yieldPoint_;
  jmp_buf startPoint_;
  bool started_ = false;
  // Sanitizer fiber state (unused without sanitizers).
  void* workerFakeStack_ = nullptr;
  void* coroutineFakeStack_ = nullptr;
  void* coroutineFiber_ = nullptr;
  void* workerFiber_ = nullptr;
  const void* workerStackBottom_ = nullptr;
  std::size_t workerStackSize_ = 0;
};

}  // namespace com::veloq

#endif
