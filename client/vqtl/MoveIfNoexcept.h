// moveAssignIfNoexcept: what a container assigns from when it relocates its
// elements into new storage. An element whose move assignment may throw is
// copied instead, so that a throw midway leaves every original intact and
// the container can give the new storage back and stay as it was (as
// std::move_if_noexcept does for construction).
//
// Thread safety: a pure cast.
#ifndef VQCLIENT_VQTL_MOVEIFNOEXCEPT_H
#define VQCLIENT_VQTL_MOVEIFNOEXCEPT_H

#include <type_traits>
#include <utility>

namespace vqtl {

template <typename T>
constexpr std::conditional_t<!std::is_nothrow_move_assignable_v<T> && std::is_copy_assignable_v<T>, const T&, T&&>
moveAssignIfNoexcept(T& element) noexcept {
  return std::move(element);
}

}  // namespace vqtl

#endif
