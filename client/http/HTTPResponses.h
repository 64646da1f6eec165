// The ready-made responses: each only sets status, headers and body when it
// is made.
//
// - HTTPExceptionResponse: an error; reason = the message; body the error
//   document, a map "veloq-exception" holding the message, as JSON (member
//   "veloqErrorMessage", Content-Type "application/json") when contentType
//   is "application/json", else as POX (property "message").
// - HTTPEmptyResponse: 200 with an empty map "veloq-response".
// - HTTPMovedPermanently: 301 with Location "http://<host><path>", or the
//   path alone when the host is empty.
// - HTTPTryAgain: 204 with an empty map "veloq-response"; reason = the
//   message, "Try again" when it is null.
#ifndef VQCLIENT_HTTP_HTTPRESPONSES_H
#define VQCLIENT_HTTP_HTTPRESPONSES_H

#include <string>

#include "http/HTTPResponse.h"

namespace com::veloq {

class HTTPExceptionResponse : public HTTPResponse {
 public:
  HTTPExceptionResponse(unsigned code, const std::string& message, const std::string& contentType);
};

class HTTPEmptyResponse : public HTTPResponse {
 public:
  HTTPEmptyResponse();
};

class HTTPMovedPermanently : public HTTPResponse {
 public:
  HTTPMovedPermanently(const std::string& host, const std::string& path);
  HTTPMovedPermanently(const std::string& host, const char* path) : HTTPMovedPermanently(host, std::string(path)) {}
};

class HTTPTryAgain : public HTTPResponse {
 public:
  explicit HTTPTryAgain(const char* message);
  explicit HTTPTryAgain(const std::string& message) : HTTPTryAgain(message.c_str()) {}
};

}  // namespace com::veloq

#endif
