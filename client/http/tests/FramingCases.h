// FramingCases: the heads that a reader in front of the system's HTTP
// servers (a proxy) could frame otherwise than they do, or that are no
// request, each with the status and the fault (RequestFraming.h) that both
// servers refuse it with; the chunked bodies that both refuse as "bad
// chunk"; and the heads whose Connection options end the connection after
// the answer. The tests of both servers send each over a connection of its
// own, with an event and a whole second request behind it, and see that the
// second is never served.
#ifndef VQCLIENT_HTTP_TESTS_FRAMINGCASES_H
#define VQCLIENT_HTTP_TESTS_FRAMINGCASES_H

#include <cstdio>
#include <string>
#include <vector>

#include "http/RequestFraming.h"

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
      {method + "\t" + path + " HTTP/1.1\r\n" + host + length, 400, "control byte in the request line"},
      {method + " " + path + " HTTP/1.1\n" + host + length, 400, "bare LF in the request head"},
      {method + "  " + path + " HTTP/1.1\r\n" + host + length, 400, "malformed request line"},
      {method + " " + path + " HTTP/1.1 \r\n" + host + length, 400, "malformed request line"},
      {"PO(ST " + path + " HTTP/1.1\r\n" + host + length, 400, "method that is not a token"},
      {std::string(100, 'P') + " " + path + " HTTP/1.1\r\n" + host + length, 501, "method longer than any known"},
      {method + " " + path + " HTTP/1.10\r\n" + host + length, 400, "malformed HTTP version"},
      {"PRI * HTTP/2.0\r\n" + host + length, 505, "HTTP version not supported"},
      {method + " * HTTP/1.1\r\n" + host + length, 400, "request target * with a method other than OPTIONS"},
      {method + " x HTTP/1.1\r\n" + host + length, 400, "malformed request target"},
      {method + " /" + std::string(RequestFraming::kMaxRequestLine, 't') + " HTTP/1.1\r\n" + host + length, 414,
       "request target too long"},
      {request + host + "X-Big: " + std::string(RequestFraming::kMaxHeadBytes, 'h') + "\r\n" + length, 431,
       "Request header fields too large"},
      {request + host + "X-Big: " + std::string(300000, 'h') + "\r\n" + length, 431,
       "Request header fields too large"},
  };
}

// The bodies, after a head "<method> <path>" with "Transfer-Encoding:
// chunked" (chunkedHead), that carry event in chunks whose framing another
// reader could take otherwise: each is refused 400 "bad chunk".
inline std::string chunkedHead(const std::string& method, const std::string& path) {
  return method + " " + path + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n";
}

inline std::vector<std::string> badChunks(const std::string& event) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "%zx", event.size());
  const std::string size = hex;
  const std::string chunk = size + "\r\n" + event + "\r\n";
  return {
      size + " \r\n" + event + "\r\n0\r\n\r\n",
      size + "\t\r\n" + event + "\r\n0\r\n\r\n",
      size + ";a=b \r\n" + event + "\r\n0\r\n\r\n",
      size + ";a=b\nX\r\n" + event + "\r\n0\r\n\r\n",
      size + ";a=\"b\r\n" + event + "\r\n0\r\n\r\n",
      size + ";a b\r\n" + event + "\r\n0\r\n\r\n",
      size + "\n" + event + "\r\n0\r\n\r\n",
      "0x" + size + "\r\n" + event + "\r\n0\r\n\r\n",
      "-" + size + "\r\n" + event + "\r\n0\r\n\r\n",
      "10000000000000000" + size + "\r\n" + event + "\r\n0\r\n\r\n",
      size + "\r\n" + event + "XX\r\n0\r\n\r\n",
      size + "\r\n" + event + "\n0\r\n\r\n",
      chunk + "0\r\nbogus\r\n\r\n",
      chunk + "0\r\nX-T: a\r\n folded\r\n\r\n",
      chunk + "0\r\nX-T : a\r\n\r\n",
      chunk + "0\r\nX-T: a\r\n\n",
      chunk + "0 \r\n\r\n",
      // The last chunk without the CR LF that ends the trailer: the request
      // that follows is no trailer.
      chunk + "0\r\n",
  };
}

// The heads of requests "<method> <path>" whose body is bodyLength bytes
// and whose connection ends after the answer, by a Connection option
// "close" (on any of its lines, in any case) or an HTTP/1.0 request
// without "keep-alive".
inline std::vector<std::string> closingHeads(const std::string& method, const std::string& path,
                                             size_t bodyLength) {
  const std::string request = method + " " + path + " HTTP/1.1\r\nHost: x\r\n";
  const std::string length = "Content-Length: " + std::to_string(bodyLength) + "\r\n";
  return {
      request + "Connection: close\r\n" + length,
      request + "Connection: keep-alive, close\r\n" + length,
      request + "Connection: keep-alive\r\nConnection: close\r\n" + length,
      request + "Connection: close\r\nConnection: keep-alive\r\n" + length,
      request + "connection: Keep-Alive ,\tCLOSE\r\n" + length,
      request + "Connection: upgrade\r\n" + length + "Connection: Close\r\n",
      method + " " + path + " HTTP/1.0\r\n" + length,
      method + " " + path + " HTTP/1.0\r\nConnection: foo\r\n" + length,
      method + " " + path + " HTTP/1.0\r\nConnection: keep-alive\r\nConnection: close\r\n" + length,
  };
}

}  // namespace com::veloq::testing

#endif
