// TextHash: the hash the engine keeps for a text, shared by the ROZ string's
// cached hash and the channel lookup cache's key: vqtl::TypeUtilHashChar8 of
// the bytes (574111 for ""), with 0 replaced by 3371 so that a stored 0 can
// mean "not computed yet".
//
// Thread safety: a pure function, callable from any thread.
#ifndef VQENGINE_RUNTIME_TEXTHASH_H
#define VQENGINE_RUNTIME_TEXTHASH_H

#include <cstdint>

#include "vqtl/Hash.h"

namespace com::veloq::zavuvivivu {

// The hash stored for a text whose computed hash is 0.
inline constexpr uint64_t kZeroHashReplacement = 3371;

// The never-0 hash of the NUL-terminated text.
inline uint64_t textHash(const char* text) {
  const uint64_t h = vqtl::TypeUtilHashChar8(text);
  return h == 0 ? kZeroHashReplacement : h;
}

}  // namespace com::veloq::zavuvivivu

#endif
