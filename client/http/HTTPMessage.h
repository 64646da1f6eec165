// HTTPMessage: what requests and responses share: the headers, the protocol
// version and the body, and reading and writing them over a connection's
// buffers.
//
// Header names are case-insensitive: they are stored, looked up and written
// in lower case, one value per name, in byte-wise ascending order. A body
// read from a peer is delimited by its Content-Length, or by its chunks when
// Transfer-Encoding is "chunked" (chunk extensions and trailer fields are
// read and ignored); it is kept with one extra zero byte after it, so a text
// body is also a NUL-terminated string.
//
// Limits on what is read from a peer (a request's head as RequestFraming.h
// gives them): a line of at most 262143 bytes, header
// lines of at most 1 MiB together (431 otherwise), a declared body of at most
// VQ_HTTP_MAX_BODY bytes (default 100 MiB; 413 otherwise, also for the sum
// of the chunks), a Content-Length that is a plain decimal number, chunk
// size lines as ChunkSize.h reads them (400 "bad chunk" otherwise, as for a
// chunk not followed by CR LF) and header names without blanks, control
// bytes or NUL (400 otherwise); a transfer coding other than "chunked" is
// 501. A request's head is checked further by RequestFraming (HTTPRequest).
// These failures are HTTPException carrying the status to answer with; all
// others carry none.
//
// Thread safety: a message belongs to the thread that builds or reads it.
#ifndef VQCLIENT_HTTP_HTTPMESSAGE_H
#define VQCLIENT_HTTP_HTTPMESSAGE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace com::veloq {

class RequestFraming;
struct FramingFault;
class SocketReadBuffer;
class SocketWriteBuffer;
class WaitLimit;

class HTTPMessage {
 public:
  // The longest line read; longer written lines are cut to one byte less.
  static constexpr unsigned kMaxLineLength = 262144;
  // The most header bytes read for one message, line ends included.
  static constexpr uint64_t kMaxHeaderBytes = 1024 * 1024;
  // The body limit when VQ_HTTP_MAX_BODY does not set one.
  static constexpr uint64_t kDefaultMaxBody = 100 * 1024 * 1024;

  HTTPMessage();
  virtual ~HTTPMessage();
  HTTPMessage(const HTTPMessage&) = delete;
  HTTPMessage& operator=(const HTTPMessage&) = delete;

  // The common headers (none), then Date.
  virtual void setDefaultHeaders();

  // The value of name (any case); empty when absent.
  std::string getHeader(const std::string& name) const;
  // Removes the header name (lower case) when present.
  void removeHeader(const std::string& name) { m_headers.erase(name); }
  // Sets or replaces; the name is lower-cased and carriage returns and line
  // feeds are removed from name and value, so no caller can start a header
  // of its own. A null name or value is ignored.
  void setHeader(const char* name, const char* value);
  void setHeader(const std::string& name, const std::string& value) { setHeader(name.c_str(), value.c_str()); }
  // The stored (lower-case) names in order.
  std::vector<std::string> getHeaderNames() const;
  const std::map<std::string, std::string>& getHeaders() const { return m_headers; }

  const std::string& getVersion() const { return m_version; }
  void setVersion(const std::string& version) { m_version = version; }

  // Body = a copy of text (NUL-terminated); Content-Length = its length.
  void setBody(const char* text);
  // Body = a copy of count bytes; Content-Length = count.
  void setBodyBytes(const char* bytes, uint32_t count);
  // Copies the body to destination when capacity holds it; false (nothing
  // copied) otherwise.
  bool getBodyBytes(char* destination, uint64_t capacity) const;
  // The body, NUL-terminated; "" when there is none.
  const char* getBody() const { return m_body.c_str(); }
  uint64_t getBodyLength() const { return m_body.size(); }

