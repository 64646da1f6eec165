/*
 * Runs one function on a POSIX thread: the constructor hands this to trampoline, which calls fn_,
 * and the destructor's join keeps fn_ alive until that call has returned.
 */
#include "MicroThread.h"

#include <stdexcept>
#include <utility>

namespace com::veloq::storage_plugin {

MicroThread::MicroThread(std::function<void()> fn) : fn_(std::move(fn)) {
  if (pthread_create(&thread_, nullptr, &MicroThread::trampoline, this) != 0) {
    throw std::runtime_error("Could not create thread");
  }
}

MicroThread::~MicroThread() noexcept(false) {
  if (pthread_join(thread_, nullptr) != 0) throw std::runtime_error("Could not join thread");
}

void* MicroThread::trampoline(void* self) {
  static_cast<MicroThread*>(self)->fn_();
  return nullptr;
}

}  // namespace com::veloq::storage_plugin
