// ConnectionRefuser: answers the connections that an HTTP server will not
// serve with "503 Service Unavailable", "Connection: close" and
// "Retry-After", those whose request head or body did not arrive in time
// with "408 Request Timeout" and "Connection: close", those whose client
// ended its sending inside a body, or whose head declares a length past any
// taken, with "400 Bad Request", those whose head declares a body
// longer than maxRequestBytes with "413 Request Entity Too Large", and
// those whose head is too long to read with 414 or 431, on a
// thread of its own, so
// that a refusal never waits for a worker, all of which may be taken.
//
// A connection is refused when its address already holds its share of the
// server's connections, when the servers hold as many connections as they
// may in all, when its request has arrived and as many connections as the
// queue holds already wait for a worker, when the bytes of the requests
// being read would pass their bound with its own, or when it has waited for
// a worker longer than the connection time-out (the refuser takes those back
// from ClientShares every kSweep). Its answer goes out at once, then the
// sending side is shut and what the client still sends (its request) is
// read and dropped until it closes, at most kLingerTime and kLingerBytes
// (LingeringClose): a socket closed with bytes unread would be reset, and
// the reset would take the answer with it. Over TLS the answer is written
// as the socket takes it, without blocking, within kTlsAnswerTime (else
// the connection is closed); a TLS connection comes here only once its
// handshake has ended (the head reader makes the handshakes of those
// refused at their accept, HeadReader::refuse), and one that has not is
// closed: nothing could answer it without making its handshake here. The request never reaches the
// application. Every refusal whose answer is written is counted in the
// log's coalesced lines, one per cause: the first since the last summary
// is named with its client's address, the others counted in the next
// summary; one closed without its answer (its client gone, or over TLS not
// taking it within kTlsAnswerTime) is counted apart, in a line of its own. Every answer that goes
// out is counted by the refuser's owner (answered: the manager's
// failedRequests) once it is written, whatever its client does next (one
// that reads it and closes at once makes the shutdown after it fail); a
// connection closed without one is not.
//
// Thread safety: refuse may be called from any thread; start and stop from
// the manager's host thread.
#ifndef VQ_WEBGATE_CONNECTIONREFUSER_H
#define VQ_WEBGATE_CONNECTIONREFUSER_H

#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ClientShares.h"
#include "WakeEvent.h"
#include "logging/CoalescedLine.h"

namespace com::tarnwell::connectivity10_11_1 {
class Logger;
}

namespace com::veloq {
struct FramingFault;
}

namespace com::tarnwell::connectivity10_11_1::plugins {

class ConnectionRefuser {
 public:
  static constexpr std::chrono::milliseconds kSweep{100};
  // The time a refused TLS connection has for its handshake, and again for
  // its answer to go out.
  static constexpr std::chrono::milliseconds kTlsAnswerTime{1000};
  // The seconds a refused client is told to wait before it tries again.
  static constexpr int kRetryAfterSecs = 1;

  // shares and log (not owned) outlive the refuser; queueTimeout is the
  // longest a connection waits for a worker; answered is called, on the
  // refuser's thread, for each answer sent.
  ConnectionRefuser(ClientShares& shares, std::chrono::seconds queueTimeout, const Logger& log,
                    std::function<void()> answered);
  ~ConnectionRefuser();
  ConnectionRefuser(const ConnectionRefuser&) = delete;
  ConnectionRefuser& operator=(const ConnectionRefuser&) = delete;

