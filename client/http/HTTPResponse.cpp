#include "http/HTTPResponse.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "http/HTTPException.h"
#include "http/JSONFormatter.h"
#include "http/POXFormatter.h"
#include "http/HTTPRequest.h"
#include "net/ShownBytes.h"
#include "net/SocketException.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketUtil.h"
#include "platform/WholeNumber.h"

namespace com::veloq {

namespace {

// The reason of a status line: without line breaks, and cut (on a UTF-8
// character boundary) to kMaxReasonLength bytes, since a reason may echo
// what a client sent.
std::string reasonPhrase(const std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') kept += c;
  if (kept.size() > HTTPResponse::kMaxReasonLength) {
    // Cut before the character whose bytes would be split.
    size_t end = HTTPResponse::kMaxReasonLength;
    while (end > 0 && (static_cast<unsigned char>(kept[end]) & 0xC0) == 0x80) --end;
    kept.resize(end);
  }
  return kept;
}

}  // namespace

std::string HTTPResponse::printable(std::string text) { return shownBytes(text); }

HTTPResponse::HTTPResponse(const std::string& stylesheet) : m_stylesheet(stylesheet) { setDefaultHeaders(); }

HTTPResponse::HTTPResponse(unsigned code, const std::string& reason)
    : m_status(code), m_reason(reasonPhrase(reason)), m_stylesheet(DEFAULT_STYLESHEET) {
  setDefaultHeaders();
}

HTTPResponse::HTTPResponse(SocketReadBuffer* readBuffer)
    : m_stylesheet(DEFAULT_STYLESHEET), m_readBuffer(readBuffer) {}

HTTPResponse::~HTTPResponse() = default;

void HTTPResponse::setDefaultHeaders() {
  HTTPMessage::setDefaultHeaders();
  // The default headers of a response, after the Date header.
  static const std::pair<const char*, const char*> responseHeaders[] = {
      {"Content-Type", "text/xml; charset=utf-8"},
      {"Server", HTTPRequest::productBanner()},
      {"Cache-Control", "no-cache, must-revalidate"},
      {"Content-Length", "0"}};
  for (const auto& [name, value] : responseHeaders) setHeader(name, value);
}

void HTTPResponse::setStatus(unsigned code) { setStatus(code, code == 200 ? "OK" : "Not OK"); }

void HTTPResponse::setStatus(unsigned code, const std::string& reason) {
  m_status = code;
  m_reason = reasonPhrase(reason);
}

Formatter* HTTPResponse::formatter(const std::string& contentType) {
  if (contentType == JSON_HEADER) {
    setHeader("Content-Type", JSON_HEADER);
    if (m_json == nullptr) m_json = std::make_unique<JSONFormatter>();
    return m_json.get();
  }
  if (m_pox == nullptr) m_pox = std::make_unique<POXFormatter>(m_stylesheet);
  return m_pox.get();
}

void HTTPResponse::read(unsigned timeoutMs) {
  const WaitLimit limit(timeoutMs);
  readVersionStart(limit);
  parseStatusLine(readLine(m_readBuffer, limit));
  readHeaders(m_readBuffer, limit);
  readBody(m_readBuffer, limit);
}

void HTTPResponse::readVersionStart(const WaitLimit& limit) {
  // A peer of another protocol may send a banner, a binary frame or a
  // greeting without a line end and then wait for our turn: the line would
  // never end, so its first bytes decide.
  static const char kVersion[] = "HTTP/";
  for (unsigned i = 0; i + 1 < sizeof kVersion; ++i) {
    try {
      while (m_readBuffer->byteAt(i) < 0) m_readBuffer->doReadWithin(limit);
    } catch (const SocketException& e) {
      throw HTTPException(e.what());
    }
    if (m_readBuffer->byteAt(i) != kVersion[i]) {
      // What came of its first line.
      std::string arrived;
      for (int b; arrived.size() < 60 && (b = m_readBuffer->byteAt(arrived.size())) >= 0 && b != '\r' && b != '\n';)
        arrived += static_cast<char>(b);
      throw HTTPForeignAnswerException("Not an HTTP status line: \"" + printable(arrived) + "\"");
    }
  }
}

void HTTPResponse::parseStatusLine(const std::string& line) {
  // A line that is no status line comes from a peer of another protocol;
  // a foreign answer says so, with what was read, and ends the exchange.
  const size_t first = line.find(' ');
  if (line.empty() || first == std::string::npos)
    throw HTTPForeignAnswerException("Unable to find end of version string in HTTP status line");
  const size_t second = line.find(' ', first + 1);
  if (second == std::string::npos)
    throw HTTPForeignAnswerException("Unable to find end of status code in HTTP status line");
  const std::string version = line.substr(0, first);
  const std::string code = line.substr(first + 1, second - first - 1);
  if (version.rfind("HTTP/", 0) != 0 || code.size() != 3 ||
      !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw HTTPForeignAnswerException("Not an HTTP status line: \"" + printable(line.substr(0, 60)) + "\"");
  }
  setVersion(version);
  m_status = static_cast<unsigned>(wholeUnsigned(code, 0, 999).value_or(0));
  m_reason = line.substr(second + 1);
}

void HTTPResponse::write(SocketWriteBuffer* writeBuffer) {
  writeHeadersAndBody(writeBuffer, getVersion() + " " + std::to_string(m_status) + " " + m_reason);
}

std::ostream& operator<<(std::ostream& out, const HTTPResponse& response) {
  std::string text = response.getVersion() + " " + std::to_string(response.getStatus()) + " " +
                     response.getReason() + "\n";
  response.appendTo(text);
  text.append("\n");
  return out << text;
}

}  // namespace com::veloq
