// PendingConnections: the connections of the component port that have been
// accepted and have not yet sent their first token, oldest first, overall
// and by client address. A client that opens connections and never speaks
// would hold them until the first-token time-out; the connection dispatcher
// keeps them here so that, when one address has too many of them or the
// port is full, it can close the oldest such connection instead of turning
// away a client that speaks.
//
// Thread safety: none; the dispatcher uses it under its live-socket mutex.
#ifndef VQCLIENT_NET_PENDINGCONNECTIONS_H
#define VQCLIENT_NET_PENDINGCONNECTIONS_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

namespace com::veloq {

class AbstractSocket;
class TCPSocket;

class PendingConnections {
 public:
  // Records socket (not owned, not yet recorded), accepted from address
  // (IPv4, network byte order), as the newest pending connection.
  void add(TCPSocket* socket, uint32_t address);
  // Forgets socket; nothing when it is not recorded.
  void remove(const AbstractSocket* socket);
  // The pending connections from address.
  size_t count(uint32_t address) const;
  // The oldest pending connection from address; null when it has none.
  TCPSocket* oldest(uint32_t address) const;
  // The oldest pending connection of all; null when there is none.
  TCPSocket* oldest() const;
  // Forgets every connection.
  void clear();

 private:
  using Order = std::list<TCPSocket*>;
  struct Place {
    uint32_t address;
    Order::iterator overall;
    Order::iterator fromAddress;
  };

  Order overall_;
  std::unordered_map<uint32_t, Order> byAddress_;
  std::unordered_map<const AbstractSocket*, Place> places_;
};

}  // namespace com::veloq

#endif
