// TCPSocket: an IPv4 TCP connection, made by connecting to a host or by
// wrapping a descriptor that a listening socket accepted.
//
// The descriptor has TCP_NODELAY and is non-blocking only while it connects.
// Reads and writes then wait inside the system call, for at most the call's
// time-out, which the socket's own receive and send time-outs (SO_RCVTIMEO,
// SO_SNDTIMEO) carry: set when a call's time-out differs from the last one,
// so that a call costs the same system calls as plain blocking I/O.
//
// Every read and write registers with the socket's Quiescer; close() marks
// the socket closed, shuts the descriptor down (which ends the system calls
// blocked on it), waits for the registered operations to leave and only then
// closes the descriptor, so that its number is never reused while another
// thread still uses it. Operations on a closing or closed socket throw the "is
// closed" SocketException, which carries the reason: the first close's
// reason, "read returned 0" after the peer closed, or the write error.
// Writes never raise SIGPIPE.
//
// Time-outs are in milliseconds, 0 meaning no limit.
//
// Thread safety: one thread may read while another writes; close() may be
// called from any thread, any number of times, also while others read or
// write. Two threads reading at once (or writing at once) with different
// time-outs may each wait up to either. The destructor must not race with
// other calls.
#ifndef VQCLIENT_NET_TCPSOCKET_H
#define VQCLIENT_NET_TCPSOCKET_H

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "net/AbstractSocket.h"
#include "net/SocketException.h"
#include "threads/Quiescer.h"

namespace com::veloq {

class TCPSocket : public AbstractSocket {
 public:
  // Connects to host (dotted IPv4 address or a name, looked up with
  // timeoutMs) at port, each wait for the connection taking at most
  // timeoutMs. Throws SocketException ("Invalid port: 0", "Unable to lookup
  // zero-length hostname" for a null or empty host, "Failed to connect to
  // <host>:<port>: <error>", ...); a failed constructor leaves no descriptor
  // open.
  TCPSocket(const char* host, unsigned short port, unsigned int timeoutMs);
  // Takes over a descriptor accepted from remote (closed again when this
  // throws). The client's address is the one the accept gave: a client
  // that reset at once has none any more.
  TCPSocket(int fd, const sockaddr_in& remote);
  // Closes with reason "Closing TCPSocket".
  ~TCPSocket() override;

  TCPSocket(const TCPSocket&) = delete;
  TCPSocket& operator=(const TCPSocket&) = delete;

  // Bytes already received are returned at once; otherwise waits up to
  // timeoutMs for some. Throws SocketTimeoutException ("Timeout") when
  // nothing comes in time, "Error reading from socket: <error>" on a failed
  // read (also a read whose time passed while the HTTP server shuts down),
  // carrying its errno, and the "is closed" exception (no errno; "read
  // returned 0" once the peer has ended the connection).
  void readBytes(char* buf, unsigned int& len, unsigned int timeoutMs) override;
  // What has arrived, without a wait (a timed read would wait at least a
  // clock tick of the system for nothing); the same exceptions otherwise.
  void readBytesNoBlock(char* buf, unsigned int& len) override;
  // Each underlying read waits up to timeoutMs.
  void readBytesAll(char* buf, unsigned int len, unsigned int timeoutMs) override;
  // Returns once every byte is handed to the system. Throws
  // SocketTimeoutException when the system takes none for timeoutMs (while
  // the HTTP server shuts down it goes on trying), and the "is closed"
  // exception, with the write error as reason (and its errno) when the
  // write failed.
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

  // SocketUtil::waitForIO on the descriptor. Once close() began it throws
  // the "is closed" exception; a close() from another thread ends the wait.
  void waitForIO(bool& read, bool& write, unsigned long timeoutMs, bool* error);
  // Whether received bytes wait to be read; consumes nothing and never
  // waits. False once close() began.
  bool hasBytesWaiting();
  // Ends the sending side (the peer reads the end of the stream after what
  // was sent); false once close() began or when the system refuses.
  bool shutdownSend();
  // Reads and drops, without waiting, what has arrived, at most limit
  // bytes: the bytes dropped, or -1 once the peer has ended or failed, or
  // close() began.
  long discardArrived(long limit);
  // Throws "TCP socket from <host>:<port> is closed[: <reason>]", carrying
  // the errno of the write that failed, if that closed it.
  [[noreturn]] void throwClosed();

  // Adds the descriptor to the epoll set epollFd, reporting readability
  // (and the peer's end) once with key as its data; false once close()
  // began or when epoll refuses it.
  bool watchReadable(int epollFd, uint64_t key);
  // As watchReadable, for room to write (and the peer's end).
  bool watchWritable(int epollFd, uint64_t key);
  // Takes the descriptor out of the epoll set epollFd; nothing once close()
  // began (closing it left the set already).
  void unwatch(int epollFd);

  // Parses a dotted IPv4 address into addr (network order); false when it is not one.
  static bool stringToAddress(const char* text, unsigned int& addr);
  // Stops the name look-up pool (SocketUtil); called at the client's shutdown.
  static void ShutdownHook();

 private:
  // TCP_NODELAY; when connecting also non-blocking and 256 KiB buffers,
  // else blocking.
  void setSocketOptions(bool connecting);
  // Sets or clears O_NONBLOCK; on failure closes and throws.
  void setNonBlocking(bool nonBlocking);
  // Reads the peer's and the local address.
  void sharedConstructor();
  bool watch(int epollFd, uint64_t key, uint32_t events);
  void readLocalAddress();
  // Waits for the connect in progress on the new descriptor.
  void completeConnect(const sockaddr_in& address, const char* host, unsigned short port, unsigned int timeoutMs);
  // Closes and throws "Failed to connect to <host>:<port>: <error>",
  // carrying error (an errno).
  [[noreturn]] void failConnect(const char* host, unsigned short port, int error);
  // The descriptor, or -1 once close() began.
  int descriptor() { return m_fd.load(std::memory_order_acquire); }
  // The descriptor; throws the "is closed" exception once close() began.
  // Inside a registered operation the number stays valid until the operation
  // leaves, because close() waits for it before closing the descriptor.
  int openDescriptor();
  // One read of at most len bytes inside the caller's registered operation.
  void readOnce(char* buf, unsigned int& len, unsigned int timeoutMs);
  // After a read of 0 bytes or a failed write on fd: replaces the closed
  // reason with reason and its errno with error (0 for a read of 0 bytes)
  // and logs "<what>: socket closed ..." (what may be null: no line), then
  // throws the "is closed" exception. When a local close() began meanwhile,
  // its shutdown caused the failure and its reason stands.
  [[noreturn]] void closedBecause(const char* what, int fd, const std::string& reason, int error = 0);

  Quiescer m_quiescer;
  // Written under m_quiescer; read without it on the paths of every read
  // and write.
  std::atomic<int> m_fd{-1};
  int m_openedFd = -1;
  std::string m_closedReason;
  // The errno of the failed write that closed it; 0 for any other reason.
  int m_closedError = 0;
  sockaddr_in m_localAddress{};
  sockaddr_in m_remoteAddress{};
  // The receive and send time-outs the descriptor has now (0: none, the
  // system's default). Changed under m_quiescer, so that each matches the
  // socket option once no call changes it.
  std::atomic<unsigned long> m_readTimeoutMs{0};
  std::atomic<unsigned long> m_writeTimeoutMs{0};
};

}  // namespace com::veloq

#endif
