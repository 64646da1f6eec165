// HandshakePool: the threads on which the head reader's TLS connections
// make the steps of their handshakes. A step (what OpenSSL makes of the
// bytes a client has sent so far: for its first flight, the private-key
// operation that answers it) costs the server far more than the client,
// who can replay a recorded ClientHello at will: the reader, which must go
// on reading every other waiting connection, hands each step here and
// takes up the connection again when the step has ended.
//
// The pool is bounded in sum and fair by address: a fixed number of
// threads (kMaxThreads at most, started with the first step), and a queue
// that holds at most one step of each connection (the reader holds the
// connection back while its step is here; the connections themselves are
// bounded by address and in sum by ClientShares, and the refused ones by
// the reader), taken address by address
// in turn, so that a flood from one address delays the handshakes of
// another by no more than one step of each thread. A step still queued at
// its connection's deadline is not made: it ends late at once, and costs
// nothing more; nor is one of a client that ended its sending before the
// server's first flight (it fails at once: such a handshake can never
// end). A client that ends its sending after its last flight (with its
// request) ends its handshake: the end of its sending fails only a step
// that wants more bytes than it sent.
//
// Thread safety: submit, takeEnded and stop are called by the reader's
// thread; the pool's threads touch only the OpenSSL connections of the
// steps they make, which the reader leaves alone until their step has
// ended.
#ifndef VQ_WEBGATE_HANDSHAKEPOOL_H
#define VQ_WEBGATE_HANDSHAKEPOOL_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using SSL = struct ssl_st;

namespace com::tarnwell::connectivity10_11_1::plugins {

class HandshakePool {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kMaxThreads = 8;

  enum class Outcome {
    kWantRead,   // waits for more of the client's bytes
    kWantWrite,  // waits for room to send
    kDone,       // the handshake has ended
    kFailed,     // failed: cause says why
    kLate,       // its deadline passed before the step was made
  };

  struct Step {
    int fd;
    SSL* tls;
    std::string address;
    Clock::time_point until;
    Outcome outcome = Outcome::kFailed;
    std::string cause;
    // Its place among the steps ended (from 1), given with its wake.
    uint64_t endedAs = 0;
  };

  // threads (at least 1) make the steps; ended is called on a pool thread
  // after each step has ended, to wake the reader.
  HandshakePool(size_t threads, std::function<void()> ended);
  ~HandshakePool();
  HandshakePool(const HandshakePool&) = delete;
  HandshakePool& operator=(const HandshakePool&) = delete;

  // The threads for this process: threadsFor the cores it may use (its
  // CPU set, and its control group's CPU limit where lower).
  static size_t threadsForThisMachine();
  // Half of cores, 2 at least (where there are 2), kMaxThreads at most.
  static size_t threadsFor(size_t cores);

  // Queues a step of the connection tls on fd, a client of address, whose
  // handshake must end by until; made at once on the caller's thread when
  // the system gives the pool no thread.
  void submit(int fd, SSL* tls, const std::string& address, Clock::time_point until);
  // Appends the steps that have ended since the last call.
  void takeEnded(std::vector<Step>& into);
  // The steps ended so far: each of them has been given its wake.
  uint64_t endedSoFar();
  // Ends the threads once their steps are made; the steps queued and not
  // begun are dropped (their connections stay the caller's).
  void stop();

  // Makes step on the calling thread: the pool's, or the reader's for a
  // step that costs little (TlsContext::keyWorkDone).
  static void make(Step& step);

 private:
  void run();

  const size_t threads;
  const std::function<void()> ended;
  std::mutex mutex;
  std::condition_variable queuedOne;
  // Guarded by mutex: the steps queued by address, the addresses in turn,
  // the steps ended.
  std::unordered_map<std::string, std::deque<Step>> queued;
  std::deque<std::string> turns;
  std::vector<Step> done;
  uint64_t endings = 0;
  bool stopping = false;
  std::vector<std::thread> running;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
