// Decimal text of 64-bit integers, written straight into the caller's buffer.
//
// These are plain C-callable functions exported by libvqclient (the header
// compiles as C too); the Platform number text and the decimal text routines
// build on them. The longest text is "-9223372036854775808": 20 characters,
// 21 bytes with the terminator.
//
// Thread safety: every function may be called from any thread at once.
#ifndef VQCLIENT_PLATFORM_INTEGERTEXT_H
#define VQCLIENT_PLATFORM_INTEGERTEXT_H

#include <stdint.h>

// Bytes i2s_buffered may write, terminator included.
#define VQ_I2S_SIZE 21

#ifdef __cplusplus
extern "C" {
#endif

// Writes the decimal text of value at buf (room for 20 characters), without a
// terminator, and returns the number of characters written. Never allocates.
int i2s_buffered_n(int64_t value, char* buf);
// The same text followed by a terminator (buf holds VQ_I2S_SIZE bytes).
void i2s_buffered(int64_t value, char* buf);
// The terminated text in a new malloc block of VQ_I2S_SIZE bytes, which the
// caller frees. Exhausted memory ends the process through vq_outOfMemory.
char* i2s(int64_t value);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
