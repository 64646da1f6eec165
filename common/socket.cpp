// Blocking IPv4 TCP sockets with error texts instead of error codes.
#include "vqcommon/vq_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "vqcommon/vq_logger.h"
#include "vqcommon/vq_memory.h"

namespace {

constexpr int kBacklog = 20;
constexpr time_t kTimeoutSeconds = 10;

// The system's text for err ("Unknown error" for 0), written into buffer.
const char* describe(int err, char (&buffer)[1024]) {
  if (err == 0) return "Unknown error";
  vq_strerror(buffer, sizeof buffer, err);
  return buffer;
}

char* errorText(int err) {
  char buffer[1024];
  return vq_strdup(describe(err, buffer));
}

bool validPort(int port) { return port >= 0 && port <= 65535; }

// A connect interrupted by a signal goes on in the background: wait for it
// to finish and pick up its outcome (0, or -1 with errno set).
int finishInterruptedConnect(int sock) {
  struct pollfd waiting {};
  waiting.fd = sock;
  waiting.events = POLLOUT;
  int ready;
  do {
    ready = poll(&waiting, 1, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return -1;
  int err = 0;
  socklen_t length = sizeof err;
  if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &length) != 0) return -1;
  errno = err;
  return err == 0 ? 0 : -1;
}

int connectTo(int sock, const struct sockaddr_in& address) {
  if (connect(sock, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) == 0) return 0;
  return errno == EINTR ? finishInterruptedConnect(sock) : -1;
}

// One receive, retried when a signal interrupts it: the count, 0 when the
// peer has closed, -1 with errno on failure.
ssize_t receive(int sock, void* buffer, size_t size, int flags) {
  ssize_t n;
  do {
    n = recv(sock, buffer, size, flags);
  } while (n < 0 && errno == EINTR);
  return n;
}

char* receiveFailure(ssize_t received) {
  return received == 0 ? vq_strdup("Network connection lost.") : errorText(errno);
}

char* sendAll(int sock, const char* data, size_t length) {
  while (length > 0) {
    // A peer that has gone gives EPIPE here instead of a SIGPIPE.
    ssize_t n = send(sock, data, length, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errorText(errno);
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return nullptr;
}

void setTimeout(int sock, int option, const char* optionName) {
  struct timeval timeout {};
  timeout.tv_sec = kTimeoutSeconds;
  if (setsockopt(sock, SOL_SOCKET, option, &timeout, sizeof timeout) == 0) return;
  char buffer[1024];
  VQ_LogWarn("Failed to set %s option: %s", optionName, describe(errno, buffer));
}

}  // namespace

extern "C" {

int vq_socketInit() { return 0; }

void vq_socketCleanup() {}

char* vq_socketConnect(const char* host, int port, int* sock) {
  struct addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  if (getaddrinfo(host != nullptr ? host : "127.0.0.1", nullptr, &hints, &found) != 0 || found == nullptr) {
    return vq_strdup("Failed to resolve hostname.");
  }
  struct sockaddr_in address {};
  memcpy(&address, found->ai_addr, sizeof address);
  freeaddrinfo(found);
  address.sin_port = htons(static_cast<uint16_t>(port));

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return vq_strdup("Failed to create network socket.");
  int result = -1;
  if (validPort(port)) {
    result = connectTo(fd, address);
  } else {
    errno = EINVAL;
  }
  if (result != 0) {
    char buffer[1024];
    VQ_LogDebug("connect: %s\n", describe(errno, buffer));
    close(fd);
    return vq_strdup("Failed to connect to host.");
  }
  *sock = fd;
  return nullptr;
}

char* vq_createListeningSocket(int port, int* sock) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return vq_strdup("Failed to create listening socket.");
  const char* failure = nullptr;
  int reuse = 1;
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) {
    failure = "Failed to set SO_REUSEADDR option.";
  } else if (!validPort(port) || bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
    failure = "Failed to bind listening socket.";
  } else if (listen(fd, kBacklog) != 0) {
    failure = "Failed to listen on listening socket.";
  }
  if (failure != nullptr) {
    close(fd);
    return vq_strdup(failure);
  }
  *sock = fd;
  return nullptr;
}

char* vq_socketAccept(int listenSock, int* sock) {
  // The listening socket belongs to the caller: a failure leaves it open.
  if (listen(listenSock, kBacklog) != 0) return vq_strdup("Failed to listen on listening socket.");
  int fd;
  do {
    fd = accept4(listenSock, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return vq_strdup("The accept() call failed");
  setTimeout(fd, SO_RCVTIMEO, "SO_RCVTIMEO");
  setTimeout(fd, SO_SNDTIMEO, "SO_SNDTIMEO");
  *sock = fd;
  return nullptr;
}

char* vq_socketReadBuffer(int sock, unsigned* size, void* buffer) {
  if (*size == 0) return nullptr;
  ssize_t received = receive(sock, buffer, *size, 0);
  if (received <= 0) return receiveFailure(received);
  *size = static_cast<unsigned>(received);
  return nullptr;
}

char* vq_socketReadLine(int sock, CStringBuffer* line) {
  // Looks at what has arrived and takes only up to the newline, so whatever
  // follows the line stays in the socket for the next read.
  char chunk[4096];
  size_t received = 0;
  for (;;) {
    ssize_t available = receive(sock, chunk, sizeof chunk, MSG_PEEK);
    if (available <= 0) return receiveFailure(available);
    const void* newline = memchr(chunk, '\n', static_cast<size_t>(available));
    size_t wanted = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - chunk) + 1
                                       : static_cast<size_t>(available);
    ssize_t taken = receive(sock, chunk, wanted, 0);
    if (taken <= 0) return receiveFailure(taken);
    bool complete = newline != nullptr && static_cast<size_t>(taken) == wanted;
    size_t length = static_cast<size_t>(taken) - (complete ? 1 : 0);
    // A peer that never sends a newline must not make the line grow for ever.
    bool tooLong = received + length > VQ_SOCKET_MAX_LINE;
    if (tooLong) length = VQ_SOCKET_MAX_LINE - received;
    for (size_t i = 0; i < length; ++i) {
      if (chunk[i] != '\r') vq_strbufAppendChar(line, chunk[i]);
    }
    received += length;
    if (tooLong) {
      char text[64];
      snprintf(text, sizeof text, "Line longer than %u bytes.", VQ_SOCKET_MAX_LINE);
      return vq_strdup(text);
    }
    if (complete) return nullptr;
  }
}

char* vq_socketWrite(int sock, const char* text) {
  return text == nullptr ? nullptr : sendAll(sock, text, strlen(text));
}

char* vq_socketWriteBuffer(int sock, unsigned length, const void* data) {
  return sendAll(sock, static_cast<const char*>(data), length);
}

int vq_socketClose(int sock) { return close(sock); }

}  // extern "C"
