// SetOnceOption: a start-up setting that keeps the first value given to it.
// The command line is applied before the configuration files, so the first
// value is the command line's; a later source that tries to change it is
// refused with already_set_exception (giving the same value again is fine).
//
// A default is held without marking the option set: consumers read it while
// nobody has set the option, and the first real assignment replaces it.
//
// Values differ when: integers and bools are not equal; doubles are not
// equal or either is NaN (so NaN never matches, not even NaN); strings differ
// in length or bytes; connectivity lists differ in length or in an element
// at the same position (data-model equality), a null list being empty.
//
// Thread safety: none. Options are written on the main thread during
// start-up, before other threads read them.
#ifndef VQENGINE_RUNTIME_SETONCEOPTION_H
#define VQENGINE_RUNTIME_SETONCEOPTION_H

#include <cmath>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "connectivity/data_t.h"

namespace com::veloq::zavuvivivu {

// Its text is in core/ZavuvivivuConfig.cpp.
class already_set_exception : public std::exception {
 public:
  const char* what() const noexcept override;
};

namespace set_once_details {

using list_t = com::tarnwell::connectivity10_11_1::list_t;

template <typename T>
bool differs(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::isnan(a) || std::isnan(b) || a != b;
  } else {
    return !(a == b);
  }
}

// Data-model equality element by element; a null list has no elements.
bool differs(const list_t& a, const list_t& b);

template <typename T>
T copyOf(const T& v) {
  return v;
}
inline list_t copyOf(const list_t& v) { return v.copy(); }

}  // namespace set_once_details

template <typename T>
class SetOnceOption {
 public:
  SetOnceOption() : value_{} {}
  explicit SetOnceOption(T defaultValue) : value_(std::move(defaultValue)) {}

  SetOnceOption(const SetOnceOption&) = delete;
  SetOnceOption& operator=(const SetOnceOption&) = delete;

  // The set-once rule: throws already_set_exception (option unchanged) when
  // set to a different value.
  SetOnceOption& operator=(const T& v) {
    refuseChange(v);
    value_ = set_once_details::copyOf(v);
    set_ = true;
    return *this;
  }
  // As above; takes over v's buffer or list and leaves v empty (unchanged
  // when refused).
  SetOnceOption& operator=(T&& v) {
    refuseChange(v);
    value_ = std::move(v);
    if constexpr (std::is_same_v<T, std::string>) v.clear();
    set_ = true;
    return *this;
  }

  // Replaces the value read while unset, leaving the flag as it is. Throws
  // already_set_exception when the option was already set.
  void setDefault(T v) {
    if (set_) throw already_set_exception();
    value_ = std::move(v);
  }

  bool isSet() const { return set_; }
  const T& get() const { return value_; }
  operator const T&() const { return value_; }

 private:
  void refuseChange(const T& v) const {
    if (set_ && set_once_details::differs(value_, v)) throw already_set_exception();
  }

  bool set_ = false;
  T value_;
};

}  // namespace com::veloq::zavuvivivu

#endif
