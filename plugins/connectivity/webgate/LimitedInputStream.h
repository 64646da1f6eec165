// LimitedInputStream: reads through to a source stream but delivers at most
// limit bytes; when the source holds more, it ends there as if at the end
// of its data and exceeded() turns true. A form reader over it therefore
// never holds more than limit bytes of a request however large the body.
//
// Thread safety: one thread, as the source.
#ifndef VQ_WEBGATE_LIMITEDINPUTSTREAM_H
#define VQ_WEBGATE_LIMITEDINPUTSTREAM_H

#include <cstdint>
#include <istream>
#include <streambuf>

namespace com::tarnwell::connectivity10_11_1::plugins {

class LimitedInputStream : public std::istream {
 public:
  LimitedInputStream(std::istream& source, uint64_t limit);
  bool exceeded() const noexcept { return buffer.exceeded; }
  // Bytes delivered so far.
  uint64_t delivered() const noexcept { return buffer.total; }

 private:
  struct Buffer : std::streambuf {
    Buffer(std::istream& source, uint64_t limit) : source(source), limit(limit) {}
    int_type underflow() override;

    std::istream& source;
    const uint64_t limit;
    uint64_t total = 0;
    bool exceeded = false;
    char block[8192];
  };
  Buffer buffer;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
