/*
 * Wraps a Linux eventfd whose counter wake raises by one and drain resets, so several wakes before
 * a drain count as one.
 */
#include "WakeEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace com::tarnwell::connectivity10_11_1::plugins {

WakeEvent::WakeEvent() : event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (event < 0) throw std::runtime_error(std::string("HTTPServer manager cannot make an event: ") + std::strerror(errno));
}

WakeEvent::~WakeEvent() { ::close(event); }

void WakeEvent::wake() const noexcept {
  const uint64_t one = 1;
  // A full counter already wakes the thread.
  [[maybe_unused]] ssize_t written = ::write(event, &one, sizeof one);
}

void WakeEvent::drain() const noexcept {
  uint64_t count;
  // One read takes the whole count; with none pending it fails at once, as the descriptor is
  // non-blocking.
  [[maybe_unused]] ssize_t read = ::read(event, &count, sizeof count);
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
