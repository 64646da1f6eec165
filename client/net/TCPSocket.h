// TCPSocket: an IPv4 TCP connection, made by connecting to a host or by
// wrapping a descriptor that a listening socket accepted.
//
// The descriptor is non-blocking with TCP_NODELAY, and every wait happens in
// poll. Every read and write registers with the socket's Quiescer; close()
// marks the socket closed, shuts the descriptor down (waking threads blocked
// on it), waits for the registered operations to leave and only then closes
// the descriptor, so that its number is never reused while another thread
// still uses it. Operations on a closing or closed socket throw the "is
// closed" SocketException, which carries the reason: the first close's
// reason, "read returned 0" after the peer closed, or the write error.
// Writes never raise SIGPIPE.
//
// Time-outs are in milliseconds, 0 meaning no limit.
//
// Thread safety: one thread may read while another writes; close() may be
// called from any thread, any number of times, also while others read or
// write. The destructor must not race with other calls.
#ifndef VQCLIENT_NET_TCPSOCKET_H
#define VQCLIENT_NET_TCPSOCKET_H

#include <netinet/in.h>

#include <string>

#include "net/AbstractSocket.h"
#include "net/SocketException.h"
#include "threads/Quiescer.h"

namespace com::veloq {

class TCPSocket : public AbstractSocket {
 public:
  // Connects to host (dotted IPv4 address or a name, looked up with
  // timeoutMs) at port, each wait for the connection taking at most
  // timeoutMs. Throws SocketException ("Invalid port: 0", "Failed to connect
  // to <host>:<port>: <error>", ...); a failed constructor leaves no
  // descriptor open.
  TCPSocket(const char* host, unsigned short port, unsigned int timeoutMs);
  // Takes over an accepted descriptor (closed again when this throws).
  explicit TCPSocket(int fd);
  // Closes with reason "Closing TCPSocket".
  ~TCPSocket() override;

  TCPSocket(const TCPSocket&) = delete;
  TCPSocket& operator=(const TCPSocket&) = delete;

  // Throws SocketTimeoutException ("Timeout") when nothing comes in time,
  // "Error reading from socket: <error>" on a failed read, and the "is
  // closed" exception.
  void readBytes(char* buf, unsigned int& len, unsigned int timeoutMs) override;
  // Each underlying read waits up to timeoutMs.
  void readBytesAll(char* buf, unsigned int len, unsigned int timeoutMs) override;
  // Returns once every byte is handed to the system.
  void writeBytes(const char* data, unsigned int len, unsigned int timeoutMs) override;
  // Never waits; len 0 when the send buffer is full. timeoutMs is not used.
  void writeBytesNoBlock(const char* data, unsigned int& len, unsigned int timeoutMs) override;
  // Sets the closed reason to "Closed locally: <reason>" unless one is set.
  void close(const std::string& reason) override;

  // Ports in host order, hosts in dotted decimal.
  unsigned short getRemotePort() override;
  std::string getRemoteHost() override;
  unsigned short getLocalPort() override;
  std::string getLocalHost() override;
  // The remote IPv4 address in network order.
  unsigned int getRemoteAddress();

  // SocketUtil::waitForIO on the descriptor.
  void waitForIO(bool& read, bool& write, unsigned long timeoutMs, bool* error);
  // Throws "TCP socket from <host>:<port> is closed[: <reason>]".
  [[noreturn]] void throwClosed();

  // Parses a dotted IPv4 address into addr (network order); false when it is not one.
  static bool stringToAddress(const char* text, unsigned int& addr);
  // Stops the name look-up pool (SocketUtil); called at the client's shutdown.
  static void ShutdownHook();

 private:
  // Non-blocking and TCP_NODELAY; with bufferSizes also 256 KiB buffers.
  void setSocketOptions(bool bufferSizes);
  // Reads the peer's and the local address.
  void sharedConstructor();
  // Waits for the connect in progress on the new descriptor.
  void completeConnect(const sockaddr_in& address, const char* host, unsigned short port, unsigned int timeoutMs);
  [[noreturn]] void failConnect(const char* host, unsigned short port, const std::string& error);
  // The descriptor, or -1 once close() began.
  int descriptor();
  // Replaces the closed reason and throws the "is closed" exception.
  [[noreturn]] void closedBecause(const std::string& reason);
  // For the "socket closed" log lines.
  void logClosedConnection(const char* what, int fd);

  Quiescer m_quiescer;
  int m_fd = -1;
  int m_openedFd = -1;
  std::string m_closedReason;
  sockaddr_in m_localAddress{};
  sockaddr_in m_remoteAddress{};
};

}  // namespace com::veloq

#endif
