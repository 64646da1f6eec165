// A program of another kind on a loopback port, for tests of a client that
// must not wait for ever on what it connects to: one that takes every
// connection and says nothing (as a stopped server's port does), one that
// greets each connection with a line of its own protocol (an SSH banner),
// one that echoes what it is sent, one that closes each connection as
// soon as it takes it (as a program that refuses the client does), plainly
// or with a reset, or one that greets each connection and then closes it
// (a server that lets the client in and drops it at once).
//
// Thread safety: the object is made and destroyed on one thread; a thread
// of its own takes the connections meanwhile and closes them at the end.
#ifndef ZAVUVIVIVU_TESTSUPPORT_FOREIGNPEER_H
#define ZAVUVIVIVU_TESTSUPPORT_FOREIGNPEER_H

#include <atomic>
#include <string>

#include "testsupport/ports/LoopbackListener.h"

namespace com::veloq::zavuvivivu::testsupport {

class ForeignPeer {
 public:
  enum class Kind { kSilent, kBanner, kEcho, kClosing, kResetting, kGreetingThenClosing };
  // Listens on a free port; kBanner and kGreetingThenClosing write banner to
  // each connection.
  explicit ForeignPeer(Kind kind, std::string banner = "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n");
  ForeignPeer(const ForeignPeer&) = delete;
  ForeignPeer& operator=(const ForeignPeer&) = delete;

  unsigned short port() const { return listening_.port(); }
  // The connections taken so far; from any thread.
  int taken() const { return taken_.load(std::memory_order_relaxed); }

  // The greeting of a binary protocol, for kBanner: 16 NUL bytes and a
  // thousand bytes of text, without a line end, after which such a peer
  // waits for the client's turn.
  static std::string binaryGreeting();

 private:
  void serve();

  Kind kind_;
  std::string banner_;
  std::atomic<int> taken_{0};
  // Last: its thread ends before the members serve() uses go.
  LoopbackListener listening_{"a foreign peer"};
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
