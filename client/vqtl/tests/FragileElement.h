// An element whose assignments (copy and move alike) throw once a countdown
// runs out, as an assignment that allocates may, for the exception-safety
// tests of the vqtl containers. A moved-from element holds T{}.
#ifndef VQCLIENT_VQTL_TESTS_FRAGILEELEMENT_H
#define VQCLIENT_VQTL_TESTS_FRAGILEELEMENT_H

#include <stdexcept>
#include <utility>

namespace vqtltest {

template <typename T>
struct Fragile {
  static inline int assignmentsLeft = -1;  // -1: never throws

  T value{};

  Fragile() = default;
  explicit Fragile(T v) : value(std::move(v)) {}
  Fragile(const Fragile&) = default;
  Fragile& operator=(const Fragile& other) {
    countDown();
    value = other.value;
    return *this;
  }
  Fragile& operator=(Fragile&& other) {  // may throw: not noexcept
    countDown();
    value = std::exchange(other.value, T{});
    return *this;
  }
  static void countDown() {
    if (assignmentsLeft == 0) throw std::runtime_error("assignment failed");
    if (assignmentsLeft > 0) --assignmentsLeft;
  }
};

}  // namespace vqtltest

#endif
