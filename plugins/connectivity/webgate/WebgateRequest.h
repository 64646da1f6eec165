// WebgateRequest: one request as the HTTP transport's servers read it from
// a client connection (WebgateSession), for the request handlers.
//
// The head is read by readHead, within the request's time-out; up to
// kMaxEmptyLines empty lines before it are skipped. The request line, its
// length, the header fields' form and the head's framing are checked as
// RequestFraming.h gives them (both HTTP servers of the system frame
// requests alike): a fault is refused with its status as soon as the line
// that shows it has arrived, the RequestRefused naming it (its reason is
// the fault's text). Header fields
// are then read as the server library reads them (its field limits; 400
// otherwise). Every line of the head must end in CR LF. The Connection
// options of all the head's lines decide whether the connection persists
// (RequestFraming::persists): the request's Connection field is set to
// what they give.
//
// The body: with "Transfer-Encoding: chunked" a ChunkedInputStream (whose
// malformed chunks are refused 400 "bad chunk" by bodyRefusal), and when a
// Content-Length came beside it, that field is dropped and closeAfter set;
// else Content-Length bytes; else none (a request is not delimited by the
// end of its connection).
//
// Thread safety: one thread, as the connection.
#ifndef VQ_WEBGATE_WEBGATEREQUEST_H
#define VQ_WEBGATE_WEBGATEREQUEST_H

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SocketAddress.h>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "http/RequestFraming.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

class ChunkedInputStream;
class WebgateSession;

// A head refused with status and reason; fault is what was wrong with its
// framing (RequestFraming.h), null for other refusals.
class RequestRefused : public std::runtime_error {
 public:
  RequestRefused(int status, const std::string& reason, const com::veloq::FramingFault* fault = nullptr)
      : std::runtime_error(reason), status(status), fault(fault) {}
  const int status;
  const com::veloq::FramingFault* const fault;
};

class WebgateRequest : public Poco::Net::HTTPServerRequest {
 public:
  static constexpr size_t kMaxRequestLine = com::veloq::RequestFraming::kMaxRequestLine;
  static constexpr size_t kMaxHeadBytes = com::veloq::RequestFraming::kMaxHeadBytes;
  static constexpr int kMaxEmptyLines = com::veloq::RequestFraming::kMaxEmptyLines;
  // The longest Content-Length taken; a longer one (more digits than this
  // server counts bytes in) is refused 400 rather than wrapped.
  static constexpr uint64_t kMaxLength = 999'999'999'999'999'999;

  WebgateRequest(Poco::Net::HTTPServerResponse& response, WebgateSession& session,
                 Poco::Net::HTTPServerParams::Ptr params);
  ~WebgateRequest() override;

  struct RequestLine {
    std::string method;
    std::string target;
    std::string version;
  };
  // The parts of a request line; throws RequestRefused with its fault when
  // RequestFraming::checkRequestLine refuses it.
  static RequestLine parseRequestLine(std::string_view line);

  // Reads the request line and the header fields and prepares the body.
  // Throws RequestRefused for a malformed head, Poco::Net::MessageException
  // when the head goes past the bytes that had arrived (WebgateSession).
  void readHead();

  std::istream& stream() override;
  const Poco::Net::SocketAddress& clientAddress() const override { return client; }
  const Poco::Net::SocketAddress& serverAddress() const override { return server; }
  const Poco::Net::HTTPServerParams& serverParams() const override { return *params; }
  Poco::Net::HTTPServerResponse& response() const override { return answer; }
  bool secure() const override;

  WebgateSession& session() const { return connection; }
  // The head named both a length and chunks: the connection ends after the
  // answer.
  bool closeAfter() const { return mustClose; }
  // Why the body could not be read to its end, as status and reason: a
  // malformed chunk (400 "bad chunk") or a read past the bytes that had
  // arrived, which the reader holds only up to the body's limit (413);
  // nothing when it was read, or not yet, or failed otherwise.
  std::optional<std::pair<int, std::string>> bodyFailure() const;
  // The framing fault of a chunked body that could not be read for a
  // malformed chunk (RequestFraming::badChunk); null otherwise.
  const com::veloq::FramingFault* bodyFault() const;

 private:
  // One line of the head without its line end; throws RequestRefused with
  // tooLong when it is longer than limit, once dropRest has read what the
  // client still sends.
  std::string readLine(size_t limit, const com::veloq::FramingFault& tooLong);
  // Reads and drops what the client sends until it pauses, ends, or the
  // bounds of a lingering close (LingeringClose.h) are reached: the
  // connection is closed after the refusal, and closing it over bytes
  // unread would reset it before the client has read the answer.
  void dropRest();

  Poco::Net::HTTPServerResponse& answer;
  WebgateSession& connection;
  Poco::Net::HTTPServerParams::Ptr params;
  // The connection's, kept by the session, which outlives the request.
  const Poco::Net::SocketAddress& client;
  const Poco::Net::SocketAddress& server;
  std::unique_ptr<std::istream> body;
  ChunkedInputStream* chunked = nullptr;
  size_t headBytes = 0;
  bool mustClose = false;
};

// What bodyFailure says of request when it is a WebgateRequest; nothing
// otherwise.
std::optional<std::pair<int, std::string>> bodyRefusal(const Poco::Net::HTTPServerRequest& request);

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