  void start();
  // Ends the thread; what it still holds, and every connection still
  // waiting for a worker, is closed. The servers have stopped before.
  void stop();
  // Refuses every connection still waiting for a worker, as the servers
  // stop: no worker takes a request any more.
  void refuseWaiting();
  // Refuses socket, a connection of address, for why (not kAdmitted).
  void refuse(const Poco::Net::StreamSocket& socket, const std::string& address, ClientShares::Admission why);
  // Answers 408 to socket, a connection of address whose request head did
  // not arrive whole within headTimeout.
  void timeOut(const Poco::Net::StreamSocket& socket, const std::string& address, std::chrono::seconds headTimeout);
  // Answers 408 to socket, a connection of address whose request body did
  // not arrive whole within bodyTimeout of its head.
  void bodyLate(const Poco::Net::StreamSocket& socket, const std::string& address, std::chrono::seconds bodyTimeout);
  // Refuses socket, a connection of address whose bytes would take the
  // bytes of all requests being read past bound.
  void overBound(const Poco::Net::StreamSocket& socket, const std::string& address, size_t bound);
  // Closes socket, a connection of address whose TLS handshake did not end
  // within headTimeout: nothing can answer it.
  void handshakeLate(Poco::Net::StreamSocket& socket, const std::string& address, std::chrono::seconds headTimeout);
  // Answers 400 to socket, a connection of address whose client ended its
  // sending inside a request's body.
  void bodyCut(const Poco::Net::StreamSocket& socket, const std::string& address);
  // Answers 413 to socket, a connection of address whose request head
  // (head, from its request line) declares a body of length bytes, more
  // than limit (maxRequestBytes). The first of a summary period is written
  // at once, with the request's method and path as for a body found too
  // long as it is read.
  void tooLarge(const Poco::Net::StreamSocket& socket, const std::string& address, std::string_view head,
                uint64_t length, uint64_t limit);
  // Answers 400 to socket, a connection of address whose request head
  // declares a length past any this server takes.
  void lengthPastAny(const Poco::Net::StreamSocket& socket, const std::string& address);
  // Answers socket, a connection whose request head is too long to read
  // (fault: RequestFraming's requestLineTooLong or headTooLarge), with the
  // fault's status and text as a worker answers a head it refuses; warn
  // (the caller's line, with the other refused heads) is called on the
  // refuser's thread once the answer is written, and not for a connection
  // closed without it.
  void headTooLong(const Poco::Net::StreamSocket& socket, const std::string& address,
                   const com::veloq::FramingFault& fault, std::function<void()> warn);

 private:
  // What a refusal logs once its answer is written: first (and second,
  // when not empty) in full, unless line says it is to be counted; without
  // a line, what its caller's warn logs.
  struct Note {
    Note() = default;
    Note(com::veloq::logging::CoalescedLine* line, std::string address, std::string first = {},
         std::string second = {})
        : line(line), address(std::move(address)), first(std::move(first)), second(std::move(second)) {}
    com::veloq::logging::CoalescedLine* line = nullptr;
    std::string address;
    std::string first;
    std::string second;
    std::function<void()> warn;
  };

  struct Lingering {
    Poco::Net::StreamSocket socket;
    std::chrono::steady_clock::time_point until;
    int64_t left;
    // Over TLS, the answer while the socket has no room for it.
    const std::string* unsent = nullptr;
    Note note;
  };

  struct Refusal {
    Poco::Net::StreamSocket socket;
    const std::string* text;
    Note note;
  };

  void run();
  void hand(const Poco::Net::StreamSocket& socket, const std::string& text, Note note);
  // Answers socket with text and keeps it until its client closes; a
  // connection that cannot be answered is closed.
  void answer(Poco::Net::StreamSocket& socket, const std::string& text, Note note);
  // The answer of note is written: counted, and logged.
  void written(const Note& note);
  // Closes socket, refused for note, whose answer could not be written.
  void unanswered(Poco::Net::StreamSocket& socket, const Note& note);
  // Writes the unsent answer of entry, over TLS, as far as the socket takes
  // it; false when the connection failed.
  bool send(Lingering& entry);
  // Reads what lingering sockets hold; true when the socket is done with.
  bool drain(Lingering& entry);
  void sweep();

  ClientShares& shares;
  const std::chrono::seconds queueTimeout;
  const Logger& log;
  const std::function<void()> answered;
  com::veloq::logging::CoalescedLine shareHeldLines;
  com::veloq::logging::CoalescedLine portFullLines;
  com::veloq::logging::CoalescedLine queueFullLines;
  com::veloq::logging::CoalescedLine waitedLines;
  com::veloq::logging::CoalescedLine stoppedLines;
  com::veloq::logging::CoalescedLine lateHeadLines;
  com::veloq::logging::CoalescedLine lateBodyLines;
  com::veloq::logging::CoalescedLine overBoundLines;
  com::veloq::logging::CoalescedLine lateHandshakeLines;
  com::veloq::logging::CoalescedLine cutBodyLines;
  com::veloq::logging::CoalescedLine tooLargeLines;
  com::veloq::logging::CoalescedLine pastAnyLines;
  com::veloq::logging::CoalescedLine unansweredLines;
  // Wakes the thread for a new refusal or the stop.
  WakeEvent wakeEvent;
  std::mutex mutex;
  std::vector<Refusal> incoming;
  bool stopping = false;
  // The thread's own.
  std::vector<Lingering> lingering;
  std::thread thread;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
