// HeadReader: the connections of an HTTP transport's servers while they wait
// for a request, on one thread of their own, so that a client that is slow
// or silent holds no worker: only a request that has arrived whole (its
// head and its body) takes one of the maxConnections workers. And
// AdmissionFilter, the servers' hook at each accept, which admits a
// connection into ClientShares and the reader or has it refused.
//
// A connection is watched from its accept, and again after each response
// that keeps it open, with the bytes its worker had read ahead. It may wait
// for the first byte of its next request as long as it was given (the
// connection time-out for a new one, the keep-alive time between requests)
// and is then closed without an answer. From that first byte its head must
// arrive within the head time-out (requestHeadTimeoutSecs), and once the
// head is whole its body within the body time-out
// (requestBodyTimeoutSecs), or the connection is answered "408 Request
// Timeout" and closed (ConnectionRefuser). A head that asks for it is
// answered "100 Continue" here. A head whose Content-Length is past
// maxRequestBytes (or past any length taken) is answered by the refuser as
// soon as it is whole, 413 (400), instead of "100 Continue", without
// waiting for its body or a worker; so is a head too long to read (a
// request line, a field line or the head past its limit: 414, 431), as
// soon as the reader has the bytes that pass the limit, and what its client
// still sends is dropped by the refuser. Any other request that RequestScanner
// finds ready (whole, refused at once, or with more body than the worker
// reads) is queued for a worker (ClientShares::queue; 503 when the queue
// is full) and handed to its server's Workers with every byte read so far.
// A client that ends its sending inside a body is answered "400 Bad
// Request".
//
// Over TLS the reader drives the handshake too, on the non-blocking socket,
// and reads the decrypted request: each step of the handshake is made on
// the handshake pool (HandshakePool), so that its private-key work never
// holds up the reading of the other connections, and the connection waits
// here again for the client's next bytes; only the last step of a TLS 1.3
// handshake whose private-key work is made (the client's Finished, which
// costs little) is made here. The handshake must end within the
// head time-out from its first byte (else the connection is closed: nothing
// can answer it), and a head begun after it is answered 408 as over plain
// HTTP. A handshake that fails is written once between two summaries of the
// coalesced lines with its client and cause, the rest counted; a connection
// closed before its first byte ends without a word, as an idle one does.
// Bytes that OpenSSL has decrypted ahead are read without waiting for the
// socket.
//
// A TLS connection refused at its accept (its address holds its share, or
// the servers all they may: refuse) can only be answered once its
// handshake has ended: the reader makes it as an admitted connection's, on
// the pool, and hands the connection to the refuser once it has ended, so
// that no thread waits for the client meanwhile. Its handshake must end
// within ConnectionRefuser::kTlsAnswerTime of its accept, else it is closed
// without an answer; and an address has at most kRefusedPerAddress such
// connections at once, all addresses kRefusedInAll: one past them is closed
// at once (each written once between two summaries, the rest counted).
//
// The bytes that all connections hold here are bounded in sum
// (maxBufferedRequestBytes): a connection whose bytes would pass the bound
// is answered 503 at once and closed, and once the bytes held have fallen
// far below a large peak the allocator gives its free memory back. A
// waiting connection costs its socket and a few hundred bytes here.
//
// Idle connections (those that have not begun a request: new ones that
// have sent nothing, over TLS also those whose handshake has ended and that
// have sent nothing of a request since, and kept-alive ones between
// requests, silent from their last answer) give way to new
// clients when the servers hold all the connections they may
// (maxOpenConnections): a new connection past the bound is watched with a
// request for room (idleHeld tells the acceptor whether asking may help),
// and the reader then closes, without an answer as at the end of its wait,
// the oldest connection that has sent nothing, else the oldest kept-alive
// one, of those silent for kQuietToGiveWay at least: a younger one may be
// a client whose request is on its way, which is never cut off. One past
// the bound waits for an idle one to age so (at most kRoomWait). A kept-alive connection counts as idle from the moment its worker
// has answered and waits briefly for a next request (Returning), through
// its hand-back, until its next request begins: a new connection past the
// bound waits for such a one to come back (at most kRoomWait) rather than
// be refused while it is on its way. When none is idle or on its way, the
// new one is refused 503.
//
// Thread safety: watch and idleHeld may be called from any thread; start
// and stop from the manager's host thread. The reader's thread owns its
// connections, but for the OpenSSL connection of one whose handshake step
// is on the pool.
#ifndef VQ_WEBGATE_HEADREADER_H
#define VQ_WEBGATE_HEADREADER_H

#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServer.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <openssl/ssl.h>
#include <sys/types.h>

