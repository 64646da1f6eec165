// The hand-written HTTP peers that the HTTP benchmarks measure against: a
// minimal responder that answers every request on a kept connection with one
// fixed byte string, and a minimal client that sends fixed request bytes on
// one kept socket and reads each answer by its Content-Length. Plain POSIX
// sockets, no parsing beyond finding the end of the headers.
#ifndef VQ_BENCH_HTTPBENCHPEERS_H
#define VQ_BENCH_HTTPBENCHPEERS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vqbench {

inline void noDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Serves 127.0.0.1 on a port of the system's choosing until destroyed; every
// request (headers only) gets answer.
class MinimalResponder {
 public:
  explicit MinimalResponder(std::string answer) : m_answer(std::move(answer)) {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listener, 64) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("responder cannot listen");
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
  }
  ~MinimalResponder() {
    m_stopping = true;
    shutdown(m_listener, SHUT_RDWR);
    close(m_listener);
    m_acceptor.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int fd : m_connections) shutdown(fd, SHUT_RDWR);
    for (std::thread& thread : m_threads) thread.join();
    for (int fd : m_connections) close(fd);
  }
  unsigned short port() const { return m_port; }

 private:
  void acceptLoop() {
    while (!m_stopping) {
      const int fd = accept(m_listener, nullptr, nullptr);
      if (fd < 0) return;
      noDelay(fd);
      std::lock_guard<std::mutex> lock(m_mutex);
      m_connections.push_back(fd);
      m_threads.emplace_back([this, fd] { serve(fd); });
    }
  }
  void serve(int fd) {
    std::string pending;
    char chunk[16384];
    for (;;) {
      const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) return;
      pending.append(chunk, static_cast<size_t>(got));
      size_t end;
      while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
        pending.erase(0, end + 4);
        if (send(fd, m_answer.data(), m_answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(m_answer.size())) return;
      }
    }
  }

  std::string m_answer;
  int m_listener = -1;
  unsigned short m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_acceptor;
  std::mutex m_mutex;
  std::vector<int> m_connections;
  std::vector<std::thread> m_threads;
};

// One kept connection to 127.0.0.1:port.
class MinimalClient {
 public:
  explicit MinimalClient(unsigned short port) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("client cannot connect");
    noDelay(m_fd);
  }
  ~MinimalClient() { close(m_fd); }
  MinimalClient(const MinimalClient&) = delete;
  MinimalClient& operator=(const MinimalClient&) = delete;

  // Sends request and returns the whole answer (headers and body).
  std::string roundTrip(const std::string& request) {
    if (send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
      throw std::runtime_error("send failed");
    std::string answer;
    char chunk[16384];
    size_t headersEnd = std::string::npos;
    size_t total = 0;
    for (;;) {
      const ssize_t got = recv(m_fd, chunk, sizeof chunk, 0);
      if (got <= 0) throw std::runtime_error("connection closed");
      answer.append(chunk, static_cast<size_t>(got));
      if (headersEnd == std::string::npos) {
        headersEnd = answer.find("\r\n\r\n");
        if (headersEnd == std::string::npos) continue;
        total = headersEnd + 4 + contentLength(answer.substr(0, headersEnd));
      }
      if (answer.size() >= total) return answer;
    }
  }

 private:
  static size_t contentLength(const std::string& headers) {
    for (size_t at = 0; (at = headers.find("\r\n", at)) != std::string::npos;) {
      at += 2;
      if (strncasecmp(headers.c_str() + at, "content-length:", 15) == 0)
        return std::strtoul(headers.c_str() + at + 15, nullptr, 10);
    }
    return 0;
  }
  int m_fd = -1;
};

}  // namespace vqbench

#endif
