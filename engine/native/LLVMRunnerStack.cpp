// The coroutine stacks of native code and their pool. The switches jump
// between stacks, which the fortified longjmp refuses as a jump into a
// frame that is not the caller's: this unit is built without that check.
#undef _FORTIFY_SOURCE

#include "native/LLVMRunnerStack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "threads/AutoMutex.h"

#if defined(__SANITIZE_ADDRESS__)
#define VQ_NATIVE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VQ_NATIVE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VQ_NATIVE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VQ_NATIVE_TSAN 1
#endif
#endif

#ifdef VQ_NATIVE_ASAN
extern "C" {
void __sanitizer_start_switch_fiber(void** fake_stack_save, const void* bottom, size_t size);
void __sanitizer_finish_switch_fiber(void* fake_stack_save, const void** bottom_old, size_t* size_old);
void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
}
#endif
#ifdef VQ_NATIVE_TSAN
extern "C" {
void* __tsan_get_current_fiber(void);
void* __tsan_create_fiber(unsigned flags);
void __tsan_destroy_fiber(void* fiber);
void __tsan_switch_to_fiber(void* fiber, unsigned flags);
}
#endif

// The first frame of every coroutine stack. Its unwind information marks
// the return address as undefined, so an unwinder walking up from native
// code ends here (_URC_END_OF_STACK) instead of wandering into whatever the
// context library left above; the exception probe of native code relies on
// that end. It enters bounce with the two halves of the Stack's address,
// as makecontext passed them, on a correctly aligned stack.
extern "C" __attribute__((visibility("hidden"))) void vqNativeCoroutineBounce(unsigned high, unsigned low);
extern "C" void vqNativeCoroutineEntry(unsigned high, unsigned low);
asm(R"(
  .text
  .p2align 4
  .type vqNativeCoroutineEntry, @function
vqNativeCoroutineEntry:
  .cfi_startproc
  .cfi_undefined rip
  endbr64
  xorl %ebp, %ebp
  subq $8, %rsp
  call vqNativeCoroutineBounce@PLT
  ud2
  .cfi_endproc
  .size vqNativeCoroutineEntry, .-vqNativeCoroutineEntry
)");

