#include "ClientShares.h"

#include <Poco/Exception.h>

#include "threads/AutoMutex.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

ClientShares::Admission ClientShares::admit(const std::string& address, const Poco::Net::StreamSocket& socket,
                                            Clock::time_point now) {
  com::veloq::AutoMutex lock(&mutex);
  size_t& held = heldBy[address];
  if (held >= perClient) {
    if (held == 0) heldBy.erase(address);
    return Admission::kShareHeld;
  }
  if (waiting >= queueLimit) {
    if (held == 0) heldBy.erase(address);
    return Admission::kQueueFull;
  }
  ++held;
  ++waiting;
  connections.emplace(socket.impl(), Connection{address, socket, now});
  return Admission::kAdmitted;
}

bool ClientShares::claim(const Poco::Net::StreamSocket& socket) {
  com::veloq::AutoMutex lock(&mutex);
  auto found = connections.find(socket.impl());
  if (found == connections.end() || found->second.served) return false;
  found->second.served = true;
  --waiting;
  return true;
}

void ClientShares::forget(std::unordered_map<const Poco::Net::SocketImpl*, Connection>::iterator found) {
  if (!found->second.served) --waiting;
  auto held = heldBy.find(found->second.address);
  if (--held->second == 0) heldBy.erase(held);
  connections.erase(found);
}

void ClientShares::leave(const Poco::Net::StreamSocket& socket) {
  com::veloq::AutoMutex lock(&mutex);
  auto found = connections.find(socket.impl());
  if (found != connections.end()) forget(found);
}

std::vector<ClientShares::Waited> ClientShares::expire(Clock::time_point since) {
  std::vector<Waited> taken;
  com::veloq::AutoMutex lock(&mutex);
  if (waiting == 0) return taken;
  for (auto it = connections.begin(); it != connections.end();) {
    auto next = std::next(it);
    if (!it->second.served && it->second.acceptedAt < since) {
      taken.push_back({it->second.address, it->second.socket});
      forget(it);
    }
    it = next;
  }
  return taken;
}

void ClientShares::shutdownAll() {
  com::veloq::AutoMutex lock(&mutex);
  for (auto& [impl, connection] : connections) {
    if (!connection.served) continue;
    try {
      connection.socket.shutdown();
    } catch (const Poco::Exception&) {
      // Already closed by the client: its worker is ending it anyway.
    }
  }
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
