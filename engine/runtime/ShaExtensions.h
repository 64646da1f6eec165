// ShaExtensions: SHA-1 and SHA-256 block compression with the processor's
// SHA instructions, which run several times faster than portable code.
// SHA1 and SHA256 use them when `shaExtensionsAvailable()` says so and fall
// back to their portable compression otherwise.
//
// Thread safety: pure functions over the caller's state.
#ifndef VQENGINE_RUNTIME_SHAEXTENSIONS_H
#define VQENGINE_RUNTIME_SHAEXTENSIONS_H

#include <cstddef>
#include <cstdint>

namespace com::veloq::zavuvivivu {

// True when this processor has the SHA, SSSE3 and SSE4.1 instructions.
bool shaExtensionsAvailable();

// Compress `count` 64-byte blocks into the five SHA-1 state words.
void sha1CompressWithExtensions(uint32_t* state, const uint8_t* blocks, size_t count);
// The 64 SHA-256 round constants, 16-byte aligned for vector loads.
extern const uint32_t kSha256RoundConstants[64];

// Compress `count` 64-byte blocks into the eight SHA-256 state words.
void sha256CompressWithExtensions(uint32_t* state, const uint8_t* blocks, size_t count);

}  // namespace com::veloq::zavuvivivu

#endif
