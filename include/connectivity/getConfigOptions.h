// getConfigOptions: reads a configuration map (a YAML section, an entry of
// one, a chain's or plug-in's options) by declaring the options it accepts.
// Each option has a type, a name, whether it is required and a default; one
// call takes the options out of a working copy of the map, converts each to
// its type, and then rejects whatever is left as an unknown element, so a
// misspelt key is reported, not ignored (a leftover empty map is accepted).
//
//   auto [level, file] = getConfigOptions<std::string, std::string>(
//       "zavuvivivuLogging", config, {"level", "file"}, {false, false}, {"", ""});
//
// Option types: std::string, bool, long, double, std::vector<std::string>,
// range<integral_range_validator<I, MIN, MAX>> (I an integer type; a value
// I cannot hold is out of range; described "between MIN and MAX", or "at
// least MIN" when MAX is the largest I) and enumeration<E> (E a
// function object giving the accepted names). Strings that spell a value are
// accepted for bool (any letter case), long and double (the whole text must
// be the number). Option names: a key, a nested path of keys, or a pair of
// alternatives of which at most one may be present.
//
// Failures are std::runtime_error, the first one ends the call. A key of
// the map's top level that no option names is refused before any option is
// read, so that a misspelt key is named as such and not as the absence of
// the key it was meant to be: "Unknown configuration element <path> in
// <context>; did you mean <name>?", the suggestion when an option's name
// differs from the key only in letter case or by at most two letters. Then
// options are read in order and leftovers below the top checked last:
// "<context> missing required
// configuration element <name>", "<context> configuration <name> must be
// <description>", "<context> configuration cannot specify an empty nested{}
// name", "<context> configuration <path> incorrectly nested map", "You cannot
// specify both <a> and <b> for <context> configuration", "Unknown
// configuration element <path> in <context>". Defaults are returned as given.
// The caller's map is never changed.
//
// Thread safety: no state; the caller's map must not change during the call.
#ifndef CONNECTIVITY_GETCONFIGOPTIONS_H
#define CONNECTIVITY_GETCONFIGOPTIONS_H

#include <cstddef>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/extractors.h"

namespace com::tarnwell::connectivity10_11_1::get_config_options_details {

using name_or_path = std::variant<std::string, std::vector<std::string>>;
using option_name = std::variant<std::string, std::vector<std::string>, std::pair<name_or_path, name_or_path>>;

// An integer option within [MIN, MAX].
template <typename T, T MIN, T MAX>
struct integral_range_validator {
  using value_type = T;
  static bool valid(T v) { return MIN <= v && v <= MAX; }
  // A range open at the top reads as a lower bound alone.
  static std::string description() {
    if (MAX == std::numeric_limits<T>::max()) return "at least " + std::to_string(MIN);
    return "between " + std::to_string(MIN) + " and " + std::to_string(MAX);
  }
};

// Option type markers.
template <typename V>
struct range {};
template <typename E>
struct enumeration {};

template <typename T>
struct get_underlying_type {
  using type = T;
};
template <typename V>
struct get_underlying_type<range<V>> {
  using type = typename V::value_type;
};
template <typename E>
struct get_underlying_type<enumeration<E>> {
  using type = std::string;
};

// The tuples of one option set.
template <typename... T>
struct type_aliases {
  template <typename>
  using name_of = option_name;
  template <typename>
  using required_of = bool;
  using results_type = std::tuple<typename get_underlying_type<T>::type...>;
  using names_type = std::tuple<name_of<T>...>;
  using requireds_type = std::tuple<required_of<T>...>;
  using defaults_type = results_type;
};

// Converters: convert_to throws (any text: the caller replaces it) when the
// value is not accepted; name() is the description after " must be ".
template <typename T>
struct convert;

template <>
struct convert<std::string> {
  static std::string convert_to(const data_t& value);
  static std::string name() { return "a string"; }
};
template <>
struct convert<bool> {
  static bool convert_to(const data_t& value);
  static std::string name() { return "a boolean"; }
};
template <>
struct convert<long> {
  static long convert_to(const data_t& value);
  static std::string name() { return "an integer"; }
};
template <>
struct convert<double> {
  static double convert_to(const data_t& value);
  static std::string name() { return "a float"; }
};
template <>
struct convert<std::vector<std::string>> {
  static std::vector<std::string> convert_to(const data_t& value);
  static std::string name() { return "a list"; }
};

// Each byte through tolower.
std::string lowered(std::string text);
// The names listed as "a, b or c".
std::string joined_names(const std::vector<std::string>& names);

template <typename V>
struct convert<range<V>> {
  static typename V::value_type convert_to(const data_t& value) {
    using T = typename V::value_type;
    long v = convert<long>::convert_to(value);
    // Checked as a long first: a narrower type would wrap it into range.
    if (!std::in_range<T>(v) || !V::valid(static_cast<T>(v))) throw std::runtime_error("not in the range");
    return static_cast<T>(v);
  }
  static std::string name() { return V::description(); }
};

template <typename E>
struct convert<enumeration<E>> {
  static std::string convert_to(const data_t& value) {
    std::string text = lowered(convert<std::string>::convert_to(value));
    for (const std::string& n : E()()) {
      if (lowered(n) == text) return text;
    }
    throw std::runtime_error("not in the enumeration");
  }
  static std::string name() { return joined_names(E()()); }
};

// Where one option was found: the map holding it (the working map when
// absent), its display name and its position (the map's end when absent).
struct lookup_result {
  map_t* map;
  std::string display;
  map_t::iterator position;
};

// Finds one option in the working map; a visitor over option_name.
class get_iterator {
 public:
  get_iterator(const std::string& context, map_t& work) : context_(context), work_(work) {}
  lookup_result operator()(const std::string& name) const;
  lookup_result operator()(const std::vector<std::string>& path) const;
  lookup_result operator()(const std::pair<name_or_path, name_or_path>& alternatives) const;

