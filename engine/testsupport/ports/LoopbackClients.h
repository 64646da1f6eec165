// LoopbackClients: what tests need to play many clients of a server on
// 127.0.0.1 at once, each from a loopback address of its own (127.x.y.z,
// all of which reach 127.0.0.1) as clients spread over a network are: the
// descriptor limit raised for them, and raw connections that send what the
// test says, or nothing, and read what the server answers.
//
// Thread safety: raiseDescriptorLimit changes the whole process's limit
// (call it before the clients' threads start); a connection belongs to the
// thread that made it.
#ifndef VQENGINE_TESTSUPPORT_PORTS_LOOPBACKCLIENTS_H
#define VQENGINE_TESTSUPPORT_PORTS_LOOPBACKCLIENTS_H

#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu::testsupport {

// Raises this process's soft limit of open descriptors to wanted, as far as
// the hard limit allows (child processes started later inherit it); returns
// the soft limit now.
rlim_t raiseDescriptorLimit(rlim_t wanted);

// count loopback addresses 127.<net>.<i / 250>.<i % 250 + 1>, each repeated
// times in a row.
std::vector<std::string> loopbackAddresses(int net, int count, int times = 1);

// One TCP connection to 127.0.0.1:port, from the loopback address from when
// given, made by the constructor: it holds its place until the server
// closes it or the destructor does.
class RawConnection {
 public:
  explicit RawConnection(unsigned short port, const char* from = nullptr);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  // Sends bytes whole; false when the server has closed or reset.
  bool send(const std::string& bytes);
  // What arrives until it holds end, the server closes, or timeout passes.
  std::string receive(const std::string& end, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True when the server closes the connection within timeout; what it
  // sends before that is dropped.
  bool closedByServer(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  int fd_;
  bool connected_ = false;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
