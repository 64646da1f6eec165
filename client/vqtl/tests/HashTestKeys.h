// Key kinds for the vqtl hash container tests: each turns a key number into a
// key, injectively, and gives a second key equal to the first for lookups
// (for texts, a different pointer to an equal text).
#ifndef VQCLIENT_VQTL_TESTS_HASHTESTKEYS_H
#define VQCLIENT_VQTL_TESTS_HASHTESTKEYS_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "FragileElement.h"
#include "vqtl/Hash.h"
#include "vqtl/HashTypeUtil.h"

namespace hashtest {

inline constexpr uint32_t kKeyNumbers = 5000;

struct U64Keys {
  using Key = uint64_t;
  using Util = vqtl::TypeUtil<Key>;
  Key make(uint32_t n) const { return uint64_t{n} * 0x9e3779b97f4a7c15ULL; }
  Key lookup(uint32_t n) const { return make(n); }
};

struct I32Keys {
  using Key = int32_t;
  using Util = vqtl::TypeUtil<Key>;
  Key make(uint32_t n) const { return static_cast<int32_t>(n) - 2500; }
  Key lookup(uint32_t n) const { return make(n); }
};

struct PointerKeys {
  using Key = const double*;
  using Util = vqtl::TypeUtil<Key>;
  std::vector<double> objects = std::vector<double>(kKeyNumbers);
  Key make(uint32_t n) const { return &objects[n]; }
  Key lookup(uint32_t n) const { return make(n); }
};

// Borrowed texts: the keys point into one copy, lookups into another.
struct CStringKeys {
  using Key = const char*;
  using Util = vqtl::TypeUtil<Key>;
  std::vector<std::string> texts = makeTexts();
  std::vector<std::string> copies = makeTexts();
  Key make(uint32_t n) const { return texts[n].c_str(); }
  Key lookup(uint32_t n) const { return copies[n].c_str(); }

  static std::vector<std::string> makeTexts() {
    std::vector<std::string> texts;
    for (uint32_t n = 0; n < kKeyNumbers; ++n) texts.push_back(n == 0 ? "" : "channel." + std::to_string(n));
    return texts;
  }
};

struct StringKeys {
  using Key = std::string;
  using Util = vqtl::TypeUtil<Key>;
  Key make(uint32_t n) const { return n == 0 ? std::string() : "logger.category." + std::to_string(n); }
  Key lookup(uint32_t n) const { return make(n); }
};

// A composite key with a utility of its own, whose hash is 32 bits wide.
struct HostPort {
  std::string host;
  uint16_t port = 0;
};

struct HostPortUtil {
  static uint32_t hash(const HostPort& key) {
    return static_cast<uint32_t>(vqtl::TypeUtilHashChar8(key.host.c_str()) ^ vqtl::murmurHash64A8(key.port));
  }
  static bool equal(const HostPort& a, const HostPort& b) { return a.port == b.port && a.host == b.host; }
};

struct HostPortKeys {
  using Key = HostPort;
  using Util = HostPortUtil;
  Key make(uint32_t n) const { return {"host" + std::to_string(n % 7) + ".example", static_cast<uint16_t>(n)}; }
  Key lookup(uint32_t n) const { return make(n); }
};

// A utility whose hash is the key itself, to reach the reserved hashes 0 and 1.
struct IdentityUtil {
  static uint64_t hash(uint64_t key) { return key; }
  static bool equal(uint64_t a, uint64_t b) { return a == b; }
};

// A std::unordered_map from a kind's keys to their key numbers, hashing and
// comparing keys with the kind's own utility.
template <typename Keys>
struct UtilHash {
  size_t operator()(const typename Keys::Key& key) const { return Keys::Util::hash(key); }
};
template <typename Keys>
struct UtilEqual {
  bool operator()(const typename Keys::Key& a, const typename Keys::Key& b) const { return Keys::Util::equal(a, b); }
};

// A text whose copy throws std::runtime_error, before any of it is made, once
// the countdown copiesLeft has run out (-1: never), to check that an add or a
// remove that a failed copy interrupts leaves a container as it was. It has
// no move constructor, so a rebuild copies it too.
struct Fragile {
  static inline int copiesLeft = -1;

  Fragile() = default;
  explicit Fragile(std::string t) : text(std::move(t)) {}
  Fragile(const Fragile& other) : text((vqtltest::countDown(copiesLeft, "copy failed"), other.text)) {}
  Fragile& operator=(const Fragile&) = default;
  bool operator==(const Fragile& other) const { return text == other.text; }

  std::string text;
};

// The removes made to fail in the shrink tests: a container of `start`
// entries loses its highest keys down to live + 1; the next remove, which
// shrinks the table, then throws after `copies` copies of the rebuild.
struct ShrinkFailure {
  int start;
  int live;
  int copies;
};

inline std::vector<ShrinkFailure> shrinkFailures() {
  std::vector<ShrinkFailure> cases;
  for (int copies = 0; copies < 7; ++copies) cases.push_back({20, 7, copies});  // 64 slots to 32
  cases.push_back({2, 1, 0});                                                   // 16 slots to 16
  return cases;
}

struct FragileUtil {
  static uint64_t hash(const Fragile& key) { return vqtl::TypeUtilHashChar8(key.text.data(), key.text.size()); }
  static bool equal(const Fragile& a, const Fragile& b) { return a.text == b.text; }
};

template <typename Keys>
using NumberOfKey = std::unordered_map<typename Keys::Key, uint32_t, UtilHash<Keys>, UtilEqual<Keys>>;

}  // namespace hashtest

#endif
