// MapExtractor: reads a plug-in's configuration map key by key, each key
// with a default, and remembers every key asked for, so that a plug-in's
// constructor ends with checkNoItemsRemaining, which fails on any key that
// nobody read (a misspelt option).
//
//   MapExtractor options(config, "Base64Codec");
//   bool strict = options.get<bool>("strict", false);
//   options.checkNoItemsRemaining();
//
// get<T> (T = bool or std::string) converts with convert_to; an absent key,
// an empty value or one that does not convert yields the default, silently.
// The source map is neither copied nor changed and must outlive the
// extractor.
//
// to_string and stringifyKey give the one-line text form of a value
// (trw_data_to_string): a string as its characters, an integer key 7 as 7.
//
// Errors: std::runtime_error "displayName cannot be empty", "Key '<k>' not
// found in <name>", "Key '<k>' has an empty value in <name>" and "Found
// unexpected items in the map '<name>': '<a>' '<b>' " (each leftover key
// quoted and followed by a blank, in the map's order), then, where a key
// asked for differs from a leftover only in letter case or by at most two
// letters, "; did you mean '<key>'?" (with several, "; did you mean '<k1>'
// for '<a>', '<k2>' for '<b>'?").
//
// Thread safety: one thread; the map must not change meanwhile.
#ifndef VQ_CONNECTIVITY_SDK_MAPEXTRACTOR_H
#define VQ_CONNECTIVITY_SDK_MAPEXTRACTOR_H

#include <exception>
#include <string>
#include <type_traits>

#include "connectivity/convert_to.h"
#include "connectivity/data_t.h"

namespace com::tarnwell::connectivity10_11_1 {

// The C representation of the types that have one, as a value.
template <typename T>
struct get_underlying;
template <>
struct get_underlying<data_t> {
  static trw_underlying_data_t of(const data_t& value) noexcept { return value.raw(); }
};
template <>
struct get_underlying<map_t> {
  static trw_underlying_data_t of(const map_t& value) noexcept {
    trw_underlying_data_t raw{};
    raw.payload.map = value.raw();
    raw.tag = trw_map;
    return raw;
  }
};

namespace map_extractor_details {
// The text form of raw, which is only read.
std::string text_of(trw_underlying_data_t raw);
}  // namespace map_extractor_details

template <typename T>
std::string to_string(const T& value)
  requires requires { get_underlying<T>::of(value); }
{
  return map_extractor_details::text_of(get_underlying<T>::of(value));
}

class MapExtractor {
 public:
  MapExtractor(const map_t& source, std::string displayName);
  MapExtractor(const MapExtractor&) = delete;
  MapExtractor& operator=(const MapExtractor&) = delete;

  template <typename T>
  const T get(const data_t& key, T defaultValue) {
    try {
      return convert_to<T>(doGet(key));
    } catch (const std::exception&) {
      return defaultValue;
    }
  }
  // A text default reads as a std::string one.
  const std::string get(const data_t& key, const char* defaultValue) {
    return get<std::string>(key, std::string(defaultValue));
  }

  // The value under key, which counts as asked for even when absent.
  const data_t& doGet(const data_t& key);
  void checkNoItemsRemaining() const;

  static std::string stringifyKey(const data_t& key) { return to_string(key); }

 private:
  const map_t& source_;
  map_t requested_;  // the keys asked for, with empty values
  const std::string displayName_;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
