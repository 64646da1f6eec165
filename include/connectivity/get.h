// get<T>: typed access to a connectivity value. Returns the held value as T
// after checking its kind, as a reference into the value (no copy, no
// allocation) for every target but std::string, which copies the text.
//
// Targets and the kinds they take: bool (boolean), double (float), long
// (integer), trw_underlying_decimal_t (decimal), const char* and std::string
// (string, owned or borrowed), list_t, map_t, buffer_t, custom_t<X> (custom;
// the object's type is not checked). A plain target on a modifiable value
// gives a modifiable reference; a const target, or a const value, a const
// reference. A reference stays valid while the value lives and keeps its
// kind. Integers are never converted to floats or back.
//
// Failures (std::runtime_error; the value is unchanged): an empty value
// throws "Get from empty"; a value of another kind throws "Incorrect type in
// get (you asked for <target> but it's actually <kind>)" and, for every
// target but std::string and custom_t<X>, first writes the trace line
// "GetVisitor<name>.operator()(name)" to standard error, name being the
// target's mangled type name.
//
// Thread safety: keeps no state; the value must not change meanwhile.
#ifndef CONNECTIVITY_GET_H
#define CONNECTIVITY_GET_H

#include <string>
#include <type_traits>
#include <typeinfo>

#include "connectivity/data_t.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace get_details {

// Throws "Get from empty".
[[noreturn]] void get_from_empty();
// Writes the trace line for traceName (unless null) and throws the
// wrong-kind message.
[[noreturn]] void wrong_kind(const char* asked, const char* actual, const char* traceName);

// The kind display name of a held type.
template <typename U>
constexpr const char* held_name() {
  using H = std::remove_cvref_t<U>;
  if constexpr (std::is_same_v<H, bool>) return "boolean";
  else if constexpr (std::is_same_v<H, double>) return "double";
  else if constexpr (std::is_same_v<H, long>) return "integer";
  else if constexpr (std::is_same_v<H, trw_underlying_decimal_t>) return "decimal";
  else if constexpr (std::is_same_v<H, const char*>) return "string";
  else if constexpr (std::is_same_v<H, list_t>) return "list";
  else if constexpr (std::is_same_v<H, map_t>) return "map";
  else if constexpr (std::is_same_v<H, buffer_t>) return "buffer";
  else return "custom";
}

// What each target takes: the held type, the word in messages, whether a
// wrong kind writes the trace line.
template <typename B>
struct target {
  using held = B;
  static constexpr bool trace = true;
  static constexpr const char* word = held_name<B>();
};
template <>
struct target<std::string> {
  using held = const char*;
  static constexpr bool trace = false;
  static constexpr const char* word = "string";
};
template <typename X>
struct target<custom_t<X>> {
  using held = trw_underlying_custom_t;
  static constexpr bool trace = false;
  static constexpr const char* word = "custom";
};

template <typename T>
class GetVisitor {
  using B = std::remove_cvref_t<T>;
  using Held = typename target<B>::held;

 public:
  static constexpr bool kConst =
      std::is_const_v<std::remove_reference_t<T>> || std::is_same_v<B, std::string>;
  using result_type = std::conditional_t<std::is_same_v<B, std::string>, std::string,
                                         std::conditional_t<kConst, const B&, B&>>;
  using held_ref = std::conditional_t<kConst, const Held&, Held&>;

  result_type operator()() const { get_from_empty(); }
  result_type operator()(held_ref held) const {
    if constexpr (std::is_same_v<B, std::string>) {
      return std::string(held);
    } else {
      return reinterpret_cast<result_type>(held);
    }
  }
  template <typename U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Held>)
  [[noreturn]] result_type operator()(U&&) const {
    const char* name = nullptr;
    if constexpr (target<B>::trace) {
      name = typeid(B).name();
      if (*name == '*') ++name;
    }
    wrong_kind(target<B>::word, held_name<U>(), name);
  }
};

}  // namespace get_details

template <typename T>
typename get_details::GetVisitor<T>::result_type get(data_t& value) {
  using V = get_details::GetVisitor<T>;
  if constexpr (V::kConst) {
    return static_cast<const data_t&>(value).apply_visitor(V());
  } else {
    return value.apply_visitor(V());
  }
}

// On a const value every target reads as const.
template <typename T>
typename get_details::GetVisitor<const std::remove_cvref_t<T>>::result_type get(const data_t& value) {
  return value.apply_visitor(get_details::GetVisitor<const std::remove_cvref_t<T>>());
}

}  // namespace com::tarnwell::connectivity10_11_1

#endif
