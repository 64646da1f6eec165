// ConnectionCloseCallback: what a user of a connection registers to hear of
// its closing (Connection::addCallback). The connection owns the callback.
//
// Thread safety: connectionClosed runs on the thread that closes the
// connection, with no lock of the connection held.
#ifndef VQCLIENT_TRANSPORT_CONNECTIONCLOSECALLBACK_H
#define VQCLIENT_TRANSPORT_CONNECTIONCLOSECALLBACK_H

namespace com::veloq::transport {

class Connection;

class ConnectionCloseCallback {
 public:
  virtual ~ConnectionCloseCallback() = default;
  virtual void connectionClosed(Connection* connection) = 0;
};

}  // namespace com::veloq::transport

#endif
