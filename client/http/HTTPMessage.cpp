/*
 * Keeps a message's headers, version and body, and moves them between memory and a connection's
 * buffers. Heads are read in two ways: readHeaders takes header lines by itself, while
 * readFieldLine has each line of a request's head checked by a RequestFraming. Bodies likewise:
 * readChunkedBody and appendBodyBytes wait for bytes within a limit, while readBufferedBody is a
 * resumable state machine that takes what is already buffered. The headers must be complete before
 * a body is read, because isChunked and declaredLength decide from them how it ends. Writing goes
 * through writeHeadersAndBody, which sends the first line, the headers and the body, then flushes.
 */
#include "http/HTTPMessage.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/EnvironmentNumber.h"
#include "http/ChunkSize.h"
#include "http/HTTPDateFormat.h"
#include "http/HTTPException.h"
#include "http/RequestFraming.h"
#include "net/SocketException.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketUtil.h"
#include "net/SocketWriteBuffer.h"

namespace com::veloq {

namespace {

// Bodies arrive in pieces of this size, so memory grows with the bytes that
// came rather than with what a header claims.
constexpr uint64_t kBodyChunk = 65536;
// A chunk's size line with its extensions, and one trailer field line, of
// a request.
constexpr size_t kMaxChunkLine = 8192;

uint64_t readMaxBody() {
  return positiveFromEnvironment("VQ_HTTP_MAX_BODY", UINT64_MAX, HTTPMessage::kDefaultMaxBody)
      .value_or(HTTPMessage::kDefaultMaxBody);
}

std::string withoutLineBreaks(const char* text) {
  std::string kept;
  for (const char* p = text; *p != '\0'; ++p)
    if (*p != '\r' && *p != '\n') kept += *p;
  return kept;
}

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
std::string lowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A header name must be a run of visible characters.
bool isWellFormedName(const std::string& name) {
  if (name.empty()) return false;
  // The bytes are taken as unsigned: as signed chars, those from 0x80 up would be negative and
  // fail the test against 0x20.
  for (unsigned char c : name)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  // Text of blanks only has no first character to cut from, so it becomes empty.
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Content-Length: plain decimal digits only.
uint64_t parseContentLength(const std::string& text) {
  // The digits are checked first because strtoull would also accept leading blanks and a sign, and
  // would turn "-1" into a huge number.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw HTTPException("Invalid Content-Length: " + text, 400);
  // strtoull sets errno on overflow but does not clear it on success, so a value left from an
  // earlier call would look like an overflow.
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return UINT64_MAX;
  return value;
}

// What is left of limit as a millisecond count for one socket call. It throws once the time is
// used up, and caps the value because unsigned long can be wider than unsigned.
unsigned remainingMs(const WaitLimit& limit) {
  unsigned long left = 0;
  if (!limit.remaining(left)) throw HTTPException("Timeout");
  return static_cast<unsigned>(std::min<unsigned long>(left, UINT32_MAX));
}

}  // namespace

HTTPMessage::HTTPMessage() : m_version("HTTP/1.1") {}

HTTPMessage::~HTTPMessage() = default;

void HTTPMessage::setDefaultHeaders() { setDateHeader(); }

std::string HTTPMessage::getHeader(const std::string& name) const {
  // Every key in m_headers is lower case, so the name is folded before the lookup. Code that
  // writes to the map directly must keep to this, or its header cannot be found here.
  auto position = m_headers.find(isLowerCase(name.c_str()) ? name : lowerCase(name));
  return position != m_headers.end() ? position->second : std::string();
}

void HTTPMessage::setHeader(const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return;
  m_headers[lowerCase(withoutLineBreaks(name))] = withoutLineBreaks(value);
}

std::vector<std::string> HTTPMessage::getHeaderNames() const {
  std::vector<std::string> names;
  names.reserve(m_headers.size());
  for (const auto& [name, value] : m_headers) names.push_back(name);
  return names;
}

void HTTPMessage::setBody(const char* text) { setBodyBytes(text, static_cast<uint32_t>(std::strlen(text))); }

void HTTPMessage::setBodyBytes(const char* bytes, uint32_t count) {
  // The body and its content-length header are set together, so that what writeHeadersAndBody
  // sends is framed correctly.
  m_body.assign(bytes, count);
  m_headers["content-length"] = std::to_string(count);
}

bool HTTPMessage::getBodyBytes(char* destination, uint64_t capacity) const {
  // A capacity equal to the body's size is enough: no terminating zero is copied.
  if (capacity < m_body.size()) return false;
  std::memcpy(destination, m_body.data(), m_body.size());
  return true;
}

void HTTPMessage::setDateHeader() { m_headers["date"] = HTTPDateFormat::now(); }

bool HTTPMessage::isLowerCase(const char* text) {
  for (const char* p = text; *p != '\0'; ++p)
    if (*p >= 'A' && *p <= 'Z') return false;
  return true;
}

uint64_t HTTPMessage::maxBodyLength() {
  // The environment is read at the first call; later changes to the variable have no effect. C++
  // initialises the static once even when several threads arrive together.
  static const uint64_t limit = readMaxBody();
  return limit;
}

std::string HTTPMessage::readLine(SocketReadBuffer* readBuffer, const WaitLimit& limit) {
  try {
    return readBuffer->getCRLFLine(kMaxLineLength, limit);
  } catch (const SocketException& e) {
    throw HTTPException(e.what());
  }
}

// getLine reports through end how the line finished, and that is mapped to a fault or to none. The
// returned text is without its CR LF, so an empty string means an empty line.
std::string HTTPMessage::readRequestLine(SocketReadBuffer* readBuffer, const WaitLimit& limit, size_t maxLength,
                                         const FramingFault& tooLong) {
  SocketReadBuffer::LineEnd end;
  std::string line;
  try {
    line = readBuffer->getLine(static_cast<unsigned>(maxLength), limit, end);
  } catch (const SocketException& e) {
    throw HTTPException(e.what());
  }
  const FramingFault* fault = end == SocketReadBuffer::LineEnd::kTooLong  ? &tooLong
                              : end == SocketReadBuffer::LineEnd::kBareLF ? RequestFraming::bareLineFeed()
                                                                          : nullptr;
  if (fault != nullptr) throw HTTPFramingException(*fault, fault->what, static_cast<unsigned>(fault->status));
  return line;
}

bool HTTPMessage::readFieldLine(SocketReadBuffer* readBuffer, const WaitLimit& limit, RequestFraming& framing,
                                uint64_t& headerBytes) {
  const FramingFault& tooLarge = *RequestFraming::headTooLarge();
  const std::string line = readRequestLine(readBuffer, limit, fieldLineLimit(headerBytes), tooLarge);
  if (line.empty()) return true;
  // The 2 stands for the CR LF that the line no longer contains.
  headerBytes += line.size() + 2;
  if (headerBytes > kMaxHeaderBytes)
    throw HTTPFramingException(tooLarge, tooLarge.what, static_cast<unsigned>(tooLarge.status));
  std::string_view name;
  std::string_view value;
  if (const FramingFault* fault = framing.addField(line, name, value))
    throw HTTPFramingException(*fault, fault->what, static_cast<unsigned>(fault->status));
  // name and value are views, so the map is given copies. A repeated name keeps its last value
  // here, while framing has been handed every one of the lines.
  m_headers[lowerCase(std::string(name))] = value;
  return false;
}

size_t HTTPMessage::fieldLineLimit(uint64_t headerBytes) {
  // The subtraction cannot wrap, because readFieldLine throws as soon as headerBytes passes
  // kMaxHeaderBytes. With 1048000 bytes counted, at most 576 are allowed; a line of 575 still
  // passes this limit, but with its CR LF makes 1048577 and is refused by the check after reading.
  return std::min<size_t>(RequestFraming::kMaxFieldLine, static_cast<size_t>(kMaxHeaderBytes - headerBytes));
}

void HTTPMessage::readHeaders(SocketReadBuffer* readBuffer, const WaitLimit& limit) {
  uint64_t headerBytes = 0;
  for (;;) {
    const std::string line = readLine(readBuffer, limit);
    if (line.empty()) return;
    headerBytes += line.size() + 2;
    if (headerBytes > kMaxHeaderBytes) throw HTTPException("Request header fields too large", 431);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) throw HTTPException("Unable to find colon in header line");
    // The name is not trimmed, so "Host : x" and a line that begins with a blank are refused by
    // isWellFormedName instead of being stored under a changed name.
    const std::string name = line.substr(0, colon);
    if (!isWellFormedName(name)) throw HTTPException("Malformed header name in header line", 400);
    m_headers[lowerCase(name)] = trimmed(line.substr(colon + 1));
  }
}

bool HTTPMessage::isChunked() const {
  auto coding = m_headers.find("transfer-encoding");
  if (coding == m_headers.end()) return false;
  // Chunked is the one transfer coding of a request that a server must
  // know; it takes precedence over any Content-Length.
  if (lowerCase(coding->second) != "chunked") throw HTTPException("Unsupported transfer coding " + coding->second, 501);
  return true;
}

uint64_t HTTPMessage::declaredLength() const {
  auto declared = m_headers.find("content-length");
  if (declared == m_headers.end()) return 0;
  const uint64_t length = parseContentLength(declared->second);
  // The length is checked before any body byte is read or memory is taken for it; a length equal
  // to the limit passes.
  if (length > maxBodyLength())
    throw HTTPException("Content-Length " + declared->second + " exceeds the limit of " +
                            std::to_string(maxBodyLength()) + " bytes",
                        413);
  return length;
}

void HTTPMessage::readBody(SocketReadBuffer* readBuffer, const WaitLimit& limit, bool request) {
  if (request) {
    // progress lives for this one call: each round uses up what is buffered, then waits for more,
    // and all the waits share limit.
    BodyProgress progress;
    try {
      while (!readBufferedBody(readBuffer, progress)) readBuffer->doReadWithin(limit);
    } catch (const SocketException& e) {
      m_body.clear();
      throw HTTPException(e.what());
    }
    return;
  }
  m_body.clear();
  if (isChunked()) {
    readChunkedBody(readBuffer, limit);
    return;
  }
  try {
    appendBodyBytes(readBuffer, declaredLength(), limit);
  } catch (const SocketException& e) {
    m_body.clear();
    throw HTTPException(e.what());
  }
}

// Each stage either finishes and moves on or returns false with progress holding the place to
// resume. For "5", "hello", "0" and an empty line, each ended by CR LF, the stages are kSizeLine,
// kData, kDataEnd, kSizeLine, kTrailer, kDone. If only "5", CR LF and "hel" have come, it takes 3
// bytes, leaves left at 2 and returns false in kData; the next call goes on there.
bool HTTPMessage::readBufferedBody(SocketReadBuffer* readBuffer, BodyProgress& progress) {
  using Stage = BodyProgress::Stage;
  // A request's lines end where its reader sees their LF: one without its
  // CR, and a trailer line that is no field, are refused there, never read
  // past into what follows; the refusal names its fault, so that the server
  // warns of it. Each step is taken only once its bytes are buffered, so
  // nothing here waits.
  auto fail = [] {
    const FramingFault& fault = *RequestFraming::badChunk();
    throw HTTPFramingException(fault, fault.what, static_cast<unsigned>(fault.status));
  };
  const WaitLimit none(0);
  auto line = [&](size_t maxLength) {
    SocketReadBuffer::LineEnd end;
    std::string text = readBuffer->getLine(static_cast<unsigned>(maxLength), none, end);
    if (end != SocketReadBuffer::LineEnd::kCRLF) fail();
    return text;
  };
  auto takeData = [&] {
    // Asking for no more than is buffered keeps getBytes from waiting. When left is 0 nothing is
    // taken and the stage is finished at once.
    const uint64_t count = std::min<uint64_t>(progress.left, static_cast<uint64_t>(readBuffer->getAvailable()));
    appendBodyBytes(readBuffer, count, none);
    progress.left -= count;
    return progress.left == 0;
  };
  try {
    for (;;) {
      switch (progress.stage) {
        case Stage::kBegin:
          // A new progress starts the body afresh, and the choice between length and chunks is
          // made once, here.
          m_body.clear();
          if (isChunked()) {
            progress.stage = Stage::kSizeLine;
          } else {
            progress.left = declaredLength();
            progress.stage = Stage::kLength;
          }
          break;
        case Stage::kLength:
          if (!takeData()) return false;
          progress.stage = Stage::kDone;
          break;
        case Stage::kSizeLine: {
          if (!readBuffer->holdsLine(kMaxChunkLine)) return false;
          const std::optional<uint64_t> size = parseChunkSize(line(kMaxChunkLine));
          // fail() throws in every case, so size holds a value below this line.
          if (!size) fail();
          // Written as a subtraction because adding a huge chunk size to the body's length could
          // wrap around and pass. With a limit of 100 and 90 bytes held, a chunk of 10 fits and
          // one of 11 is refused.
          if (*size > maxBodyLength() - m_body.size())
            throw HTTPException("Chunked body exceeds the limit of " + std::to_string(maxBodyLength()) + " bytes",
                                413);
          progress.left = *size;
          progress.stage = *size == 0 ? Stage::kTrailer : Stage::kData;
          break;
        }
        case Stage::kData:
          if (!takeData()) return false;
          progress.stage = Stage::kDataEnd;
          break;
        case Stage::kDataEnd:
          if (!readBuffer->holdsLine(0)) return false;
          // The chunk's data must be followed directly by CR LF, hence a line of at most 0 bytes.
          if (!line(0).empty()) fail();
          progress.stage = Stage::kSizeLine;
          break;
        case Stage::kTrailer: {
          // Trailer fields carry nothing this server uses; they are bounded
          // as header lines are.
          if (!readBuffer->holdsLine(kMaxChunkLine)) return false;
          const std::string field = line(kMaxChunkLine);
          if (field.empty()) {
            progress.stage = Stage::kDone;
            break;
          }
          // The count is kept in progress, so the bound holds for all trailer lines together, even
          // when they arrive over several calls.
          progress.trailerBytes += field.size() + 2;
          if (progress.trailerBytes > kMaxHeaderBytes) throw HTTPException("Request header fields too large", 431);
          if (RequestFraming::checkTrailerField(field) != nullptr) fail();
          break;
        }
        case Stage::kDone:
          // Nothing more is consumed from here on, so bytes of a following request stay in the
          // buffer.
          return true;
      }
    }
  } catch (const HTTPException&) {
    // No part of a refused body stays behind, but progress is not reset. A SocketException is not
    // caught here; it passes to the caller.
    m_body.clear();
    throw;
  }
}

// Callers keep count within what maxBodyLength() leaves, so end cannot overflow. A count of 150000
// is read as 65536, 65536 and 18928 bytes.
void HTTPMessage::appendBodyBytes(SocketReadBuffer* readBuffer, uint64_t count, const WaitLimit& limit) {
  const uint64_t end = m_body.size() + count;
  while (m_body.size() < end) {
    const uint64_t chunk = std::min(kBodyChunk, end - m_body.size());
    const size_t done = m_body.size();
    // The string grows before its bytes arrive. If getBytes throws, the tail is zeros the peer did
    // not send, which is why readBody and readChunkedBody clear the body on a socket error.
    m_body.resize(done + chunk);
    // The time left is worked out again for each piece, so the pieces share one limit instead of
    // each getting a full one.
    readBuffer->getBytes(static_cast<unsigned>(chunk), m_body.data() + done, true, remainingMs(limit));
  }
}

void HTTPMessage::readChunkedBody(SocketReadBuffer* readBuffer, const WaitLimit& limit) {
  try {
    for (;;) {
      const std::optional<uint64_t> size = parseChunkSize(readLine(readBuffer, limit));
      if (!size) throw HTTPException(kBadChunk, 400);
      if (*size == 0) break;
      if (*size > maxBodyLength() - m_body.size())
        throw HTTPException("Chunked body exceeds the limit of " + std::to_string(maxBodyLength()) + " bytes", 413);
      appendBodyBytes(readBuffer, *size, limit);
      // The CR LF that closes the chunk's data reads as an empty line.
      if (!readLine(readBuffer, limit).empty()) throw HTTPException(kBadChunk, 400);
    }
    uint64_t trailerBytes = 0;
    // The trailer lines are read up to the empty line although they are not kept; otherwise they
    // would be taken for the start of the next message.
    for (std::string field = readLine(readBuffer, limit); !field.empty(); field = readLine(readBuffer, limit)) {
      trailerBytes += field.size() + 2;
      if (trailerBytes > kMaxHeaderBytes) throw HTTPException("Request header fields too large", 431);
    }
  } catch (const SocketException& e) {
    m_body.clear();
    throw HTTPException(e.what());
  } catch (const HTTPException&) {
    m_body.clear();
    throw;
  }
}

void HTTPMessage::writeLine(SocketWriteBuffer* writeBuffer, const std::string& line) {
  // The cut applies to the text alone: CR LF still follows, so a cut line does not run into the
  // next one.
  const size_t length = std::min<size_t>(line.size(), kMaxLineLength - 1);
  writeBuffer->putBytes(line.data(), static_cast<int>(length));
  writeBuffer->putBytes("\r\n", 2);
}

void HTTPMessage::writeHeaders(SocketWriteBuffer* writeBuffer) const {
  std::string line;
  for (const auto& [name, value] : m_headers) {
    line.assign(name).append(": ").append(value);
    writeLine(writeBuffer, line);
  }
  // The empty line ends the head and is needed even when there are no headers.
  writeBuffer->putBytes("\r\n", 2);
}

void HTTPMessage::writeHeadersAndBody(SocketWriteBuffer* writeBuffer, const std::string& firstLine) const {
  try {
    writeLine(writeBuffer, firstLine);
    writeHeaders(writeBuffer);
    for (size_t done = 0; done < m_body.size();) {
      // putBytes takes its count as an int, so a large body goes out in pieces of at most 1 GiB:
      // 2.5 GiB is written as 1, 1 and 0.5.
      const size_t piece = std::min<size_t>(m_body.size() - done, size_t{1} << 30);
      writeBuffer->putBytes(m_body.data() + done, static_cast<int>(piece));
      done += piece;
    }
    writeBuffer->flush();
  } catch (const SocketException& e) {
    // The socket's error code is passed on beside the text, so the caller can still tell what
    // failed.
    throw HTTPException(e.what(), 0, e.error());
  }
}

void HTTPMessage::appendTo(std::string& text) const {
  // Lines end in LF alone and no empty line parts headers from body, so this is not the form sent
  // to a peer.
  for (const auto& [name, value] : m_headers) text.append(name).append(": ").append(value).append("\n");
  text.append(m_body);
}

}  // namespace com::veloq
