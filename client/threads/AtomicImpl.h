// AtomicImpl: a counter shared between threads, with atomic increment,
// decrement and read, for statistics that several threads change (the engine's
// active-timer counts, for example).
//
// The operations are relaxed: a count orders nothing else. Integral T only.
//
// Thread safety: every operation may be called from any thread at once.
#ifndef VQCLIENT_THREADS_ATOMICIMPL_H
#define VQCLIENT_THREADS_ATOMICIMPL_H

#include <atomic>
#include <type_traits>

namespace com::veloq {

template <typename T>
class AtomicImpl {
  static_assert(std::is_integral_v<T>, "AtomicImpl counts integers");

 public:
  constexpr AtomicImpl(T initial = T()) : m_value(initial) {}
  AtomicImpl(const AtomicImpl&) = delete;
  AtomicImpl& operator=(const AtomicImpl&) = delete;

  // Each returns the new value.
  T incr(T by = 1) { return m_value.fetch_add(by, std::memory_order_relaxed) + by; }
  T decr(T by = 1) { return m_value.fetch_sub(by, std::memory_order_relaxed) - by; }
  T get() const { return m_value.load(std::memory_order_relaxed); }
  void set(T value) { m_value.store(value, std::memory_order_relaxed); }

  T operator++() { return incr(); }
  T operator--() { return decr(); }
  operator T() const { return get(); }

 private:
  std::atomic<T> m_value;
};

}  // namespace com::veloq

#endif
