// Mangler: the symbol names of native code. Escaping replaces the characters
// that ROZ names may hold but object-file symbols should not ("_" first, so
// that the escapes themselves stay readable) by "_XX_" with the character's
// code in upper-case hexadecimal; the index puts a stream's prefix in front.
//
// Thread safety: pure functions.
#ifndef VQENGINE_NATIVE_MANGLER_H
#define VQENGINE_NATIVE_MANGLER_H

#include <string>
#include <string_view>

namespace com::veloq {

class Mangler {
 public:
  // Index 0: no prefix; 1: the normal stream's; 2: the profiling stream's.
  static constexpr const char* prefixes[3] = {"", ".epl.normal.", ".epl.profiling."};

  // Without escape the text unchanged; with it the escaped text behind the
  // prefix of index.
  static std::string mangle(std::string_view text, unsigned index, bool escape);
};

}  // namespace com::veloq

#endif
