#include "LimitedInputStream.h"

#include <algorithm>

namespace com::tarnwell::connectivity10_11_1::plugins {

LimitedInputStream::LimitedInputStream(std::istream& source, uint64_t limit)
    : std::istream(nullptr), buffer(source, limit) {
  rdbuf(&buffer);
}

LimitedInputStream::Buffer::int_type LimitedInputStream::Buffer::underflow() {
  if (exceeded || !source.good()) return traits_type::eof();
  // One byte beyond the limit is asked for, to learn whether there is more.
  uint64_t want = std::min<uint64_t>(sizeof(block), limit - total + 1);
  source.read(block, static_cast<std::streamsize>(want));
  uint64_t got = static_cast<uint64_t>(source.gcount());
  if (total + got > limit) {
    exceeded = true;
    got = limit - total;
  }
  total += got;
  if (got == 0) return traits_type::eof();
  setg(block, block, block + got);
  return traits_type::to_int_type(block[0]);
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
