// An element whose assignments (copy and move alike) throw once a countdown
// runs out, as an assignment that allocates may, for the exception-safety
// tests of the vqtl containers. A moved-from element holds T{}.
#ifndef VQCLIENT_VQTL_TESTS_FRAGILEELEMENT_H
#define VQCLIENT_VQTL_TESTS_FRAGILEELEMENT_H

#include <stdexcept>
#include <utility>

namespace vqtltest {

// Counts *left down (-1: never throws) and throws once it has run out.
inline void countDown(int& left, const char* failure) {
  if (left == 0) throw std::runtime_error(failure);
  if (left > 0) --left;
}

template <typename T>
struct Fragile {
  static inline int assignmentsLeft = -1;  // -1: never throws

  T value{};

  Fragile() = default;
  explicit Fragile(T v) : value(std::move(v)) {}
  Fragile(const Fragile&) = default;
  Fragile& operator=(const Fragile& other) {
    countDown(assignmentsLeft, "assignment failed");
    value = other.value;
    return *this;
  }
  Fragile& operator=(Fragile&& other) {  // may throw: not noexcept
    countDown(assignmentsLeft, "assignment failed");
    value = std::exchange(other.value, T{});
    return *this;
  }
};

}  // namespace vqtltest

#endif