#include "ClientShares.h"
#include "HandshakePool.h"
#include "RequestScanner.h"
#include "WakeEvent.h"
#include "logging/CoalescedLine.h"

namespace com::tarnwell::connectivity10_11_1 {
class Logger;
}

namespace com::veloq {
struct FramingFault;
}

namespace com::tarnwell::connectivity10_11_1::plugins {

class ConnectionRefuser;

class HeadReader {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kSweep{100};
  // How long a connection past the bound waits for a kept-alive one on its
  // way back to give way to it.
  static constexpr std::chrono::milliseconds kRoomWait{1000};
  // How long an idle connection has been silent before it may give way: a
  // client that sends its request at once after its connect, or after an
  // answer, may not have been heard yet, and is never cut off so. Below
  // kRoomWait, so that one past the bound may wait for an idle one to age.
  static constexpr std::chrono::milliseconds kQuietToGiveWay{500};
  // Refused TLS connections making their handshakes at once, of one
  // address and of all.
  static constexpr size_t kRefusedPerAddress = 4;
  static constexpr size_t kRefusedInAll = 128;

  // The workers of one server.
  class Workers {
   public:
    // socket, queued in the shares, is to be served; false when the
    // workers did not take it (their own queue, or their threads, full).
    // Called from the reader's thread alone.
    virtual bool dispatch(const Poco::Net::StreamSocket& socket) = 0;
    // Warns of a head of client (its address and port) that the reader
    // refused for fault, as the workers warn of the heads they refuse, once
    // its answer has gone out. Called from the refuser's thread alone.
    virtual void warnRefused(const std::string& client, const com::veloq::FramingFault& fault) = 0;

   protected:
    ~Workers() = default;
  };

  struct Limits {
    std::chrono::seconds headTimeout;
    std::chrono::seconds bodyTimeout;
    // The body bytes a worker reads at most (maxRequestBytes + 1).
    uint64_t bodyBytes;
    // The bytes all waiting connections hold together.
    size_t heldBytes;
  };
  // Bytes held at a peak (or half the bound, when less) after which, once
  // they have drained, the allocator's free memory is given back.
  static constexpr size_t kReleaseAfterBytes = 16 * 1048576;
  // The bytes one connection holds here to read the shortest request
  // ("GET / HTTP/1.0" and its blank line) in one read: with a heldBytes
  // below it every request is refused 503.
  static size_t shortestRequestHeld();

  // shares, refuser and log (not owned) outlive the reader.
  HeadReader(ClientShares& shares, ConnectionRefuser& refuser, const Limits& limits, const Logger& log);
  ~HeadReader();
  HeadReader(const HeadReader&) = delete;
  HeadReader& operator=(const HeadReader&) = delete;

  uint64_t bodyBytes() const noexcept { return limits.bodyBytes; }

  void start();
  // Ends the thread and closes every connection it watches; one watched
  // later is closed at once.
  void stop();
  class Returning;
  // How a watched connection came.
  enum class Arrival {
    kNew,        // just accepted, within the bound
    kPastBound,  // just accepted past the bound: an idle one is to make room
    kKeptAlive,  // served before, waiting for its next request
  };
  // Watches socket, a connection of address and port (0: unknown) held in
  // the shares, whose next request begins with bytes (may be empty), for at
  // most wait until its first byte; its request then goes to workers. A
  // kept-alive one brings the Returning of its worker, whose answer dates
  // its idleness; any other is idle from this call. The port is taken as
  // the connection comes: a client that resets at once has none later.
  // A connection whose answers its client has not taken yet comes with
  // them (unsent): they are written first, without a worker, and the
  // connection then waits for its next request (or is closed, with
  // closeAfter); one whose client takes nothing of them within wait is
  // closed, counted.
  void watch(const Poco::Net::StreamSocket& socket, const std::string& address, uint16_t port, std::string bytes,
             Workers& workers, std::chrono::milliseconds wait, Arrival arrival, const Returning* returning = nullptr,
             std::string unsent = std::string(), bool closeAfter = false);
  // Refuses socket, a connection of address that the shares did not admit
  // for why: over TLS once its handshake has ended here, else at once
  // (ConnectionRefuser::refuse). May be called from any thread.
  void refuse(const Poco::Net::StreamSocket& socket, const std::string& address, ClientShares::Admission why);
  // Whether the reader holds idle connections that could make room (as it
  // last counted them), or kept-alive ones are on their way back to it.
  bool idleHeld() const noexcept {
    return idleCount.load(std::memory_order_relaxed) + arriving.load(std::memory_order_relaxed) > 0;
  }

