// LoopbackClients: what tests need to play many clients of a server on
// 127.0.0.1 at once: the descriptor limit raised for them, and raw
// connections that never send anything.
//
// Thread safety: raiseDescriptorLimit changes the whole process's limit
// (call it before the clients' threads start); a connection belongs to the
// thread that made it.
#ifndef VQENGINE_TESTSUPPORT_LOOPBACKCLIENTS_H
#define VQENGINE_TESTSUPPORT_LOOPBACKCLIENTS_H

#include <sys/resource.h>

namespace com::veloq::zavuvivivu::testsupport {

// Raises this process's soft limit of open descriptors to wanted, as far as
// the hard limit allows (child processes started later inherit it); returns
// the soft limit now.
rlim_t raiseDescriptorLimit(rlim_t wanted);

// One TCP connection to 127.0.0.1:port, made by the constructor, that sends
// nothing: it holds its place until the server closes it or the destructor
// does.
class RawConnection {
 public:
  explicit RawConnection(unsigned short port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

 private:
  int fd_;
  bool connected_ = false;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
