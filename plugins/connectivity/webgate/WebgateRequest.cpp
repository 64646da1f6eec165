/*
 * Turns the bytes a session holds into one request for the handlers. readHead must run first: it
 * takes the lines one by one through readLine, has each checked by RequestFraming, then gives the
 * fields to the library's parser and sets up the stream that yields the body. The handler reads
 * that stream afterwards, and a body that fails leaves its mark in the chunked stream or in the
 * session, not in the request. bodyFailure turns those marks into a status once the reading is
 * over.
 */
#include "WebgateRequest.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPFixedLengthStream.h>
#include <Poco/Net/NetException.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "ChunkedInputStream.h"
#include "LingeringClose.h"
#include "WebgateSession.h"
#include "http/RequestFraming.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

// How long the client of a head too long to read may pause before what it
// still sends is taken to be all.
constexpr long kQuietMicroseconds = 200000;

// Answered with the fault as its reason, as the management port answers
// it: the client is told what to mend.
RequestRefused refusal(const com::veloq::FramingFault& fault) { return RequestRefused(fault.status, fault.what, &fault); }

}  // namespace

WebgateRequest::WebgateRequest(Poco::Net::HTTPServerResponse& response, WebgateSession& session,
                               Poco::Net::HTTPServerParams::Ptr params)
    : answer(response),
      connection(session),
      params(std::move(params)),
      client(session.peerAddress()),
      server(session.localAddress()) {}

WebgateRequest::~WebgateRequest() = default;

std::string WebgateRequest::readLine(size_t limit, const com::veloq::FramingFault& tooLong) {
  std::string line;
  // The session returns the bytes consumed, line end included, so the difference to line.size()
  // shows which end was there. "Host: a" with CR LF gives 9 against 7; with LF alone it gives 8
  // against 7, which the test for size plus one refuses.
  const size_t read = connection.readLine(line, limit);
  if (line.size() > limit + 1) {
    dropRest();
    throw refusal(tooLong);
  }
  headBytes += read;
  if (read == line.size() + 1) throw refusal(*com::veloq::RequestFraming::bareLineFeed());
  return line;
}

void WebgateRequest::dropRest() {
  char scratch[65536];
  int64_t dropped = 0;
  const auto until = std::chrono::steady_clock::now() + kLingerTime;
  try {
    // Three bounds end this, since a client that sends a byte every 100 ms is never quiet for 200
    // ms: only the total of bytes or of time stops that one. What the session read ahead is
    // dropped first, through readArrived.
    while (dropped < kLingerBytes && std::chrono::steady_clock::now() < until &&
           connection.awaitBytes(Poco::Timespan(0, kQuietMicroseconds))) {
      const int n = connection.readArrived(scratch, static_cast<std::streamsize>(sizeof scratch));
      if (n <= 0) return;
      dropped += n;
    }
  } catch (const Poco::Exception&) {
    // Gone or out of time: nothing is left to drop.
  }
}

WebgateRequest::RequestLine WebgateRequest::parseRequestLine(std::string_view line) {
  com::veloq::RequestLine parts;
  if (const auto* fault = com::veloq::RequestFraming::checkRequestLine(line, parts)) throw refusal(*fault);
  return {std::string(parts.method), std::string(parts.target), std::string(parts.version)};
}

void WebgateRequest::readHead() {
  using com::veloq::RequestFraming;
  std::string line;
  // Reads at most kMaxEmptyLines + 1 lines. If the last of them is empty too, the empty line goes
  // on to parseRequestLine as it is.
  for (int skipped = 0; line.empty() && skipped <= kMaxEmptyLines; ++skipped)
    line = readLine(kMaxRequestLine, *RequestFraming::requestLineTooLong());
  const auto [method, target, version] = parseRequestLine(line);
  setMethod(method);
  setURI(target);
  setVersion(version);

  RequestFraming framing;
  std::string fields;
  const auto& tooLarge = *RequestFraming::headTooLarge();
  for (std::string field = readLine(RequestFraming::kMaxFieldLine, tooLarge); !field.empty();
       field = readLine(RequestFraming::kMaxFieldLine, tooLarge)) {
    // The total includes line ends, the request line and the skipped empty lines, so many short
    // fields are bounded as well as one long one.
    if (headBytes > kMaxHeadBytes) throw refusal(tooLarge);
    std::string_view name;
    std::string_view value;
    if (const auto* fault = framing.addField(field, name, value)) throw refusal(*fault);
    fields.append(field).append("\r\n");
  }
  fields.append("\r\n");
  // Only the library's parse is inside the try. A MessageException from readLine means that the
  // bytes ran out and must reach the caller as such, while one from here is a refusal with a
  // status but no framing fault.
  try {
    std::istringstream text(fields);
    MessageHeader::read(text);
  } catch (const Poco::Net::MessageException&) {
    throw RequestRefused(400, "Bad Request");
  }

  // Needs every field to have been added, as the body's framing and persistence depend on the head
  // as a whole.
  if (const auto* fault = framing.finish(version)) throw refusal(*fault);
  // The library reads only the first Connection line, and only a value that
  // is "close" alone: the options of every line decide.
  erase(CONNECTION);
  setKeepAlive(framing.persists(version));

  if (framing.body() == com::veloq::RequestFraming::Body::kChunked) {
    if (framing.closeAfter()) {
      // The chunks frame it; a length left beside them would mislead the
      // handlers.
      erase(CONTENT_LENGTH);
      mustClose = true;
    }
    auto decoded = std::make_unique<ChunkedInputStream>(connection);
    // body owns the stream; this plain pointer into it keeps the decoder's failure within reach of
    // bodyFault, which an std::istream could not give.
    chunked = decoded.get();
    body = std::move(decoded);
    return;
  }
  // Checked before the cast below: kMaxLength is under 2^63, so the signed length cannot turn
  // negative.
  if (framing.length() > kMaxLength) throw RequestRefused(400, "Bad Request");
  body = std::make_unique<Poco::Net::HTTPFixedLengthInputStream>(connection,
                                                                 static_cast<Poco::Int64>(framing.length()));
}

std::istream& WebgateRequest::stream() {
  if (!body) throw Poco::IllegalStateException("HTTP request body before its head");
  return *body;
}

bool WebgateRequest::secure() const { return connection.socket().secure(); }

const com::veloq::FramingFault* WebgateRequest::bodyFault() const {
  return chunked != nullptr && chunked->failure() != nullptr ? com::veloq::RequestFraming::badChunk() : nullptr;
}

std::optional<std::pair<int, std::string>> WebgateRequest::bodyFailure() const {
  // A malformed chunk is reported before an overrun, so a body with both marks gets the chunk's
  // status.
  if (const auto* fault = bodyFault()) return std::make_pair(fault->status, std::string(fault->what));
  if (connection.overran()) return std::make_pair(413, std::string("Request Entity Too Large"));
  return std::nullopt;
}

std::optional<std::pair<int, std::string>> bodyRefusal(const Poco::Net::HTTPServerRequest& request) {
  const auto* read = dynamic_cast<const WebgateRequest*>(&request);
  return read != nullptr ? read->bodyFailure() : std::nullopt;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