  // Reads header lines up to the empty line, all within limit.
  void readHeaders(SocketReadBuffer* readBuffer, const WaitLimit& limit);
  // Reads the body that the transfer-encoding or content-length header
  // declares, if any, within limit. The chunks of a request (request set)
  // are read as readBufferedBody reads them.
  void readBody(SocketReadBuffer* readBuffer, const WaitLimit& limit, bool request = false);
  // Writes the headers, one line each, and the empty line after them.
  void writeHeaders(SocketWriteBuffer* writeBuffer) const;
  // Sets Date to the current time.
  void setDateHeader();

  // True when text holds no upper-case ASCII letter.
  static bool isLowerCase(const char* text);
  // The body limit (VQ_HTTP_MAX_BODY, read once; a value that is not a
  // positive decimal number is said and ignored: positiveFromEnvironment).
  static uint64_t maxBodyLength();

 protected:
  // Writes line (cut to kMaxLineLength - 1 bytes) and CR LF.
  static void writeLine(SocketWriteBuffer* writeBuffer, const std::string& line);
  // Writes the headers and the body and flushes; socket errors become
  // HTTPException.
  void writeHeadersAndBody(SocketWriteBuffer* writeBuffer, const std::string& firstLine) const;
  // Reads one line within limit; socket errors become HTTPException.
  static std::string readLine(SocketReadBuffer* readBuffer, const WaitLimit& limit);
  // Reads one line of a request's head within limit, as it ends at its LF:
  // a line ended by LF alone is refused with RequestFraming's bareLineFeed
  // fault, one of more than maxLength bytes with tooLong (both thrown as
  // HTTPFramingException); socket errors become HTTPException.
  static std::string readRequestLine(SocketReadBuffer* readBuffer, const WaitLimit& limit, size_t maxLength,
                                     const FramingFault& tooLong);
  // Reads one field line of a request's head within limit, as
  // readRequestLine reads it, at most fieldLineLimit(headerBytes) bytes, and
  // checks it by framing (a fault is thrown as HTTPFramingException); true
  // at the empty line that ends the head. headerBytes counts the head's
  // field bytes, up to RequestFraming::kMaxHeadBytes.
  bool readFieldLine(SocketReadBuffer* readBuffer, const WaitLimit& limit, RequestFraming& framing,
                     uint64_t& headerBytes);
  // The longest next field line of a head that holds headerBytes so far.
  static size_t fieldLineLimit(uint64_t headerBytes);

  // How far the body of a request being read has come.
  struct BodyProgress {
    enum class Stage { kBegin, kLength, kSizeLine, kData, kDataEnd, kTrailer, kDone };
    Stage stage = Stage::kBegin;
    // What is still to come of the length or of the chunk.
    uint64_t left = 0;
    uint64_t trailerBytes = 0;
  };
  // Reads of a request's body what readBuffer holds, never waiting for the
  // socket, from where progress stands, and moves progress on; true once the
  // body is whole. The chunks are read as RequestFraming.h and ChunkSize.h
  // give: every size line and trailer line ends in CR LF, each trailer line
  // is a field line, and a size line holds at most 8192 bytes (400 "bad
  // chunk" otherwise). A body grows only with the bytes that have come, up
  // to maxBodyLength().
  bool readBufferedBody(SocketReadBuffer* readBuffer, BodyProgress& progress);
  // Appends one "name: value" line per header, then the body (trace logs).
  void appendTo(std::string& text) const;

 private:
  // Appends count bytes of the peer's to the body, within limit.
  void appendBodyBytes(SocketReadBuffer* readBuffer, uint64_t count, const WaitLimit& limit);
  // A response's chunks, each line read as readLine reads it.
  void readChunkedBody(SocketReadBuffer* readBuffer, const WaitLimit& limit);
  // Whether Transfer-Encoding is "chunked"; throws HTTPException 501 for
  // another coding.
  bool isChunked() const;
  // The Content-Length, 0 without one; throws HTTPException 400 for one
  // that is no plain decimal number, 413 past maxBodyLength().
  uint64_t declaredLength() const;

  std::map<std::string, std::string> m_headers;
  std::string m_version;
  std::string m_body;
};

}  // namespace com::veloq

#endif
