// HeadReader: the connections of an HTTP transport's servers while they wait
// for a request head, on one thread of their own, so that a client that is
// slow or silent holds no worker: only a request whose head has arrived
// takes one of the maxConnections workers. And AdmissionFilter, the
// servers' hook at each accept, which admits a connection into ClientShares
// and the reader or hands it to the refuser.
//
// A connection is watched from its accept, and again after each response
// that keeps it open, with the bytes its worker had read ahead. It may wait
// for the first byte of its next request as long as it was given (the
// connection time-out for a new one, the keep-alive time between requests)
// and is then closed without an answer. From that first byte its head must
// arrive within the head time-out (requestHeadTimeoutSecs), or the
// connection is answered "408 Request Timeout" and closed
// (ConnectionRefuser). A head that HeadScanner finds ready is queued for a
// worker (ClientShares::queue; 503 when the queue is full) and handed to its
// server's Workers with every byte read so far. A connection over TLS is
// handed over at its first byte: its worker makes the handshake and reads
// the head, and the reader cuts it off at the head time-out
// (ClientShares::cutLateHeads).
//
// A waiting connection costs its socket and a few hundred bytes here; the
// bytes of a head are held only while it arrives.
//
// Thread safety: watch may be called from any thread; start and stop from
// the manager's host thread.
#ifndef VQ_WEBGATE_HEADREADER_H
#define VQ_WEBGATE_HEADREADER_H

#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServer.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ClientShares.h"
#include "HeadScanner.h"
#include "WakeEvent.h"

namespace com::tarnwell::connectivity10_11_1 {
class Logger;
}

namespace com::tarnwell::connectivity10_11_1::plugins {

class ConnectionRefuser;

class HeadReader {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kSweep{100};

  // The workers of one server.
  class Workers {
   public:
    // socket, queued in the shares, is to be served.
    virtual void dispatch(const Poco::Net::StreamSocket& socket) = 0;

   protected:
    ~Workers() = default;
  };

  // shares, refuser and log (not owned) outlive the reader.
  HeadReader(ClientShares& shares, ConnectionRefuser& refuser, std::chrono::seconds headTimeout, const Logger& log);
  ~HeadReader();
  HeadReader(const HeadReader&) = delete;
  HeadReader& operator=(const HeadReader&) = delete;

  std::chrono::seconds headTimeout() const noexcept { return headLimit; }

  void start();
  // Ends the thread and closes every connection it watches; one watched
  // later is closed at once.
  void stop();
  // Watches socket, a connection of address held in the shares, whose next
  // request begins with bytes (may be empty), for at most wait until its
  // first byte; its head then goes to workers.
  void watch(const Poco::Net::StreamSocket& socket, const std::string& address, std::string bytes, Workers& workers,
             std::chrono::milliseconds wait);

 private:
  struct Entry {
    Poco::Net::StreamSocket socket;
    std::string address;
    std::string bytes;
    Workers* workers;
    Clock::time_point until;
    HeadScanner scanner;
    bool started = false;
  };

  void run();
  // Takes up a connection handed to watch.
  void add(Entry entry, Clock::time_point now);
  // Reads what the connection of fd has sent.
  void readFrom(int fd, Clock::time_point now);
  // Queues the connection of fd for its workers, or refuses it.
  void handOver(int fd, Clock::time_point now);
  // Stops watching the connection of fd; closed when close is true.
  void drop(int fd, bool close);
  // Ends the connections whose time is over.
  void sweep(Clock::time_point now);

  ClientShares& shares;
  ConnectionRefuser& refuser;
  const std::chrono::seconds headLimit;
  const Logger& log;
  int epollFd = -1;
  // Wakes the thread for a new connection or the stop.
  WakeEvent wakeEvent;
  std::mutex mutex;
  std::vector<Entry> incoming;
  bool stopping = false;
  // The thread's own, by file descriptor.
  std::unordered_map<int, Entry> entries;
  std::thread thread;
};

class AdmissionFilter : public Poco::Net::TCPServerConnectionFilter {
 public:
  // A new connection may wait wait for its first byte.
  AdmissionFilter(ClientShares& shares, ConnectionRefuser& refuser, HeadReader& reader, HeadReader::Workers& workers,
                  std::chrono::milliseconds wait)
      : shares(shares), refuser(refuser), reader(reader), workers(workers), wait(wait) {}
  // Always false: the server's own queue is not used. The connection goes to
  // the reader, or is refused.
  bool accept(const Poco::Net::StreamSocket& socket) override;

 private:
  ClientShares& shares;
  ConnectionRefuser& refuser;
  HeadReader& reader;
  HeadReader::Workers& workers;
  const std::chrono::milliseconds wait;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
