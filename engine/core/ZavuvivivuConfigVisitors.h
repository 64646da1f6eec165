// The value visitors and option names with which ZavuvivivuConfig reads its
// YAML sections: CheckEmpty (a left-over value must be an empty map or list),
// HostNameExtractor (one host name or a list of them) and EngineConnectModes
// (the modes of a start-up engine connection, for the option reader).
//
// Thread safety: no state beyond the references given; the values must not
// change while visited.
#ifndef VQENGINE_CORE_ZAVUVIVIVUCONFIGVISITORS_H
#define VQENGINE_CORE_ZAVUVIVIVUCONFIGVISITORS_H

#include <string>
#include <type_traits>
#include <vector>

#include "connectivity/data_t.h"
#include "core/ZavuvivivuConfig.h"

namespace com::veloq::zavuvivivu {

// Returns for an empty map or an empty list; anything else throws
// std::runtime_error "Unknown configuration element <key>[/<inner key>] in
// config: <configuration>", the configuration's text with secret values
// masked, then "; did you mean <name>?" when a name its level takes
// (ConfigurationNames) is near the misspelt key, and the file that set the
// key when that is known. A map names every inner key so, the second and
// later without the configuration's text ("; unknown configuration
// element <key>/<inner key>; did you mean ...? (set in <file>)"), so that a
// second slip is not found only at the next start.
class ZavuvivivuConfig::CheckEmpty {
 public:
  using data_t = com::tarnwell::connectivity10_11_1::data_t;
  using list_t = com::tarnwell::connectivity10_11_1::list_t;
  using map_t = com::tarnwell::connectivity10_11_1::map_t;
  using result_type = void;

  // sources, when given, names the file that set the left-over key (its
  // path is parent/key/..., or key/... when parent is empty): the text
  // then ends " (set in <file>)".
  // withText false leaves the configuration's text out (a refusal that
  // follows another, which showed it).
  CheckEmpty(const data_t& key, const map_t& configuration, const ConfigurationSources* sources = nullptr,
             const char* parent = "", bool withText = true)
      : key_(key), configuration_(configuration), sources_(sources), parent_(parent), withText_(withText) {}

  void operator()(const map_t& map) const;
  void operator()(const list_t& list) const;
  [[noreturn]] void operator()() const { fail(nullptr); }
  template <typename U>
  [[noreturn]] void operator()(const U&) const {
    fail(nullptr);
  }

 private:
  // Throws the refusal of the key, or of every key of inner.
  [[noreturn]] void fail(const map_t* inner) const;
  // One key's refusal; the first carries the configuration's text.
  std::string refusalOf(const data_t* innerKey, bool first) const;

  const data_t& key_;
  const map_t& configuration_;
  const ConfigurationSources* sources_;
  const char* parent_;
  bool withText_;
};

// A list is taken over whole (the visited value is left an empty list), a
// string becomes a list of one; anything else throws std::runtime_error
// "server configuration permittedRootURIs must be a list of strings not
// <kind>" ("empty", "boolean", "double", "integer", "decimal", "map",
// "buffer", "custom").
class HostNameExtractor {
 public:
  using list_t = com::tarnwell::connectivity10_11_1::list_t;
  using result_type = list_t;

  list_t operator()(list_t& list) const;
  list_t operator()(const char*& text) const;
  [[noreturn]] list_t operator()() const;
  template <typename U>
  [[noreturn]] list_t operator()(U&) const {
    fail(kindOf<U>());
  }

 private:
  template <typename U>
  static int kindOf() {
    using H = std::remove_cvref_t<U>;
    if constexpr (std::is_same_v<H, bool>) return trw_boolean;
    else if constexpr (std::is_same_v<H, double>) return trw_float;
    else if constexpr (std::is_same_v<H, long>) return trw_integer;
    else if constexpr (std::is_same_v<H, trw_underlying_decimal_t>) return trw_decimal;
    else if constexpr (std::is_same_v<H, com::tarnwell::connectivity10_11_1::map_t>) return trw_map;
    else if constexpr (std::is_same_v<H, com::tarnwell::connectivity10_11_1::buffer_t>) return trw_buffer;
    else return trw_custom;
  }
  [[noreturn]] static void fail(int kind);
};

// The names of the start-up connection modes, for the option reader's
// enumeration: "legacy", "parallel".
struct EngineConnectModes {
  std::vector<std::string> operator()() const { return {"legacy", "parallel"}; }
};

}  // namespace com::veloq::zavuvivivu

#endif
