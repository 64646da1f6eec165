// ConnectionRefuser: answers the connections that an HTTP server will not
// serve with "503 Service Unavailable", "Connection: close" and
// "Retry-After", on a thread of its own, so that a refusal never waits for
// a worker, all of which may be taken. And AdmissionFilter, the servers'
// hook at each accept that admits a connection into ClientShares or hands it
// to the refuser.
//
// A connection is refused when its address already holds its share of the
// server's connections, when as many connections as the queue holds already
// wait for a worker, or when it has waited for a worker longer than the
// connection time-out (the refuser takes those back from ClientShares every
// kSweep). Its answer goes out at once (a TLS connection's handshake first,
// within kTlsAnswerTime), then the sending side is shut and what the client
// still sends (its request) is read and dropped until it closes, at most
// kLingerTime and kLingerBytes (LingeringClose): a socket closed with bytes unread would be reset, and the
// reset would take the answer with it. The request never reaches the
// application. Every refusal is counted in the log's coalesced lines, one
// per cause: the first since the last summary is named with its client's
// address, the others counted in the next summary.
//
// Thread safety: refuse may be called from any thread; start and stop from
// the manager's host thread.
#ifndef VQ_WEBGATE_CONNECTIONREFUSER_H
#define VQ_WEBGATE_CONNECTIONREFUSER_H

#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServer.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ClientShares.h"
#include "logging/CoalescedLine.h"

namespace com::tarnwell::connectivity10_11_1 {
class Logger;
}

namespace com::tarnwell::connectivity10_11_1::plugins {

class ConnectionRefuser {
 public:
  static constexpr std::chrono::milliseconds kSweep{100};
  static constexpr std::chrono::milliseconds kTlsAnswerTime{1000};
  // The seconds a refused client is told to wait before it tries again.
  static constexpr int kRetryAfterSecs = 1;

  // shares and log (not owned) outlive the refuser; queueTimeout is the
  // longest a connection waits for a worker.
  ConnectionRefuser(ClientShares& shares, std::chrono::seconds queueTimeout, const Logger& log);
  ~ConnectionRefuser();
  ConnectionRefuser(const ConnectionRefuser&) = delete;
  ConnectionRefuser& operator=(const ConnectionRefuser&) = delete;

  void start();
  // Ends the thread; what it still holds, and every connection still
  // waiting for a worker, is closed. The servers have stopped before.
  void stop();
  // Refuses socket, a connection of address, for why (not kAdmitted).
  void refuse(const Poco::Net::StreamSocket& socket, const std::string& address, ClientShares::Admission why);

 private:
  struct Lingering {
    Poco::Net::StreamSocket socket;
    std::chrono::steady_clock::time_point until;
    int64_t left;
  };

  void run();
  // Answers socket and keeps it until its client closes; a connection that
  // cannot be answered is closed.
  void answer(Poco::Net::StreamSocket& socket);
  // Reads what lingering sockets hold; true when the socket is done with.
  bool drain(Lingering& entry);
  void sweep();
  void wake();

  ClientShares& shares;
  const std::chrono::seconds queueTimeout;
  const Logger& log;
  com::veloq::logging::CoalescedLine shareHeldLines;
  com::veloq::logging::CoalescedLine queueFullLines;
  com::veloq::logging::CoalescedLine waitedLines;
  // Wakes the thread for a new refusal or the stop.
  int wakeFd = -1;
  std::mutex mutex;
  std::vector<Poco::Net::StreamSocket> incoming;
  bool stopping = false;
  // The thread's own.
  std::vector<Lingering> lingering;
  std::thread thread;
};

class AdmissionFilter : public Poco::Net::TCPServerConnectionFilter {
 public:
  AdmissionFilter(ClientShares& shares, ConnectionRefuser& refuser) : shares(shares), refuser(refuser) {}
  // True: the connection waits for a worker; false: it is refused.
  bool accept(const Poco::Net::StreamSocket& socket) override;

 private:
  ClientShares& shares;
  ConnectionRefuser& refuser;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
