// custom_t<T>: an object of a plug-in's own C++ type carried inside a
// connectivity value, opaque to everyone else. One pointer to a counted
// holder (trw_underlying_custom_holder_t) that keeps the object with the
// functions that delete and copy it; null holds no object.
//
// The object is deleted exactly once, when the last reference to its holder
// goes. A deep copy (copy(), trw_copy_data) makes a new holder with a copied
// object; share() adds a reference to the same holder. An object of a type
// that cannot be copied is shared by deep copies instead.
//
// Thread safety: the holder's count is not atomic: a custom value and every
// shared reference to its holder are used by one thread at a time.
#ifndef CONNECTIVITY_CUSTOM_T_H
#define CONNECTIVITY_CUSTOM_T_H

#include <type_traits>

#include "connectivity/data_t.h"

namespace com::tarnwell::connectivity10_11_1 {

template <typename T>
class custom_t {
 public:
  // The functions stored in every holder made here.
  static void deleter(void* object) { delete static_cast<T*>(object); }
  static void* copier(void* object) {
    return object == nullptr ? nullptr : new T(*static_cast<const T*>(object));
  }

  custom_t() noexcept : c_{nullptr} {}
  // Takes ownership of object (may be null).
  explicit custom_t(T* object) : c_(trw_allocate_custom(object, &deleter, copierFor())) {}
  // Takes over a handle whose object is a T.
  explicit custom_t(trw_underlying_custom_t raw) noexcept : c_(raw) {}
  custom_t(custom_t&& other) noexcept : c_(other.c_) { other.c_.holder = nullptr; }
  custom_t& operator=(custom_t&& other) noexcept {
    if (this != &other) {
      // Freed last: other may live inside this value's object.
      trw_underlying_custom_t old = c_;
      c_ = other.c_;
      other.c_.holder = nullptr;
      trw_free_custom(old);
    }
    return *this;
  }
  custom_t(const custom_t&) = delete;
  custom_t& operator=(const custom_t&) = delete;
  ~custom_t() { trw_free_custom(c_); }

  custom_t copy() const { return custom_t(trw_copy_custom(c_, false)); }
  custom_t share() const { return custom_t(trw_copy_custom(c_, true)); }

  // The object, or null.
  T* get() const noexcept { return c_.holder == nullptr ? nullptr : static_cast<T*>(c_.holder->object); }
  T* operator->() const noexcept { return get(); }
  T& operator*() const noexcept { return *get(); }

  trw_underlying_custom_t release() noexcept {
    trw_underlying_custom_t c = c_;
    c_.holder = nullptr;
    return c;
  }

 private:
  static trw_custom_copier_t copierFor() {
    if constexpr (std::is_copy_constructible_v<T>) {
      return &copier;
    } else {
      return nullptr;
    }
  }

  trw_underlying_custom_t c_;
};

template <typename T>
data_t::data_t(custom_t<T>&& custom) noexcept : d_{} {
  set(trw_custom);
  d_.payload.custom = custom.release();
}

}  // namespace com::tarnwell::connectivity10_11_1

#endif
