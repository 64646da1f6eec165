// The embedded runtime's lock around freeing ROZ values (see
// InterpreterLockScope.h).
#include "execution/InterpreterLockScope.h"

#include <atomic>

namespace com::veloq::zavuvivivu {

namespace {

// The registered pair; a scope keeps the pair it took with.
std::atomic<const InterpreterLockScope::Hooks*>& installed() {
  static std::atomic<const InterpreterLockScope::Hooks*> hooks{nullptr};
  return hooks;
}

}  // namespace

void InterpreterLockScope::registerLock(const Hooks* hooks) noexcept {
  installed().store(hooks, std::memory_order_release);
}

InterpreterLockScope::InterpreterLockScope() noexcept
    : hooks_(installed().load(std::memory_order_acquire)), token_(hooks_ == nullptr ? nullptr : hooks_->take()) {}

InterpreterLockScope::~InterpreterLockScope() {
  if (token_ != nullptr) hooks_->release(token_);
}

}  // namespace com::veloq::zavuvivivu