  // The idle connections the reader holds, as it last counted them (tests).
  size_t idleConnections() const noexcept { return idleCount.load(std::memory_order_relaxed); }
  // The handshake steps whose wake the reader lost: ended before it began a
  // wait that no wake ended, they waited for another event or the sweep
  // (tests).
  size_t wakesLost() const noexcept { return lostWakes.load(std::memory_order_relaxed); }

  // Held by a worker from the handling of a request whose connection may
  // be kept alive (its answer goes out meanwhile), while it waits for the
  // next request, until it has handed the connection back (watch) or taken
  // that request: the connection is on its way to be idle. Its place among
  // the idle connections, and the silence it may give way after, are
  // taken from when its answer has gone out (answered), not from when the
  // worker hands it back, which a busy machine may delay past the answers
  // of younger connections.
  class Returning {
   public:
    explicit Returning(HeadReader& reader) : reader(reader) { reader.arriving.fetch_add(1); }
    ~Returning() { reader.arriving.fetch_sub(1); }
    Returning(const Returning&) = delete;
    Returning& operator=(const Returning&) = delete;

    // The answer has gone out: the connection is idle from now on.
    void answered() noexcept {
      since = reader.idleSequence.fetch_add(1) + 1;
      at = Clock::now();
    }

   private:
    friend class HeadReader;
    HeadReader& reader;
    // Its place among the idle connections, once answered (else 0), and
    // the moment it was answered.
    uint64_t since = 0;
    Clock::time_point at{};
  };

 private:
  // A place among the idle connections: those that have sent nothing of a
  // request first (kind 0; over TLS, those that have not begun their
  // handshake, or have ended it and sent nothing since), then the
  // kept-alive ones (1); each kind by the moment it became silent, the
  // moment its silence is timed from, so that the first of a kind too young
  // to give way is followed by younger ones alone; and by idleSequence
  // among those of one moment.
  using IdleKey = std::tuple<int, Clock::time_point, uint64_t>;

  struct Entry {
    Poco::Net::StreamSocket socket;
    std::string address;
    std::string bytes;
    Workers* workers;
    // Its client's port (0: unknown), which names it in a warning.
    uint16_t port = 0;
    Clock::time_point until;
    RequestScanner scanner;
    bool started = false;
    // The head is whole: the deadline is the body's.
    bool inBody = false;
    bool continued = false;
    Arrival arrival = Arrival::kNew;
    // Its place among the idle connections while it is among them (inIdle).
    IdleKey idleKey{};
    bool inIdle = false;
    // Since when it is idle, in the order of idleSequence, and when it
    // became silent: a kept-alive one's answer, else when it was taken up
    // (unset until then).
    uint64_t idleSince = 0;
    Clock::time_point idleFrom{};
    // Over TLS: the connection, whether its handshake has ended, and
    // whether a step of it is on the pool. And the events it waits for.
    SSL* tls = nullptr;
    bool handshaken = true;
    bool shaking = false;
    uint32_t events = 0;
    // What bytes holds against the bound (its capacity).
    size_t counted = 0;
    // Past the bound: until when it may wait for room.
    Clock::time_point roomUntil{};
    // Refused at its accept (not held in the shares): why, answered once
    // its handshake has ended.
    ClientShares::Admission refusal = ClientShares::Admission::kAdmitted;
    // Answers not yet taken by the client, written from unsentAt; whether
    // the connection ends once they are; and how long it may wait, for
    // them to be taken and then for its next request.
    std::string unsent{};
    size_t unsentAt = 0;
    bool closeAfter = false;
    std::chrono::milliseconds wait{0};
  };

