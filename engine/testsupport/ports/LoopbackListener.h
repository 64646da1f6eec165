// LoopbackListener: the listening end of a peer that a test plays on a
// loopback port (a program of another kind, a scripted broker): a socket
// listening on a port of 127.0.0.1 that the kernel picks, the pipe that
// tells the peer's thread to end, and that thread, which runs the peer's
// loop until the pipe is readable.
//
//   class Peer {
//     ...
//     void serve();  // polls stopFd() beside listener(), returns once it is readable
//     LoopbackListener listening_{"a scripted peer"};  // the last member
//   };
//   Peer::Peer() { listening_.run([this] { serve(); }); }
//
// Declared as the peer's last member, it is destroyed first: the thread is
// told to end and joined before the members its loop uses go.
//
// Thread safety: made, run and destroyed on one thread; listener() and
// stopFd() may be read by the loop's thread.
#ifndef VQENGINE_TESTSUPPORT_PORTS_LOOPBACKLISTENER_H
#define VQENGINE_TESTSUPPORT_PORTS_LOOPBACKLISTENER_H

#include <functional>
#include <thread>

namespace com::veloq::zavuvivivu::testsupport {

class LoopbackListener {
 public:
  // Listens; std::runtime_error naming what when it cannot.
  explicit LoopbackListener(const char* what);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Starts the thread that runs loop; once only.
  void run(std::function<void()> loop);

  unsigned short port() const { return port_; }
  int listener() const { return listener_; }
  // Readable once the destructor asks the loop to end.
  int stopFd() const { return stop_[0]; }

 private:
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  unsigned short port_ = 0;
  std::thread thread_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
