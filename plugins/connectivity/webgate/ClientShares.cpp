/*
 * Keeps one record per held connection, keyed by its SocketImpl, and moves it between reading,
 * queued and served under one mutex. admit creates the record and counts it for its address;
 * queue, claim and release change its state; leave and expire remove it through forget. waiting
 * counts the queued records and heldBy the records of each address, so a change of state or a
 * removal must adjust them under the same lock.
 */
#include "ClientShares.h"

#include <Poco/Exception.h>
#include <Poco/Net/SocketImpl.h>

#include <algorithm>
#include <utility>

#include "threads/AutoMutex.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

ClientShares::Admission ClientShares::admit(const std::string& address, const Poco::Net::StreamSocket& socket,
                                            bool pastBound) {
  com::veloq::AutoMutex lock(&mutex);
  // With total 100, an ordinary connection is refused once 100 are held, one with pastBound once
  // 164 are.
  if (connections.size() >= (pastBound ? total + kRoomSlack : total)) return Admission::kPortFull;
  size_t& held = heldBy[address];
  if (held >= perClient) {
    // Reached with a perClient of 0: the lookup above has just added an empty count for the
    // address, which must not stay.
    if (held == 0) heldBy.erase(address);
    return Admission::kShareHeld;
  }
  ++held;
  Connection connection;
  connection.address = address;
  // The copy shares the SocketImpl and so keeps it alive: its address, the key, cannot pass to
  // another connection while the record stands.
  connection.socket = socket;
  connections.emplace(socket.impl(), std::move(connection));
  return Admission::kAdmitted;
}

ClientShares::Admission ClientShares::queue(const Poco::Net::StreamSocket& socket, std::string bytes,
                                            Clock::time_point now, bool continued) {
  com::veloq::AutoMutex lock(&mutex);
  auto found = connections.find(socket.impl());
  if (found == connections.end()) return Admission::kQueueFull;
  if (waiting >= queueLimit) return Admission::kQueueFull;
  found->second.state = State::kQueued;
  found->second.queuedAt = now;
  // requestsLeft stays as release stored it, so that the next claim hands it over together with
  // these bytes.
  found->second.carried.bytes = std::move(bytes);
  found->second.carried.continued = continued;
  ++waiting;
  return Admission::kAdmitted;
}

bool ClientShares::claim(const Poco::Net::StreamSocket& socket, Carried& carried) {
  com::veloq::AutoMutex lock(&mutex);
  auto found = connections.find(socket.impl());
  if (found == connections.end() || found->second.state != State::kQueued) return false;
  found->second.state = State::kServed;
  carried = std::move(found->second.carried);
  // A moved-from optional still holds a value: without this reset the old requestsLeft would stay
  // in the record.
  found->second.carried = Carried{};
  --waiting;
  return true;
}

void ClientShares::release(const Poco::Net::StreamSocket& socket, int requestsLeft) {
  com::veloq::AutoMutex lock(&mutex);
  auto found = connections.find(socket.impl());
  if (found == connections.end()) return;
  if (found->second.state == State::kQueued) --waiting;
  if (found->second.state == State::kServed) servedEnded.broadcast();
  found->second.state = State::kReading;
  found->second.carried.requestsLeft = requestsLeft;
}

void ClientShares::forget(std::unordered_map<const Poco::Net::SocketImpl*, Connection>::iterator found) {
  if (found->second.state == State::kQueued) --waiting;
  if (found->second.state == State::kServed) servedEnded.broadcast();
  auto held = heldBy.find(found->second.address);
  // An address goes with its last connection, so heldBy does not grow with every client ever seen.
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
    // forget erases the element at it, which invalidates that iterator, so the next one is taken
    // beforehand.
    auto next = std::next(it);
    if (it->second.state == State::kQueued && it->second.queuedAt < since) {
      taken.push_back({it->second.address, it->second.socket});
      forget(it);
    }
    it = next;
  }
  return taken;
}

void ClientShares::stopReadingAll() { endServed(&Poco::Net::StreamSocket::shutdownReceive); }

bool ClientShares::awaitNoneServed(Clock::time_point deadline) {
  com::veloq::AutoMutex lock(&mutex);
  const auto served = [this] {
    return std::any_of(connections.begin(), connections.end(),
                       [](const auto& entry) { return entry.second.state == State::kServed; });
  };
  for (auto now = Clock::now(); served(); now = Clock::now()) {
    if (now >= deadline) return false;
    // Rounded up: with 0.4 ms left it waits 1 ms instead of spinning on waits of 0.
    servedEnded.timedwaitRelative(static_cast<unsigned long>(
        std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
  }
  return true;
}

void ClientShares::shutdownAll() { endServed(&Poco::Net::StreamSocket::shutdown); }

void ClientShares::endServed(void (Poco::Net::StreamSocket::*end)()) {
  com::veloq::AutoMutex lock(&mutex);
  for (auto& [impl, connection] : connections) {
    // Connections that are reading or queued are passed over; a socket that throws does not keep
    // the others from their shutdown.
    if (connection.state != State::kServed) continue;
    try {
      (connection.socket.*end)();
    } catch (const Poco::Exception&) {
      // Already closed by the client: its worker is ending it anyway.
    }
  }
}

size_t ClientShares::queued() {
  com::veloq::AutoMutex lock(&mutex);
  return waiting;
}

size_t ClientShares::held() {
  com::veloq::AutoMutex lock(&mutex);
  return connections.size();
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