namespace com::veloq {

LLVMRunner::Stack::Pool LLVMRunner::Stack::pool;

LLVMRunner::Stack::Stack() {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  mappingSize_ = page + kSize;
  void* mapped = mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  mapping_ = static_cast<char*>(mapped);
  if (mprotect(mapping_, page, PROT_NONE) != 0) {
    munmap(mapping_, mappingSize_);
    throw std::bad_alloc();
  }
  memory_ = mapping_ + page;
  std::memset(&entryContext_, 0, sizeof entryContext_);
  std::memset(&returnContext_, 0, sizeof returnContext_);
  std::memset(&resumePoint_, 0, sizeof resumePoint_);
  std::memset(&yieldPoint_, 0, sizeof yieldPoint_);
  std::memset(&startPoint_, 0, sizeof startPoint_);
  getcontext(&entryContext_);
  entryContext_.uc_stack.ss_sp = memory_;
  entryContext_.uc_stack.ss_size = kSize;
  entryContext_.uc_link = &returnContext_;
  const auto address = reinterpret_cast<std::uintptr_t>(this);
  makecontext(&entryContext_, reinterpret_cast<void (*)()>(&vqNativeCoroutineEntry), 2,
              static_cast<unsigned>(address >> 32), static_cast<unsigned>(address & 0xFFFFFFFFu));
#ifdef VQ_NATIVE_TSAN
  coroutineFiber_ = __tsan_create_fiber(0);
#endif
}

LLVMRunner::Stack::~Stack() {
#ifdef VQ_NATIVE_TSAN
  __tsan_destroy_fiber(coroutineFiber_);
#endif
#ifdef VQ_NATIVE_ASAN
  // Frames abandoned on the stack may have left their red zones poisoned.
  __asan_unpoison_memory_region(memory_, kSize);
#endif
  munmap(mapping_, mappingSize_);
}

// --- switching ---

void LLVMRunner::Stack::leaveWorker() {
#ifdef VQ_NATIVE_TSAN
  workerFiber_ = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(coroutineFiber_, 0);
#endif
#ifdef VQ_NATIVE_ASAN
  __sanitizer_start_switch_fiber(&workerFakeStack_, memory_, kSize);
#endif
}

void LLVMRunner::Stack::enterCoroutine() {
#ifdef VQ_NATIVE_ASAN
  __sanitizer_finish_switch_fiber(coroutineFakeStack_, &workerStackBottom_, &workerStackSize_);
#endif
}

void LLVMRunner::Stack::leaveCoroutine() {
#ifdef VQ_NATIVE_ASAN
  __sanitizer_start_switch_fiber(&coroutineFakeStack_, workerStackBottom_, workerStackSize_);
#endif
#ifdef VQ_NATIVE_TSAN
  __tsan_switch_to_fiber(workerFiber_, 0);
#endif
}

void LLVMRunner::Stack::enterWorker() {
#ifdef VQ_NATIVE_ASAN
  __sanitizer_finish_switch_fiber(workerFakeStack_, nullptr, nullptr);
#endif
}

void LLVMRunner::Stack::run() {
  if (_setjmp(yieldPoint_) != 0) {
    enterWorker();
    return;
  }
  leaveWorker();
  if (!started_) {
    swapcontext(&returnContext_, &entryContext_);
    // bounce never returns and every exit jumps to the yield point.
    std::abort();
  }
  _longjmp(resumePoint_, 1);
}

int LLVMRunner::Stack::exit() {
  if (_setjmp(resumePoint_) != 0) {
    enterCoroutine();
    return 1;
  }
  leaveCoroutine();
  _longjmp(yieldPoint_, 1);
}

void LLVMRunner::Stack::reset() {
  std::memcpy(&resumePoint_, &startPoint_, sizeof resumePoint_);
#ifdef VQ_NATIVE_ASAN
  // The abandoned frames' red zones must not poison the next owner's frames.
  __asan_unpoison_memory_region(memory_, kSize);
#endif
}

void LLVMRunner::Stack::bounce(unsigned high, unsigned low) {
  Stack* const self =
      reinterpret_cast<Stack*>((static_cast<std::uintptr_t>(high) << 32) | static_cast<std::uintptr_t>(low));
  self->enterCoroutine();
  if (_setjmp(self->startPoint_) != 0) {
    // Back at the top after a reset.
    self->enterCoroutine();
  }
  self->started_ = true;
  for (;;) {
    // Read anew in every pass: a stack back from the pool runs its next
    // owner's action.
    self->owner->runEntry();
    self->exit();
  }
}

// --- pool ---

LLVMRunner::Stack::Pool::Pool() : mutex_("LLVM Stack pool") {}

LLVMRunner::Stack::Pool::~Pool() {
  for (Stack* stack : shared_) delete stack;
}

LLVMRunner::Stack* LLVMRunner::Stack::Pool::getStack(LLVMRunner* owner) {
  Stack* stack = threadStack_.get();
  if (stack != nullptr) {
    threadStack_.set(nullptr);
  } else {
    {
      AutoMutex held(&mutex_);
      if (!shared_.empty()) {
        stack = shared_.front();
        shared_.pop_front();
      }
    }
    if (stack == nullptr) stack = new Stack;
  }
  stack->owner = owner;
  return stack;
}

void LLVMRunner::Stack::Pool::releaseStack(Stack* stack) {
  stack->owner = nullptr;
  if (threadStack_.get() == nullptr) {
    threadStack_.set(stack);
    return;
  }
  {
    AutoMutex held(&mutex_);
    if (shared_.size() < kSharedLimit) {
      shared_.push_back(stack);
      return;
    }
  }
  delete stack;
}

void LLVMRunner::Stack::Pool::threadEnded() {
  Stack* stack = threadStack_.get();
  threadStack_.set(nullptr);
  delete stack;
}

std::size_t LLVMRunner::Stack::Pool::sharedCount() {
  AutoMutex held(&mutex_);
  return shared_.size();
}

void LLVMRunner::Stack::threadEnded() { pool.threadEnded(); }

}  // namespace com::veloq

extern "C" void vqNativeCoroutineBounce(unsigned high, unsigned low) { com::veloq::LLVMRunner::Stack::bounce(high, low); }
