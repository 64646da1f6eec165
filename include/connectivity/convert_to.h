// convert_to<T>: a plain value of type T from a connectivity value that
// holds either T's own kind or a string in T's text form, for configuration
// readers whose values often arrive as strings.
//
// Targets: double, long, bool and std::string. Strings parse as strtod and
// strtoll (base 10) do, in place and without error: the longest numeric
// prefix counts and a text without one gives 0. bool takes the whole text,
// lower-cased, "true" or "false". std::string also formats a boolean
// ("true"/"false"), a float ("%g") and an integer ("%ld"). An integer never
// becomes a float nor a float an integer; a decimal converts to nothing.
//
// Failures (std::runtime_error; the value is unchanged): "Trying to parse
// from empty", "Trying to parse from incorrect type (actually <kind>)",
// "Invalid boolean: <lower-cased text>".
//
// Thread safety: keeps no state; the value must not change meanwhile.
#ifndef CONNECTIVITY_CONVERT_TO_H
#define CONNECTIVITY_CONVERT_TO_H

#include <cstdlib>
#include <string>
#include <type_traits>

#include "connectivity/data_t.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace convert_to_details {

[[noreturn]] void parse_from_empty();
// Throws the wrong-kind message; the held content is not looked at.
[[noreturn]] void wrong_kind(const char* kindName);
bool parse_bool(const char* text);
std::string format_double(double value);
std::string format_long(long value);

template <typename T, typename U>
[[noreturn]] T try_cast(const char* kindName, U const&) {
  wrong_kind(kindName);
}

template <typename T>
T from_text(const char* text) {
  if constexpr (std::is_same_v<T, double>) return std::strtod(text, nullptr);
  else if constexpr (std::is_same_v<T, long>) return std::strtoll(text, nullptr, 10);
  else if constexpr (std::is_same_v<T, bool>) return parse_bool(text);
  else return std::string(text);
}

template <typename T>
class _get_or_convert {
 public:
  using result_type = T;
  explicit _get_or_convert(const char* kindName) : kindName_(kindName) {}

  T operator()() const { parse_from_empty(); }
  template <typename U>
  T operator()(const U& held) const {
    using H = std::remove_cvref_t<U>;
    if constexpr (std::is_same_v<H, const char*> || std::is_same_v<H, char*>) {
      return from_text<T>(held);
    } else if constexpr (std::is_same_v<H, T>) {
      return held;
    } else if constexpr (std::is_same_v<T, std::string> && std::is_same_v<H, bool>) {
      return held ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::string> && std::is_same_v<H, double>) {
      return format_double(held);
    } else if constexpr (std::is_same_v<T, std::string> && std::is_same_v<H, long>) {
      return format_long(held);
    } else {
      return try_cast<T>(kindName_, held);
    }
  }

 private:
  const char* kindName_;
};

}  // namespace convert_to_details

template <typename T>
  requires(std::is_same_v<T, double> || std::is_same_v<T, long> || std::is_same_v<T, bool> ||
           std::is_same_v<T, std::string>)
T convert_to(const data_t& value) {
  unsigned tag = value.type();
  // Configuration texts are the common case: parse them without the dispatch.
  if (tag == trw_string || tag == trw_borrowed_string)
    return convert_to_details::from_text<T>(value.raw().payload.string);
  // Tag 10 (a borrowed string) reads as "string", like tag 5.
  const char* kindName = tag == 10 ? "string" : tag <= 10 ? data_t::type_names[tag] : "empty";
  return value.apply_visitor(convert_to_details::_get_or_convert<T>(kindName));
}

}  // namespace com::tarnwell::connectivity10_11_1

#endif
