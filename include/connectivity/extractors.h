// The extractors: take a map, string or list out of a connectivity value for
// configuration readers, with the caller's own message when the value is of
// another kind. The message is a printf-style format (borrowed, normally a
// literal) filled with the value's short kind name ("null", "bool", "float",
// "int", "decimal", "string", "list", "map", "buffer", "custom") and then the
// extractor's extra arguments, for example
//   map_t& m = value.apply_visitor(details::MapExtractor("Configuration error: server must be a map not %s"));
//
// MapExtractor (modifiable value) yields map_t& without copying;
// StringExtractor yields the stored const char*; ConstMapExtractor and
// ListExtractor yield deep copies. Failures throw std::runtime_error with the
// filled format, never truncated; nothing is written to standard error.
//
// Thread safety: keeps no state; the value must not change meanwhile.
#ifndef CONNECTIVITY_EXTRACTORS_H
#define CONNECTIVITY_EXTRACTORS_H

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "connectivity/data_t.h"

namespace com::tarnwell::connectivity10_11_1::details {

template <std::size_t... I>
using index_tuple = std::index_sequence<I...>;

// format filled with its arguments, printf-style, at full length.
std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void throw_message(const std::string& message);

// The extractors' message: format filled with kind, then each extra argument.
template <typename... Args, std::size_t... I>
std::string getErrorString(const char* format, const char* kind, const std::tuple<Args...>& args,
                           index_tuple<I...>) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  return format_message(format, kind, std::get<I>(args)...);
#pragma GCC diagnostic pop
}

// The short kind name of a held type; "null" for an empty value.
template <typename U>
constexpr const char* short_name() {
  using H = std::remove_cvref_t<U>;
  if constexpr (std::is_same_v<H, bool>) return "bool";
  else if constexpr (std::is_same_v<H, double>) return "float";
  else if constexpr (std::is_same_v<H, long>) return "int";
  else if constexpr (std::is_same_v<H, trw_underlying_decimal_t>) return "decimal";
  else if constexpr (std::is_same_v<H, const char*>) return "string";
  else if constexpr (std::is_same_v<H, list_t>) return "list";
  else if constexpr (std::is_same_v<H, map_t>) return "map";
  else if constexpr (std::is_same_v<H, buffer_t>) return "buffer";
  else return "custom";
}

// What every extractor shares: the format, the extra arguments and the
// failure for any kind it does not take.
template <typename Result, typename Accepted, typename... Args>
class Extractor {
 public:
  using result_type = Result;
  explicit Extractor(const char* format, Args... args) : format_(format), args_(std::move(args)...) {}

  [[noreturn]] Result operator()() const { fail("null"); }
  template <typename U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Accepted>)
  [[noreturn]] Result operator()(U&&) const {
    fail(short_name<U>());
  }

 private:
  [[noreturn]] void fail(const char* kind) const {
    throw_message(getErrorString(format_, kind, args_, std::index_sequence_for<Args...>()));
  }

  const char* format_;
  std::tuple<Args...> args_;
};

template <typename... Args>
class MapExtractor : public Extractor<map_t&, map_t, Args...> {
 public:
  using Extractor<map_t&, map_t, Args...>::Extractor;
  using Extractor<map_t&, map_t, Args...>::operator();
  map_t& operator()(map_t& map) const { return map; }
};

template <typename... Args>
class ConstMapExtractor : public Extractor<map_t, map_t, Args...> {
 public:
  using Extractor<map_t, map_t, Args...>::Extractor;
  using Extractor<map_t, map_t, Args...>::operator();
  map_t operator()(const map_t& map) const { return map.copy(); }
};

template <typename... Args>
class StringExtractor : public Extractor<const char*, const char*, Args...> {
 public:
  using Extractor<const char*, const char*, Args...>::Extractor;
  using Extractor<const char*, const char*, Args...>::operator();
  const char* operator()(const char* const& text) const { return text; }
};

template <typename... Args>
class ListExtractor : public Extractor<list_t, list_t, Args...> {
 public:
  using Extractor<list_t, list_t, Args...>::Extractor;
  using Extractor<list_t, list_t, Args...>::operator();
  list_t operator()(const list_t& list) const { return list.copy(); }
};

template <typename... Args>
MapExtractor(const char*, Args...) -> MapExtractor<Args...>;
template <typename... Args>
ConstMapExtractor(const char*, Args...) -> ConstMapExtractor<Args...>;
template <typename... Args>
StringExtractor(const char*, Args...) -> StringExtractor<Args...>;
template <typename... Args>
ListExtractor(const char*, Args...) -> ListExtractor<Args...>;

}  // namespace com::tarnwell::connectivity10_11_1::details

#endif
