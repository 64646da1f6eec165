// testsupport::LoopbackSink: the far end of a transport that writes to a
// socket on 127.0.0.1, for the connectivity tests and benchmarks. It binds
// a port the system chooses, takes what arrives on its own thread and keeps
// it as lines (a stream socket: texts ended by "\n"; a datagram socket: one
// line per datagram), or only counts them.
//
//   testsupport::LoopbackSink sink(testsupport::LoopbackSink::kStream);
//   ... a transport configured with port sink.port() writes "a\nb\n" ...
//   ASSERT_TRUE(sink.waitForLines(2));
//   EXPECT_EQ(sink.lines(), (std::vector<std::string>{"a", "b"}));
//
// A stream sink takes any number of writers at once (several transports,
// or a benchmark's baseline beside a transport), each with lines of its
// own. The destructor stops the thread and closes every socket.
//
// Thread safety: every member may be called from any thread; the lines are
// kept under a lock.
#ifndef VQENGINE_TESTSUPPORT_LOOPBACKSINK_H
#define VQENGINE_TESTSUPPORT_LOOPBACKSINK_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace com::veloq::zavuvivivu::testsupport {

class LoopbackSink {
 public:
  enum Kind { kStream, kDatagram };

  // keepLines false: count the lines only (for benchmarks). Throws
  // std::runtime_error when no socket can be bound.
  explicit LoopbackSink(Kind kind, bool keepLines = true);
  ~LoopbackSink();
  LoopbackSink(const LoopbackSink&) = delete;
  LoopbackSink& operator=(const LoopbackSink&) = delete;

  unsigned short port() const { return port_; }
  // The lines kept so far, oldest first.
  std::vector<std::string> lines();
  // The lines taken so far, kept or not.
  size_t count() const { return count_.load(std::memory_order_acquire); }
  // True once count() reaches n; false when it has not after patience.
  bool waitForLines(size_t n, std::chrono::milliseconds patience = std::chrono::seconds(30));

 private:
  void run();
  // Keeps the lines data ends, partial holding a writer's unended start;
  // whole: data is one datagram, a line even without its "\n".
  void take(std::string& partial, const char* data, size_t length, bool whole);

  const Kind kind_;
  const bool keepLines_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  unsigned short port_ = 0;
  std::atomic<size_t> count_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::thread reader_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
