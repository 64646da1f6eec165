// Test helpers for the HTTP server: HTTPTestServer serves the process's
// dispatcher and HTTP server on a free loopback port for the life of a test;
// RawHTTPClient writes bytes of its own choosing to it and reads the answers.
#ifndef VQCLIENT_HTTP_TESTS_HTTPTESTSERVER_H
#define VQCLIENT_HTTP_TESTS_HTTPTESTSERVER_H

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "http/HTTPException.h"
#include "http/HTTPResponse.h"
#include "net/HTTPConnectionHandler.h"
#include "net/SocketConnectionDispatcher.h"
#include "net/SocketException.h"
#include "net/SocketReadBuffer.h"
#include "net/TCPSocket.h"
#include "testsupport/ports/FreePort.h"

namespace com::veloq::testing {

class HTTPTestServer {
 public:
  HTTPTestServer() {
    HTTPConnectionHandler::setShuttingDown(false);
    m_http = HTTPConnectionHandler::getSingleton();
    m_port = zavuvivivu::testsupport::freePort();
    SocketConnectionDispatcher::getSingleton()->start(m_port);
  }
  ~HTTPTestServer() { SocketConnectionDispatcher::stop(); }
  HTTPTestServer(const HTTPTestServer&) = delete;
  HTTPTestServer& operator=(const HTTPTestServer&) = delete;

  HTTPConnectionHandler* http() const { return m_http; }
  unsigned short port() const { return m_port; }

 private:
  HTTPConnectionHandler* m_http;
  unsigned short m_port;
};

class RawHTTPClient {
 public:
  explicit RawHTTPClient(unsigned short port) : m_socket("127.0.0.1", port, 5000), m_reader(&m_socket, 131072) {}

  void send(const std::string& bytes) { m_socket.writeBytes(bytes.data(), static_cast<unsigned>(bytes.size()), 5000); }
  // The next response, read within timeoutMs; throws HTTPException.
  std::unique_ptr<HTTPResponse> response(unsigned timeoutMs = 10000) {
    auto answer = std::make_unique<HTTPResponse>(&m_reader);
    answer->read(timeoutMs);
    return answer;
  }
  // send, then the response.
  std::unique_ptr<HTTPResponse> exchange(const std::string& bytes) {
    send(bytes);
    return response();
  }
  // True when the server closes the connection within timeoutMs; what it
  // sends before that is dropped.
  bool closedByServer(unsigned timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<char> scratch(131072);
    try {
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        m_reader.doRead(static_cast<unsigned>(left.count()));
        m_reader.getBytes(static_cast<unsigned>(m_reader.getAvailable()), scratch.data(), true, 0);
      }
    } catch (const SocketTimeoutException&) {
      return false;
    } catch (const SocketException&) {
      return true;
    }
  }
  TCPSocket& socket() { return m_socket; }

 private:
  TCPSocket m_socket;
  SocketReadBuffer m_reader;
};

}  // namespace com::veloq::testing

#endif