  void run();
  // Takes up a connection handed to watch.
  void add(Entry entry, Clock::time_point now);
  // The connection of fd waits for its first byte (or over TLS, after its
  // handshake, for the first byte of its request) silent since its
  // idleFrom, or now when that is unset: it is idle.
  void idles(int fd, Entry& entry, Clock::time_point now);
  // Entry is no longer idle.
  void leavesIdle(Entry& entry);
  // The request of entry has begun (or its TLS handshake, or after it the
  // request's first byte has come): its head's deadline starts, once.
  void begins(Entry& entry, Clock::time_point now);
  enum class Room {
    kMade,   // an idle connection gave way, or one went meanwhile
    kLater,  // the idle ones are not yet silent long enough, or some are on their way
    kNone,   // none is idle, nor on its way
  };
  // Closes the oldest idle connection silent for kQuietToGiveWay, if the
  // servers still hold more than they may (one whose bytes have come unread
  // has begun its request, and one whose TLS handshake has begun too).
  Room makeRoom(Clock::time_point now);
  // Takes up the connections past the bound that wait for room: each as
  // soon as an idle one gives way, refused once none is idle or on its way,
  // or its wait is over.
  void roomMade(Clock::time_point now);
  // Whether entry, handed to watch, is to be idle once taken up.
  static bool comesIdle(const Entry& entry) noexcept;
  // Reads what the connection of fd has sent.
  void readFrom(int fd, Clock::time_point now);
  // Hands the next step of entry's TLS handshake to the pool.
  void handshake(int fd, Entry& entry);
  // Takes up the connections whose handshake steps have ended; before is
  // the count of steps ended when the last wait began, if no wake ended it
  // (else 0).
  void handshakesEnded(uint64_t before);
  // Takes up the connection of step, which has ended.
  void stepEnded(HandshakePool::Step& step);
  // Closes the connection of fd, whose handshake did not end in time.
  void handshakeLate(int fd);
  // Ends entry, refused, whose handshake did not end in time.
  void refusalLate(Entry& entry);
  // Reads into block: the bytes read, 0 when the client closed or failed,
  // -1 when nothing more has come.
  ssize_t receive(int fd, Entry& entry, char* block, size_t size);
  // Writes what the socket takes of the unsent answers of fd; once they
  // are written the connection ends, or waits for its next request.
  void writeAnswers(int fd, Clock::time_point now);
  // Waits for events on fd; false when epoll refuses.
  bool await(int fd, Entry& entry, uint32_t events);
  // Appends n bytes of data to entry's; false when the bound would be
  // passed.
  bool hold(Entry& entry, const char* data, size_t n);
  // Takes entry's bytes off the count, and gives memory back after a peak.
  void release(Entry& entry);
  // The head of entry is whole: its body's deadline starts, and its
  // "100 Continue" goes out; false when the client is gone.
  bool bodyBegins(Entry& entry, Clock::time_point now);
  // Takes entry out of the reader (its socket blocking again, its bytes off
  // the count) and stops watching fd.
  Entry takeOut(int fd);
  // Queues the connection of fd for its workers, or refuses it.
  void handOver(int fd, Clock::time_point now);
  // Stops watching the connection of fd; closed when close is true.
  void drop(int fd, bool close);
  // Ends the connections whose time is over.
  void sweep(Clock::time_point now);

  ClientShares& shares;
  ConnectionRefuser& refuser;
  const Limits limits;
  const Logger& log;
  size_t heldBytes = 0;
  size_t peakBytes = 0;
  // TLS connections with decrypted bytes that no epoll event announces.
  std::vector<int> buffered;
  int epollFd = -1;
  // Wakes the thread for a new connection or the stop.
  WakeEvent wakeEvent;
  std::mutex mutex;
  std::vector<Entry> incoming;
  bool stopping = false;
  // Guarded by mutex: the refused TLS connections making their handshakes
  // (in incoming or entries), by address and in all.
  std::unordered_map<std::string, size_t> refusing;
  size_t refusingInAll = 0;
  // The thread's own, by file descriptor.
  std::unordered_map<int, Entry> entries;
  // The entries that have not begun a request, by idleKey.
  std::map<IdleKey, int> idle;
  // Orders the moments connections became idle, across the acceptor and
  // the workers.
  std::atomic<uint64_t> idleSequence{0};
  // idle's size, for the acceptor.
  std::atomic<size_t> idleCount{0};
  // Connections on their way to be idle: kept-alive ones their workers
  // hold (Returning), and those handed to watch that are to be idle and
  // are not yet taken up (in incoming or being added).
  std::atomic<size_t> arriving{0};
  // Connections past the bound waiting for room, oldest first.
  std::vector<Entry> wanting;
  com::veloq::logging::CoalescedLine roomLines;
  com::veloq::logging::CoalescedLine failedHandshakeLines;
  com::veloq::logging::CoalescedLine lateRefusalLines;
  com::veloq::logging::CoalescedLine manyRefusalLines;
  com::veloq::logging::CoalescedLine untakenAnswerLines;
  HandshakePool handshakes;
  std::vector<HandshakePool::Step> ended;
  std::atomic<size_t> lostWakes{0};
  std::thread thread;
};

class AdmissionFilter : public Poco::Net::TCPServerConnectionFilter {
 public:
  // A new connection may wait wait for its first byte.
  AdmissionFilter(ClientShares& shares, HeadReader& reader, HeadReader::Workers& workers,
                  std::chrono::milliseconds wait)
      : shares(shares), reader(reader), workers(workers), wait(wait) {}
  // Always false: the server's own queue is not used. The connection goes to
  // the reader, or is refused.
  bool accept(const Poco::Net::StreamSocket& socket) override;

 private:
  ClientShares& shares;
  HeadReader& reader;
  HeadReader::Workers& workers;
  const std::chrono::milliseconds wait;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
