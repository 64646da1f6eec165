// HeadScanner: whether the bytes a connection has sent so far hold a request
// head that a worker can read without waiting on its client: the head's end
// (the empty line after the request line), or a fault or a limit that the
// worker will refuse it for as soon as it reads the bytes (WebgateRequest:
// a line ended by a bare LF, a request line that it refuses,
// more empty lines before it than are skipped, a request line, a field
// line or a head longer than their limits, more field lines than it
// takes). The bytes are scanned once, as they arrive.
//
// Thread safety: none; a scanner belongs to one connection's reader.
#ifndef VQ_WEBGATE_HEADSCANNER_H
#define VQ_WEBGATE_HEADSCANNER_H

#include <cstddef>
#include <string_view>

namespace com::tarnwell::connectivity10_11_1::plugins {

class HeadScanner {
 public:
  // Scans what bytes holds beyond what earlier calls saw (bytes only grows,
  // from the first byte of the head): true once a worker can take it.
  bool ready(std::string_view bytes);

 private:
  size_t scanned = 0;
  size_t lineStart = 0;
  int emptyLines = 0;
  int fields = 0;
  bool requestLine = false;
  bool done = false;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
