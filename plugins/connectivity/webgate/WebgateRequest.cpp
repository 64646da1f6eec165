#include "WebgateRequest.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPFixedLengthStream.h>
#include <Poco/Net/NetException.h>

#include <algorithm>
#include <sstream>

#include "ChunkedInputStream.h"
#include "WebgateSession.h"
#include "http/HTTPVersion.h"
#include "http/RequestFraming.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

constexpr size_t kMaxMethod = 32;

bool isTokenChar(char c) {
  static const std::string kSymbols = "!#$%&'*+-.^_`|~";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         kSymbols.find(c) != std::string::npos;
}

// The longest length taken; more digits are refused rather than wrapped.
constexpr uint64_t kMaxLength = 999'999'999'999'999'999;

RequestRefused refusal(const com::veloq::FramingFault& fault) {
  return RequestRefused(fault.status,
                        Poco::Net::HTTPResponse::getReasonForStatus(
                            static_cast<Poco::Net::HTTPResponse::HTTPStatus>(fault.status)),
                        &fault);
}

}  // namespace

WebgateRequest::WebgateRequest(Poco::Net::HTTPServerResponse& response, WebgateSession& session,
                               Poco::Net::HTTPServerParams::Ptr params)
    : answer(response),
      connection(session),
      params(std::move(params)),
      client(session.peerAddress()),
      server(session.localAddress()) {}

WebgateRequest::~WebgateRequest() = default;

std::string WebgateRequest::readLine(size_t limit, int status) {
  std::string line;
  const size_t read = connection.readLine(line, limit);
  if (read == 0) throw Poco::Net::NoMessageException();
  if (line.size() > limit + 1) {
    throw RequestRefused(status, Poco::Net::HTTPResponse::getReasonForStatus(
                                     static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status)));
  }
  headBytes += read;
  if (read == line.size() + 1) throw refusal(*com::veloq::RequestFraming::bareLineFeed());
  return line;
}

WebgateRequest::RequestLine WebgateRequest::parseRequestLine(std::string_view line) {
  if (const auto* fault = com::veloq::RequestFraming::checkRequestLine(line)) throw refusal(*fault);
  const size_t first = line.find(' ');
  const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
  if (second == std::string::npos) throw RequestRefused(400, "Bad Request");
  const std::string method(line.substr(0, first));
  const std::string target(line.substr(first + 1, second - first - 1));
  const std::string version(line.substr(second + 1));
  if (method.empty() || method.size() > kMaxMethod || !std::all_of(method.begin(), method.end(), isTokenChar) ||
      target.empty()) {
    throw RequestRefused(400, "Bad Request");
  }
  if (!com::veloq::isHTTPVersionText(version)) throw RequestRefused(400, "Bad Request");
  if (!com::veloq::isHTTP1(version)) throw RequestRefused(505, "HTTP Version Not Supported");
  return {method, target, version};
}

void WebgateRequest::readHead() {
  std::string line;
  for (int skipped = 0; line.empty() && skipped <= kMaxEmptyLines; ++skipped) line = readLine(kMaxRequestLine, 414);
  const auto [method, target, version] = parseRequestLine(line);
  setMethod(method);
  setURI(target);
  setVersion(version);

  com::veloq::RequestFraming framing;
  std::string fields;
  for (std::string field = readLine(kMaxHeadBytes, 431); !field.empty(); field = readLine(kMaxHeadBytes, 431)) {
    if (headBytes > kMaxHeadBytes) throw RequestRefused(431, "Request Header Fields Too Large");
    std::string_view name;
    std::string_view value;
    if (const auto* fault = framing.addField(field, name, value)) throw refusal(*fault);
    fields.append(field).append("\r\n");
  }
  fields.append("\r\n");
  try {
    std::istringstream text(fields);
    MessageHeader::read(text);
  } catch (const Poco::Net::MessageException&) {
    throw RequestRefused(400, "Bad Request");
  }

  if (const auto* fault = framing.finish(version)) throw refusal(*fault);

  if (framing.body() == com::veloq::RequestFraming::Body::kChunked) {
    if (framing.closeAfter()) {
      // The chunks frame it; a length left beside them would mislead the
      // handlers.
      erase(CONTENT_LENGTH);
      mustClose = true;
    }
    auto decoded = std::make_unique<ChunkedInputStream>(connection);
    chunked = decoded.get();
    body = std::move(decoded);
    return;
  }
  if (framing.length() > kMaxLength) throw RequestRefused(400, "Bad Request");
  body = std::make_unique<Poco::Net::HTTPFixedLengthInputStream>(connection,
                                                                 static_cast<Poco::Int64>(framing.length()));
}

std::istream& WebgateRequest::stream() {
  if (!body) throw Poco::IllegalStateException("HTTP request body before its head");
  return *body;
}

bool WebgateRequest::secure() const { return connection.socket().secure(); }

std::optional<std::pair<int, std::string>> WebgateRequest::bodyFailure() const {
  if (chunked != nullptr && chunked->failure() != nullptr) return std::make_pair(400, std::string(chunked->failure()));
  if (connection.timedOut()) return std::make_pair(408, std::string("Request Timeout"));
  return std::nullopt;
}

std::optional<std::pair<int, std::string>> bodyRefusal(const Poco::Net::HTTPServerRequest& request) {
  const auto* read = dynamic_cast<const WebgateRequest*>(&request);
  return read != nullptr ? read->bodyFailure() : std::nullopt;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
