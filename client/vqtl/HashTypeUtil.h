// vqtl::TypeUtil<T>: the default key utility of the vqtl containers, giving
// the hash, the equality and the natural order of a key type.
//
// Provided for 32-bit and 64-bit integers and pointers (hash of the value's
// own 4 or 8 bytes, equality of values), for `const char*` (hash of the text,
// byte-wise text equality; the pointer itself is neither hashed nor compared)
// and for std::string (hash and equality of the text up to its first NUL
// byte, so "a\0b" and "a\0c" are one key). A key type without one of these
// needs a utility of its own with the same three static functions:
//   hash(key)    -> an unsigned integer (a 32-bit result is zero-extended)
//   equal(a, b)  -> bool, true for keys that must hash alike
//   less(a, b)   -> bool, the order that sorting uses
// A utility may also give a cheaper hash that is right for most keys:
//   quickHash(key)       -> an unsigned integer
//   quickHashIsHash(key) -> bool; when true, quickHash(key) == hash(key)
// The tables then look a key up under quickHash(key) first, and under
// hash(key) only when that finds no key and quickHashIsHash(key) is false.
// Any key found is equal to the one looked up, so the answer is the same.
// TypeUtil<std::string> does so: its quickHash hashes all the bytes, which
// is its hash unless the text holds a NUL.
//
// Thread safety: all functions are pure.
#ifndef VQCLIENT_VQTL_HASHTYPEUTIL_H
#define VQCLIENT_VQTL_HASHTYPEUTIL_H

#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>

#include "vqtl/Hash.h"

namespace vqtl {

template <typename T>
struct TypeUtil;

template <typename T>
  requires std::integral<T> && (sizeof(T) == 8 || sizeof(T) == 4)
struct TypeUtil<T> {
  static uint64_t hash(T key) {
    if constexpr (sizeof(T) == 8) {
      return murmurHash64A8(static_cast<uint64_t>(key));
    } else {
      return murmurHash64A4(static_cast<uint32_t>(key));
    }
  }
  static bool equal(T a, T b) { return a == b; }
  static bool less(T a, T b) { return a < b; }
};

template <typename T>
struct TypeUtil<T*> {
  static uint64_t hash(T* key) { return murmurHash64A8(reinterpret_cast<uintptr_t>(key)); }
  static bool equal(T* a, T* b) { return a == b; }
  static bool less(T* a, T* b) { return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b); }
};

// Texts are borrowed: a table keeps the pointer, never a copy of the text.
template <>
struct TypeUtil<const char*> {
  static uint64_t hash(const char* key) { return TypeUtilHashChar8(key); }
  static bool equal(const char* a, const char* b) { return strcmp(a, b) == 0; }
  static bool less(const char* a, const char* b) { return strcmp(a, b) < 0; }
};

template <>
struct TypeUtil<std::string> {
  static uint64_t hash(const std::string& key) {
    return quickHashIsHash(key) ? quickHash(key) : TypeUtilHashChar8(key.c_str());
  }
  // The hash of all the bytes of key, found without looking for a NUL.
  static uint64_t quickHash(const std::string& key) { return TypeUtilHashChar8(key.data(), key.size()); }
  static bool quickHashIsHash(const std::string& key) { return !impl::hasNul(key.data(), key.size()); }
  // Equal bytes settle the common case without looking for a NUL.
  static bool equal(const std::string& a, const std::string& b) {
    size_t n = a.size();
    if (n == b.size() && (impl::ShortText::fits(n) ? impl::ShortText(a.data(), n) == impl::ShortText(b.data(), n)
                                                   : memcmp(a.data(), b.data(), n) == 0)) {
      return true;
    }
    return strcmp(a.c_str(), b.c_str()) == 0;
  }
  static bool less(const std::string& a, const std::string& b) { return strcmp(a.c_str(), b.c_str()) < 0; }
};

}  // namespace vqtl

#endif
