// HTTPConnectionHandler: what the sockets need of the embedded HTTP server,
// its shutting-down flag. A socket wait that times out while the HTTP server
// shuts down returns quietly instead of throwing.
//
// Thread safety: both functions may be called from any thread; the flag is
// read and written under the handler's connections mutex.
#ifndef VQCLIENT_NET_HTTPCONNECTIONHANDLER_H
#define VQCLIENT_NET_HTTPCONNECTIONHANDLER_H

namespace com::veloq {

class HTTPConnectionHandler {
 public:
  // False until the HTTP server's shutdown has begun.
  static bool isShuttingDown();
  // Called by the HTTP server when its shutdown begins (true).
  static void setShuttingDown(bool shuttingDown);
};

}  // namespace com::veloq

#endif
