/*
 * Reads a request from a connection in resumable steps, or builds one and writes it. read and
 * readArrived both drive readBuffered, which goes through request line, fields and body as m_stage
 * tells; they differ in how more bytes are fetched: read waits for them, readArrived takes what
 * has come. The stages depend on their order: the request line gives the version that finishHead
 * needs, and finishHead settles the headers before the body is read. Accepts works on the finished
 * headers.
 */
#include "http/HTTPRequest.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "http/HTTPException.h"
#include "http/HTTPVersion.h"
#include "http/RequestFraming.h"
#include "net/SocketException.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketUtil.h"

#ifndef VQ_PRODUCT_BANNER
#define VQ_PRODUCT_BANNER "Veloq"
#endif

namespace com::veloq {

namespace {

// Indexed by MethodType, so the order must match the enum: entry 3 is "POST" because POST is 3. A
// new method needs its place in both, and the bounds that name UNLINK must follow.
constexpr const char* kMethodNames[] = {"INVALID", "GET",     "HEAD",  "POST", "PUT",  "OPTIONS",
                                        "DELETE",  "TRACE",   "CONNECT", "PATCH", "LINK", "UNLINK"};

// A quality is the whole rest of the element; anything else counts as 1.
double parseQuality(const std::string& text) {
  // strtod would give 0 for empty text with end at the terminator, which would pass the test below
  // as a quality of 0.
  if (text.empty()) return 1;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return *end == '\0' ? value : 1;
}

}  // namespace

// Splits the header at its commas and keeps a quality for each media type. "a/b;q=0.5,c/d" gives
// a/b 0.5 and c/d 1, since an element without "q=" counts as 1.
HTTPRequest::Accepts::Accepts(const HTTPRequest& request) {
  const std::string header = request.getHeader("accept");
  if (header.empty()) return;
  size_t start = 0;
  for (;;) {
    const size_t comma = header.find(',', start);
    const std::string element = header.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t semicolon = element.find(';');
    double quality = 1;
    if (semicolon != std::string::npos) {
      const size_t q = element.find("q=", semicolon);
      if (q != std::string::npos) quality = parseQuality(element.substr(q + 2));
    }
    // emplace does not replace, so the first of two equal types keeps its quality. Without a
    // semicolon the position is npos and the whole element is the key.
    m_qualities.emplace(element.substr(0, semicolon), quality);
    if (comma == std::string::npos) return;
    start = comma + 1;
  }
}

HTTPRequest::HTTPRequest() { setDefaultHeaders(); }

// No default headers are set here, so the map will hold what the peer sent and getHeader cannot
// mistake a default for it.
HTTPRequest::HTTPRequest(SocketReadBuffer* readBuffer, const std::string& remoteHost, int remotePort)
    : m_readBuffer(readBuffer), m_remoteHost(remoteHost), m_remotePort(remotePort) {}

void HTTPRequest::setDefaultHeaders() {
  HTTPMessage::setDefaultHeaders();
  // The default headers of a request built here, after the Date header.
  static const std::pair<const char*, const char*> requestHeaders[] = {
      {"User-Agent", productBanner()}, {"Accept", "text/xml,application/xml"}, {"Accept-Charset", "utf-8"}};
  for (const auto& [name, value] : requestHeaders) setHeader(name, value);
}

const char* HTTPRequest::productBanner() { return VQ_PRODUCT_BANNER; }

void HTTPRequest::read(unsigned timeoutMs) {
  try {
    // Bytes of this request may already be buffered behind the previous one; waiting on the socket
    // then could block although there is something to read.
    if (m_readBuffer->getAvailable() == 0) m_readBuffer->doRead(0);
    // The clock starts after the first byte is there, so idle time before a request does not count
    // against timeoutMs.
    const WaitLimit limit(timeoutMs);
    while (!readBuffered(limit)) m_readBuffer->doReadWithin(limit);
  } catch (const SocketException& e) {
    throw HTTPException(e.what());
  }
}

bool HTTPRequest::readArrived() {
  try {
    for (;;) {
      // What is buffered is used up first, which makes room for takeArrived. The loop ends when a
      // round adds no bytes, so a body larger than the buffer is taken in several rounds.
      if (readBuffered(WaitLimit(0))) return true;
      const int before = m_readBuffer->getAvailable();
      m_readBuffer->takeArrived();
      if (m_readBuffer->getAvailable() == before) return false;
    }
  } catch (const SocketException& e) {
    throw HTTPException(e.what());
  }
}

// Each pass handles one line or one stretch of body, and false leaves m_stage and the counters
// ready for the next call. A GET with one Host field passes kFields twice, for the field and for
// the empty line, then kBody with a length of 0, and is whole.
bool HTTPRequest::readBuffered(const WaitLimit& limit) {
  for (;;) {
    switch (m_stage) {
      case Stage::kRequestLine: {
        if (!m_readBuffer->holdsLine(RequestFraming::kMaxRequestLine)) return false;
        const std::string line = readRequestLine(m_readBuffer, limit, RequestFraming::kMaxRequestLine,
                                                 *RequestFraming::requestLineTooLong());
        // A few empty lines before the request line are passed over.
        if (line.empty() && m_emptyLines < RequestFraming::kMaxEmptyLines) {
          // The break leaves the switch, so the next line is read in the same stage. Once the
          // allowance is used up, an empty line goes on to checkRequestLine like any other.
          ++m_emptyLines;
          break;
        }
        RequestLine parts;
        if (const FramingFault* fault = RequestFraming::checkRequestLine(line, parts))
          throw HTTPFramingException(*fault, fault->what, static_cast<unsigned>(fault->status));
        parseRequestLine(line);
        // Kept as text because m_method is just INVALID for a method outside the table.
        m_methodName = parts.method;
        m_stage = Stage::kFields;
        break;
      }
      case Stage::kFields:
        // This is the same limit that readFieldLine works out, as m_headerBytes changes only after
        // its line is read.
        if (!m_readBuffer->holdsLine(static_cast<unsigned>(fieldLineLimit(m_headerBytes)))) return false;
        if (readFieldLine(m_readBuffer, limit, m_framing, m_headerBytes)) {
          // Must come before the body stage: a framing fault then stops the request before any of
          // its body is taken.
          finishHead();
          m_stage = Stage::kBody;
        }
        break;
      case Stage::kBody:
        if (!readBufferedBody(m_readBuffer, m_bodyProgress)) return false;
        m_stage = Stage::kWhole;
        break;
      case Stage::kWhole:
        return true;
    }
  }
}

void HTTPRequest::finishHead() {
  if (const FramingFault* fault = m_framing.finish(getVersion()))
    throw HTTPFramingException(*fault, fault->what, static_cast<unsigned>(fault->status));
  m_persists = m_framing.persists(getVersion());
  if (m_framing.closeAfter()) {
    // The chunks frame it; a length left beside them would mislead whoever
    // reads the headers.
    removeHeader("content-length");
    m_closeAfter = true;
  }
}

// "GET /a HTTP/1.1" has its blanks at 3 and 6, which gives the target "/a" and the version
// "HTTP/1.1". The members are set after all checks, so a line that throws leaves them unchanged.
// An unknown method does not throw; it becomes INVALID.
void HTTPRequest::parseRequestLine(const std::string& line) {
  const size_t first = line.find(' ');
  if (line.empty() || first == std::string::npos)
    throw HTTPException("Unable to find end of method string in request line", 400);
  const size_t second = line.find(' ', first + 1);
  if (second == std::string::npos) throw HTTPException("Unable to find end of URI in request line", 400);
  const std::string version = line.substr(second + 1);
  if (!isHTTPVersionText(version)) throw HTTPException("Invalid HTTP version string \"" + version + "\"", 400);
  if (!isHTTP1(version)) throw HTTPException("HTTP Version Not Supported", 505);
  m_method = stringToMethodType(line.substr(0, first).c_str());
  m_uri = trimRequestURI(line.substr(first + 1, second - first - 1));
  setVersion(version);
}

void HTTPRequest::write(SocketWriteBuffer* writeBuffer) const {
  writeHeadersAndBody(writeBuffer, std::string(methodTypeToString(m_method)) + " " + m_uri + " " + getVersion());
}

HTTPRequest::MethodType HTTPRequest::stringToMethodType(const char* name) {
  for (int type = GET; type <= UNLINK; ++type)
    if (std::strcmp(name, kMethodNames[type]) == 0) return static_cast<MethodType>(type);
  return INVALID;
}

const char* HTTPRequest::methodTypeToString(MethodType method) {
  // A value cast from outside the enum gives "INVALID" instead of reading past the table.
  return method >= INVALID && method <= UNLINK ? kMethodNames[method] : kMethodNames[INVALID];
}

std::string HTTPRequest::trimRequestURI(const std::string& target) {
  const size_t slashes = target.find("//");
  if (slashes == std::string::npos) return target;
  const size_t path = target.find('/', slashes + 2);
  return path == std::string::npos ? target : target.substr(path);
}

std::ostream& operator<<(std::ostream& out, const HTTPRequest& request) {
  std::string text = std::string(HTTPRequest::methodTypeToString(request.getMethodType())) + " " + request.getURI() +
                     " " + request.getVersion() + "\n";
  // appendTo is protected, which is why this operator is a friend.
  request.appendTo(text);
  return out << text;
}

}  // namespace com::veloq
