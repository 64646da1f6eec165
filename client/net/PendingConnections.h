// PendingConnections: connections of the component port that wait for their
// client, oldest first, overall and by client address: those accepted that
// have not yet sent their first token, and, in a set of their own, those
// that their handler left idle between requests. A client that opens
// connections and never speaks, or speaks once and keeps them, would hold
// them until their time-out; the connection dispatcher keeps them here so
// that, when one address has too many of them or the port is full, it can
// close the oldest such connection instead of turning away a client that
// speaks.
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
  // Records socket (not owned), accepted from address (IPv4, network byte
  // order), as the newest connection; nothing when it is recorded already.
  void add(TCPSocket* socket, uint32_t address);
  // Forgets socket; nothing when it is not recorded.
  void remove(const AbstractSocket* socket);
  // The connections from address.
  size_t count(uint32_t address) const;
  // The connections of all addresses.
  size_t size() const { return places_.size(); }
  // The oldest connection from address; null when it has none.
  TCPSocket* oldest(uint32_t address) const;
  // The oldest connection of all; null when there is none.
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
