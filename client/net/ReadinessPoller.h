// ReadinessPoller: one epoll set of sockets that wait for their peer's next
// bytes (or for room to write an answer their peer has not taken), so that
// a connection that has nothing to read or write holds no thread. A
// socket added is reported once, by the key it was added with, when bytes
// (or the peer's end, or an error) arrive; it then leaves the set, and is
// added again to wait for more. wake() ends a wait in progress early.
//
// Thread safety: add(), remove() and wake() may be called from any thread,
// also while another thread waits in wait(); one thread at a time waits.
#ifndef VQCLIENT_NET_READINESSPOLLER_H
#define VQCLIENT_NET_READINESSPOLLER_H

#include <cstdint>
#include <vector>

namespace com::veloq {

class TCPSocket;

class ReadinessPoller {
 public:
  // Throws SocketException "Unable to create connection poller: <error>".
  ReadinessPoller();
  ~ReadinessPoller();

  ReadinessPoller(const ReadinessPoller&) = delete;
  ReadinessPoller& operator=(const ReadinessPoller&) = delete;

  // Watches socket (not owned) until it is readable; false when it is closed
  // or cannot be watched.
  bool add(TCPSocket* socket, uint64_t key);
  // Watches socket until it has room to write (or its peer ends it).
  bool addWriter(TCPSocket* socket, uint64_t key);
  // Stops watching socket; nothing when it is not watched.
  void remove(TCPSocket* socket);
  // Waits at most timeoutMs (-1: without limit) for watched sockets to become
  // readable or for wake(), and appends the keys of those that did to ready.
  void wait(std::vector<uint64_t>& ready, int timeoutMs);
  // Makes the current or next wait() return at once.
  void wake();

 private:
  int m_epoll = -1;
  int m_wakeUp = -1;
};

}  // namespace com::veloq

#endif
