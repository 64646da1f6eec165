// A TCP port on 127.0.0.1 that refuses every connection for as long as this
// object lives: for tests of a peer that is down. A port merely found free
// can be taken by another test's server running beside this one, which then
// answers where the test expects a refusal; a socket bound to the port but
// never listening keeps everyone else off it and makes the kernel refuse
// each connection at once.
//
// Not thread-safe; release() before a test starts its own server there.
#ifndef ZAVUVIVIVU_TESTSUPPORT_REFUSINGPORT_H
#define ZAVUVIVIVU_TESTSUPPORT_REFUSINGPORT_H

namespace com::veloq::zavuvivivu::testsupport {

class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  unsigned short port() const { return port_; }
  // Lets the port go, so that a server can bind it; it refuses nothing
  // from then on.
  void release();

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
