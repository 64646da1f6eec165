// ClientShares: the connections of an HTTP server's clients by address, from
// their accept to their end, so that clients of one address, however many
// connections they open, never hold every worker, and so that a connection
// waits for a worker a bounded time.
//
// A connection is admitted as it is accepted (admit, on the server's
// acceptor thread), waits in the server's queue for a worker, is claimed by
// the worker that takes it (claim) and is served until it ends (leave). An
// address holds at most perClient connections, waiting or served (the
// manager's maxConnectionsPerClient: by default all workers but one, so that
// with clients of two addresses the second always finds a worker), and at
// most queueLimit connections of all addresses wait at once (the servers'
// own queue bound, which is then never reached). A connection past either is
// not admitted: the caller refuses it with an answer. A connection that has
// waited too long is taken back (expire) to be refused; the worker that
// later takes it from the queue finds it gone and leaves it alone.
//
// Thread safety: all operations may be called from any thread; one mutex
// guards the connections, and no socket operation but shutdown runs under it.
#ifndef VQ_WEBGATE_CLIENTSHARES_H
#define VQ_WEBGATE_CLIENTSHARES_H

#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "threads/Mutex.h"

namespace Poco::Net {
class SocketImpl;
}  // namespace Poco::Net

namespace com::tarnwell::connectivity10_11_1::plugins {

class ClientShares {
 public:
  using Clock = std::chrono::steady_clock;

  // Why a connection was not admitted.
  enum class Admission { kAdmitted, kShareHeld, kQueueFull };

  // A connection taken back from the queue: its client's address and socket.
  struct Waited {
    std::string address;
    Poco::Net::StreamSocket socket;
  };

  ClientShares(size_t perClient, size_t queueLimit) : perClient(perClient), queueLimit(queueLimit) {}
  ClientShares(const ClientShares&) = delete;
  ClientShares& operator=(const ClientShares&) = delete;

  size_t share() const noexcept { return perClient; }
  size_t queueBound() const noexcept { return queueLimit; }

  // A connection of address accepted at now on socket: waiting, or why not.
  Admission admit(const std::string& address, const Poco::Net::StreamSocket& socket, Clock::time_point now);
  // The worker that took socket from the queue is to serve it: false when
  // it was taken back meanwhile (or never admitted), and must be left alone.
  bool claim(const Poco::Net::StreamSocket& socket);
  // The connection on socket has ended.
  void leave(const Poco::Net::StreamSocket& socket);
  // Takes back the connections that have waited since before since.
  std::vector<Waited> expire(Clock::time_point since);
  // Shuts down every connection being served, as at shutdown.
  void shutdownAll();

 private:
  struct Connection {
    std::string address;
    Poco::Net::StreamSocket socket;
    Clock::time_point acceptedAt;
    bool served = false;
  };
  // Forgets the connection at found (mutex held).
  void forget(std::unordered_map<const Poco::Net::SocketImpl*, Connection>::iterator found);

  const size_t perClient;
  const size_t queueLimit;
  com::veloq::Mutex mutex{"clientShares_HSM"};
  // By the socket they share with the server's queue and worker.
  std::unordered_map<const Poco::Net::SocketImpl*, Connection> connections;
  std::unordered_map<std::string, size_t> heldBy;
  size_t waiting = 0;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
