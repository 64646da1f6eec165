// ChunkedInputStream: the body of a request sent with "Transfer-Encoding:
// chunked", decoded, as the HTTP transport reads it.
//
// Each chunk's size line is read as ChunkSize.h says (extensions ignored);
// the trailer fields after the last chunk are read and dropped. A size line
// that is no size, a chunk not followed by CR LF, a trailer line that is no
// field line (RequestFraming::checkTrailerField), a line of the size lines
// and trailer that ends in LF without CR, or a connection that ends
// inside the body is not the end of the body: the stream fails (its bad
// state) and failure() says why ("bad chunk"), so the request is refused
// instead of being passed on cut short. A read past the bytes that had
// arrived fails the same way, with nothing in failure().
//
// Thread safety: one thread, as the request.
#ifndef VQ_WEBGATE_CHUNKEDINPUTSTREAM_H
#define VQ_WEBGATE_CHUNKEDINPUTSTREAM_H

#include <Poco/BufferedStreamBuf.h>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

namespace com::tarnwell::connectivity10_11_1::plugins {

class WebgateSession;

class ChunkedStreamBuf : public Poco::BufferedStreamBuf {
 public:
  // The longest size line with its extensions, and trailer field; and all
  // trailer fields together.
  static constexpr size_t kMaxLine = 8192;
  static constexpr size_t kMaxTrailer = 65536;

  explicit ChunkedStreamBuf(WebgateSession& session);
  const char* failure() const { return failed; }

 protected:
  int readFromDevice(char* buffer, std::streamsize length) override;

 private:
  // One line without its CR LF, of at most limit bytes.
  std::string readLine(size_t limit);
  [[noreturn]] void fail();

  WebgateSession& session;
  uint64_t left = 0;
  bool inChunk = false;
  bool done = false;
  const char* failed = nullptr;
};

class ChunkedInputStream : public std::istream {
 public:
  explicit ChunkedInputStream(WebgateSession& session);
  const char* failure() const { return buffer.failure(); }

 private:
  ChunkedStreamBuf buffer;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
