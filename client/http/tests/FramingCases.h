// FramingCases: the heads that a reader in front of the system's HTTP
// servers (a proxy) could frame otherwise than they do, each with the status
// and the fault (RequestFraming.h) that both servers refuse it with. The
// tests of both servers send each over a connection of its own, with an
// event and a whole second request behind it, and see that the second is
// never served.
#ifndef VQCLIENT_HTTP_TESTS_FRAMINGCASES_H
#define VQCLIENT_HTTP_TESTS_FRAMINGCASES_H

#include <string>
#include <vector>

namespace com::veloq::testing {

struct FramingCase {
  std::string head;  // up to its empty line
  int status;
  std::string fault;
};

// The heads of requests "<method> <path>" whose body, where they declare
// one, is bodyLength bytes.
inline std::vector<FramingCase> framingCases(const std::string& method, const std::string& path, size_t bodyLength) {
  const std::string request = method + " " + path + " HTTP/1.1\r\n";
  const std::string host = "Host: x\r\n";
  const std::string length = "Content-Length: " + std::to_string(bodyLength) + "\r\n";
  const std::string longer = "Content-Length: " + std::to_string(bodyLength + 31) + "\r\n";
  return {
      {request + host + length + longer, 400, "Content-Length values that differ"},
      {request + host + longer + length, 400, "Content-Length values that differ"},
      {request + host + length + length, 400, "Content-Length given more than once"},
      {request + host + "Content-Length: " + std::to_string(bodyLength) + ", " + std::to_string(bodyLength) + "\r\n",
       400, "Content-Length that is not one decimal number"},
      {request + host + "Content-Length: +" + std::to_string(bodyLength) + "\r\n", 400,
       "Content-Length that is not one decimal number"},
      {request + host + "Transfer-Encoding: gzip, chunked\r\n", 501, "transfer coding other than chunked"},
      {request + host + "Transfer-Encoding: chunked, identity\r\n" + length, 400,
       "Transfer-Encoding whose final coding is not chunked"},
      {request + host + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 400,
       "chunked transfer coding given more than once"},
      {method + " " + path + " HTTP/1.0\r\nTransfer-Encoding: chunked\r\n" + length, 400,
       "Transfer-Encoding in an HTTP/1.0 request"},
      {request + length, 400, "HTTP/1.1 request without Host"},
      {request + host + "Host: y\r\n" + length, 400, "more than one Host header field"},
      {request + "Host : x\r\n" + length, 400, "blank between a header field name and its colon"},
      {request + host + "Content-Length : " + std::to_string(bodyLength) + "\r\n", 400,
       "blank between a header field name and its colon"},
      {request + host + "X-A: 1\r\n " + length, 400, "folded header field line"},
      {request + host + "X-A: 1\r" + length, 400, "bare CR or NUL in a header field line"},
      {request + host + "X-A: 1\n" + length, 400, "bare LF in the request head"},
      {request + host + "Content-Length " + std::to_string(bodyLength) + "\r\n", 400,
       "header field line without a colon"},
      // A tab for the blank after the method would make the management port
      // find no connection type in its first word, and close unanswered.
      {method + " " + path + "\tHTTP/1.1\r\n" + host + length, 400, "control byte in the request line"},
  };
}

}  // namespace com::veloq::testing

#endif