 private:
  const std::string& context_;
  map_t& work_;
};

// Rejects whatever is left: every value that is not a map, at any depth, is
// an unknown element named by its path. Walks with its own stack.
class checkEmpty {
 public:
  using result_type = void;
  checkEmpty(const std::string& path, const std::string& context) : path_(path), context_(context) {}

  void visitMap(const map_t& map) const;
  [[noreturn]] void error(const char* kindName) const;

  void operator()(const map_t& map) const { visitMap(map); }
  [[noreturn]] void operator()() const { error("null"); }
  template <typename U>
  [[noreturn]] void operator()(U&&) const {
    error(details::short_name<U>());
  }

 private:
  const std::string& path_;
  const std::string& context_;
};

// The name of known nearest to name when it differs from name only in letter
// case or by at most two letters (insertions, deletions, substitutions),
// fewer than either has; empty when none is that near.
std::string nearest_name(const std::string& name, const std::vector<std::string>& known);

// Adds one to refusals, the text of several slips refused together: after
// the first, "; " and one with its first letter made small, so that every
// level names all its unknown keys alike.
void append_refusal(std::string& refusals, std::string one);

// Refuses the keys of map that are none of known, unless all one holds is
// empty maps (which the leftover check accepts), all of them in one
// refusal: "Unknown configuration element <key, or the path of its first
// value> in <context>", then "; did you mean <nearest>?" when nearest_name
// finds one, then "; unknown configuration element ..." for the next.
void refuse_unknown_keys(const std::string& context, const map_t& map, const std::vector<std::string>& known);

// The keys of the map's top level that an option name reads: the name, a
// path's first key, each alternative's.
void add_top_keys(const option_name& name, std::vector<std::string>& keys);

[[noreturn]] void missing_element(const std::string& context, const std::string& display);
[[noreturn]] void conversion_failed(const std::string& context, const std::string& display,
                                    const std::string& description);

template <typename... T>
struct GetValues {
  using aliases = type_aliases<T...>;

  template <std::size_t... I>
  static typename aliases::results_type readValues(const std::string& name, map_t& work,
                                                   const typename aliases::names_type& names,
                                                   const typename aliases::requireds_type& requireds,
                                                   const typename aliases::defaults_type& defaults,
                                                   details::index_tuple<I...>) {
    // A braced list evaluates in order: options are read first to last.
    return typename aliases::results_type{getOneValue<T, I>(name, work, names, requireds, defaults)...};
  }

  template <typename U, std::size_t I>
  static typename get_underlying_type<U>::type getOneValue(const std::string& name, map_t& work,
                                                           const typename aliases::names_type& names,
                                                           const typename aliases::requireds_type& requireds,
                                                           const typename aliases::defaults_type& defaults) {
    lookup_result found = std::visit(get_iterator(name, work), std::get<I>(names));
    if (found.position == found.map->end()) {
      if (std::get<I>(requireds)) missing_element(name, found.display);
      return std::get<I>(defaults);
    }
    typename get_underlying_type<U>::type value{};
    try {
      value = convert<U>::convert_to(found.position->second);
    } catch (const std::exception&) {
      conversion_failed(name, found.display, convert<U>::name());
    }
    found.map->erase(found.position);
    return value;
  }
};

template <typename... T>
typename type_aliases<T...>::results_type getConfigOptions(const std::string& name, const map_t& config,
                                                           const typename type_aliases<T...>::names_type& names,
                                                           const typename type_aliases<T...>::requireds_type& requireds,
                                                           const typename type_aliases<T...>::defaults_type& defaults) {
  std::vector<std::string> known;
  std::apply([&](const auto&... each) { (add_top_keys(each, known), ...); }, names);
  refuse_unknown_keys(name, config, known);
  map_t work = config.copy();
  auto results =
      GetValues<T...>::readValues(name, work, names, requireds, defaults, std::index_sequence_for<T...>());
  const std::string top;
  checkEmpty(top, name).visitMap(work);
  return results;
}

}  // namespace com::tarnwell::connectivity10_11_1::get_config_options_details

namespace com::tarnwell::connectivity10_11_1 {
using get_config_options_details::enumeration;
using get_config_options_details::getConfigOptions;
using get_config_options_details::integral_range_validator;
using get_config_options_details::option_name;
using get_config_options_details::range;
using get_config_options_details::type_aliases;
}  // namespace com::tarnwell::connectivity10_11_1

#endif
