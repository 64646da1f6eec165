// A peer on a loopback port that takes a plain client's connection and ends
// it without a byte of answer, for tests of what a client says then: a
// program that closes (or resets) each connection at once (ForeignPeer), a
// TLS server (openssl s_server with a certificate made for it), which ends
// it at the first bytes that are no TLS handshake, or a real component
// whose allowClient admits no loopback client.
//
// Thread safety: the object is made and destroyed on one thread.
#ifndef ZAVUVIVIVU_TESTSUPPORT_CLOSINGPEER_H
#define ZAVUVIVIVU_TESTSUPPORT_CLOSINGPEER_H

#include <memory>
#include <string>

#include "testsupport/ChildProcess.h"
#include "testsupport/ForeignPeer.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu::testsupport {

class ClosingPeer {
 public:
  enum class Kind { kAtOnce, kReset, kTls, kRefusingComponent };
  // Starts the peer on a free port; server is the component's program for
  // kRefusingComponent. Throws std::runtime_error when it cannot start or
  // does not listen within a minute.
  explicit ClosingPeer(Kind kind, const std::string& server = "");
  // Ends a program it started, by its process id.
  ~ClosingPeer();
  ClosingPeer(const ClosingPeer&) = delete;
  ClosingPeer& operator=(const ClosingPeer&) = delete;

  unsigned short port() const { return port_; }

 private:
  ScratchDirectory files_;
  unsigned short port_ = 0;
  std::unique_ptr<ForeignPeer> closing_;
  std::unique_ptr<ChildProcess> program_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
