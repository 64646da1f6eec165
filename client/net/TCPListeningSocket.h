// TCPListeningSocket: a server socket listening on one port of every
// interface, or on a list of IPv4 addresses, handing out accepted
// connections as TCPSockets.
//
// accept(), waitForIO() and setCloseOnExec() register with the socket's
// Quiescer; cancel() shuts the descriptors down (waking a waiting accept or
// wait), waits for the calls in progress and closes them, so that no call
// uses a descriptor number after cancel() freed it.
//
// Thread safety: cancel() may be called from any thread while another waits
// in accept() or waitForIO(). The destructor must not race with other calls.
#ifndef VQCLIENT_NET_TCPLISTENINGSOCKET_H
#define VQCLIENT_NET_TCPLISTENINGSOCKET_H

#include <netinet/in.h>

#include <string>
#include <vector>

#include "net/SocketException.h"
#include "net/TCPSocket.h"
#include "threads/Quiescer.h"

namespace com::veloq {

class TCPListeningSocket {
 public:
  // Listens on every interface at port (0: the system chooses; see getPort()).
  explicit TCPListeningSocket(unsigned short port);
  // Listens on each address. Throws SocketException ("Error binding socket:
  // <error>", ...) after closing every descriptor it opened.
  explicit TCPListeningSocket(std::vector<sockaddr_in> addresses);
  // Closes the descriptors unless cancel() did.
  ~TCPListeningSocket();

  TCPListeningSocket(const TCPListeningSocket&) = delete;
  TCPListeningSocket& operator=(const TCPListeningSocket&) = delete;

  // Waits for one connection and returns it; the caller owns it. A
  // connection its client ended before it was taken throws
  // SocketGoneException; the next call takes the next one. After cancel()
  // it throws SocketCancelledException or "TCPListeningSocket is
  // closed[: <reason>]".
  TCPSocket* accept();
  // Stops listening. A second call only logs.
  void cancel();
  // The bound port in host order (for a list, that of the last address).
  unsigned short getPort();
  // SocketUtil::waitForIO over the descriptors. After cancel() it throws
  // "TCPListeningSocket is closed[: <reason>]".
  int waitForIO(bool& read, bool& write, unsigned long timeoutMs, bool* error);
  // Marks the descriptors close-on-exec; after cancel() it does nothing.
  void setCloseOnExec();
  [[noreturn]] void throwClosed();

 private:
  void init();
  // Closes the descriptors opened so far and throws message + the error text.
  [[noreturn]] void failInit(const std::string& message, int error);

  Quiescer m_quiescer;
  std::vector<int> m_fds;
  unsigned short m_port = 65535;
  std::vector<sockaddr_in> m_addresses;
  bool m_cancelled = false;
  std::string m_closedReason;
};

}  // namespace com::veloq

#endif
