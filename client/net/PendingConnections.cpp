#include "net/PendingConnections.h"

#include "net/TCPSocket.h"

namespace com::veloq {

void PendingConnections::add(TCPSocket* socket, uint32_t address) {
  if (places_.count(socket) != 0) return;
  Order& fromAddress = byAddress_[address];
  overall_.push_back(socket);
  fromAddress.push_back(socket);
  places_.emplace(socket, Place{address, std::prev(overall_.end()), std::prev(fromAddress.end())});
}

void PendingConnections::remove(const AbstractSocket* socket) {
  auto place = places_.find(socket);
  if (place == places_.end()) return;
  overall_.erase(place->second.overall);
  auto fromAddress = byAddress_.find(place->second.address);
  fromAddress->second.erase(place->second.fromAddress);
  // Addresses come and go: keep only those with pending connections.
  if (fromAddress->second.empty()) byAddress_.erase(fromAddress);
  places_.erase(place);
}

size_t PendingConnections::count(uint32_t address) const {
  auto fromAddress = byAddress_.find(address);
  return fromAddress != byAddress_.end() ? fromAddress->second.size() : 0;
}

TCPSocket* PendingConnections::oldest(uint32_t address) const {
  auto fromAddress = byAddress_.find(address);
  return fromAddress != byAddress_.end() ? fromAddress->second.front() : nullptr;
}

TCPSocket* PendingConnections::oldest() const { return overall_.empty() ? nullptr : overall_.front(); }

void PendingConnections::clear() {
  overall_.clear();
  byAddress_.clear();
  places_.clear();
}

}  // namespace com::veloq
