// ClientShares: the connections of an HTTP server's clients by address, from
// their accept to their end, so that clients of one address, however many
// connections they open, never hold every connection the server keeps, and
// so that a request waits for a worker a bounded time.
//
// A connection is admitted as it is accepted (admit, on the server's
// acceptor thread) and then waits for its request without a worker
// (HeadReader). Once its request has arrived it is queued for a worker
// (queue), claimed by the worker that takes it (claim, which hands over the
// bytes read ahead of the worker) and served; between requests it goes back
// to waiting without a worker (release), until it ends (leave). An address
// holds at most perClient connections in any of these states (the
// manager's maxConnectionsPerClient: by default maxConnections - 1), all
// addresses together at most total (maxOpenConnections: by default a part
// of the descriptors the process may open, DescriptorShare.h), and at most
// queueLimit connections of all addresses are queued for a worker at once
// (the servers' own queue bound, which is then never reached). A
// connection past any of them is not admitted, or not queued: the caller
// refuses it with an answer. A connection past total may be admitted for
// a while (at most kRoomSlack of them) while an idle one is closed to make
// room for it (HeadReader). A connection that has been queued too long is taken
// back (expire) to be refused; the worker that later takes it from the queue
// finds it gone and leaves it alone.
//
// Thread safety: all operations may be called from any thread; one mutex
// guards the connections, and no socket operation but the shutdowns runs under
// it; awaitNoneServed waits on it for the served connections to end.
#ifndef VQ_WEBGATE_CLIENTSHARES_H
#define VQ_WEBGATE_CLIENTSHARES_H

#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "threads/Condition.h"
#include "threads/Mutex.h"

namespace Poco::Net {
class SocketImpl;
}  // namespace Poco::Net

namespace com::tarnwell::connectivity10_11_1::plugins {

class ClientShares {
 public:
  using Clock = std::chrono::steady_clock;
  // The connections admitted past total at most, each while an idle one
  // gives way to it.
  static constexpr size_t kRoomSlack = 64;

  // Why a connection was not admitted, or not queued.
  enum class Admission { kAdmitted, kShareHeld, kPortFull, kQueueFull };

  // A connection taken back from the queue: its client's address and socket.
  struct Waited {
    std::string address;
    Poco::Net::StreamSocket socket;
  };

  // What a connection brings to the worker that claims it: the bytes read
  // ahead of it (its request, and what followed), whether its client was
  // answered "100 Continue" already, and for a connection served before,
  // the requests its keep-alive allowance has left.
  struct Carried {
    std::string bytes;
    bool continued = false;
    std::optional<int> requestsLeft;
  };

  ClientShares(size_t perClient, size_t total, size_t queueLimit)
      : perClient(perClient), total(total), queueLimit(queueLimit) {}
  ClientShares(const ClientShares&) = delete;
  ClientShares& operator=(const ClientShares&) = delete;

  size_t share() const noexcept { return perClient; }
  size_t bound() const noexcept { return total; }
  size_t queueBound() const noexcept { return queueLimit; }

  // A connection of address accepted on socket: kept, or why not; with
  // pastBound, kept past total too (up to kRoomSlack more), for an idle
  // connection is to give way to it.
  Admission admit(const std::string& address, const Poco::Net::StreamSocket& socket, bool pastBound = false);
  // The connection on socket has its request and waits for a worker from
  // now on, bringing bytes to it (continued: its client was answered
  // "100 Continue"); kQueueFull when as many already wait (the connection is
  // still held: the caller refuses it and leaves).
  Admission queue(const Poco::Net::StreamSocket& socket, std::string bytes, Clock::time_point now,
                  bool continued = false);
  // The worker that took socket from the queue is to serve it, with what it
  // brings: false when it was taken back meanwhile (or never queued), and
  // must be left alone.
  bool claim(const Poco::Net::StreamSocket& socket, Carried& carried);
  // The worker gives the connection on socket back to wait for its next
  // request, with requestsLeft for the next worker.
  void release(const Poco::Net::StreamSocket& socket, int requestsLeft);
  // The connection on socket has ended.
  void leave(const Poco::Net::StreamSocket& socket);
  // Takes back the connections that have been queued since before since.
  std::vector<Waited> expire(Clock::time_point since);
  // Ends the reading half of every connection being served, as a stop
  // begins: its worker reads nothing more, and can still answer what it
  // has taken.
  void stopReadingAll();
  // Returns once no connection is being served, or at deadline; whether
  // none is.
  bool awaitNoneServed(Clock::time_point deadline);
  // Shuts down every connection being served, as at shutdown.
  void shutdownAll();
  // Connections held, in any state (tests).
  size_t held();
  // Connections queued for a worker (tests).
  size_t queued();

 private:
  enum class State { kReading, kQueued, kServed };
  struct Connection {
    std::string address;
    Poco::Net::StreamSocket socket;
    State state = State::kReading;
    Clock::time_point queuedAt;
    Carried carried;
  };
  // Forgets the connection at found (mutex held).
  void forget(std::unordered_map<const Poco::Net::SocketImpl*, Connection>::iterator found);
  // Calls end on the socket of every connection being served.
  void endServed(void (Poco::Net::StreamSocket::*end)());

  const size_t perClient;
  const size_t total;
  const size_t queueLimit;
  com::veloq::Mutex mutex{"clientShares_HSM"};
  // Signalled when a connection stops being served.
  com::veloq::Condition servedEnded{mutex};
  // By the socket they share with the server's queue and worker.
  std::unordered_map<const Poco::Net::SocketImpl*, Connection> connections;
  std::unordered_map<std::string, size_t> heldBy;
  size_t waiting = 0;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
