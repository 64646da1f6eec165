// ClientShares: how many of an HTTP server's workers each client address
// holds, so that clients of one address, however slow, never hold them all.
//
// Every connection on a worker holds a slot from the moment its worker
// starts it to its end. An address holds at most perClient slots (the
// manager's maxConnectionsPerClient: by default all workers but one, so
// with clients of two addresses the second always finds a worker). A
// connection of an address that already holds its share makes the oldest of
// that address's yieldable connections yield: one whose worker is waiting
// for the client (for its next request, or for more of the request it is
// sending), oldest by when that request or wait began. Its socket is shut
// down, so its worker ends it at once; the newcomer takes its place. So a
// client that sends its request promptly is served, even when it shares its
// address (a proxy, a test on 127.0.0.1) with slow ones: the slow ones are
// older. With nothing to yield, the newcomer is refused.
//
// Thread safety: all operations may be called from any thread; one mutex
// guards the slots, and no socket operation but shutdown runs under it.
#ifndef VQ_WEBGATE_CLIENTSHARES_H
#define VQ_WEBGATE_CLIENTSHARES_H

#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstddef>
#include <list>
#include <string>

#include "threads/Mutex.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

class ClientShares {
 public:
  using Clock = std::chrono::steady_clock;

  // One connection's place.
  class Slot {
   public:
    // Waiting for the client since since: the slot may be made to yield.
    void waitForClient(Clock::time_point since);
    // The worker is busy with the request (reading what has arrived,
    // handling it, answering it).
    void working();
    // Whether the slot was made to yield.
    bool yielded() const;

   private:
    friend class ClientShares;
    Slot(ClientShares& owner, std::string address, const Poco::Net::StreamSocket& socket)
        : owner(owner), address(std::move(address)), socket(socket) {}

    ClientShares& owner;
    const std::string address;
    Poco::Net::StreamSocket socket;
    // Guarded by the owner's mutex.
    bool yieldable = false;
    bool hasYielded = false;
    Clock::time_point since;
  };

  explicit ClientShares(size_t perClient) : perClient(perClient) {}
  ClientShares(const ClientShares&) = delete;
  ClientShares& operator=(const ClientShares&) = delete;

  // A slot for a connection of address on socket, or null when address holds
  // its share and none of its connections can yield. The slot is busy.
  Slot* enter(const std::string& address, const Poco::Net::StreamSocket& socket);
  // Gives slot back; it must not be used afterwards.
  void leave(Slot* slot);
  // Shuts down every connection, as at shutdown; new ones are still let in.
  void shutdownAll();

 private:
  const size_t perClient;
  com::veloq::Mutex mutex{"clientShares_HSM"};
  std::list<Slot> slots;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
