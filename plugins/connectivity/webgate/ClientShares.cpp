#include "ClientShares.h"

#include <Poco/Exception.h>

#include "threads/AutoMutex.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

void shutDownQuietly(Poco::Net::StreamSocket& socket) {
  try {
    socket.shutdown();
  } catch (const Poco::Exception&) {
    // Already closed by the client: its worker is ending it anyway.
  }
}

}  // namespace

void ClientShares::Slot::waitForClient(Clock::time_point from) {
  com::veloq::AutoMutex lock(&owner.mutex);
  yieldable = true;
  since = from;
}

void ClientShares::Slot::working() {
  com::veloq::AutoMutex lock(&owner.mutex);
  yieldable = false;
}

bool ClientShares::Slot::yielded() const {
  com::veloq::AutoMutex lock(&owner.mutex);
  return hasYielded;
}

ClientShares::Slot* ClientShares::enter(const std::string& address, const Poco::Net::StreamSocket& socket) {
  com::veloq::AutoMutex lock(&mutex);
  size_t holding = 0;
  Slot* oldest = nullptr;
  for (Slot& slot : slots) {
    // One that was made to yield is on its way out.
    if (slot.address != address || slot.hasYielded) continue;
    ++holding;
    if (slot.yieldable && (oldest == nullptr || slot.since < oldest->since)) oldest = &slot;
  }
  if (holding >= perClient) {
    if (oldest == nullptr) return nullptr;
    oldest->hasYielded = true;
    shutDownQuietly(oldest->socket);
  }
  return &slots.emplace_back(Slot(*this, address, socket));
}

void ClientShares::leave(Slot* slot) {
  com::veloq::AutoMutex lock(&mutex);
  slots.remove_if([slot](const Slot& held) { return &held == slot; });
}

void ClientShares::shutdownAll() {
  com::veloq::AutoMutex lock(&mutex);
  for (Slot& slot : slots) {
    slot.hasYielded = true;
    shutDownQuietly(slot.socket);
  }
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
