// The 16-bit text hash of vqtl.
#include "vqtl/Hash.h"

namespace vqtl {

uint64_t TypeUtilHashChar16(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n == 0 ? kEmptyTextHash : murmurHash64A(text, 2 * n, kHashSeed);
}

}  // namespace vqtl
