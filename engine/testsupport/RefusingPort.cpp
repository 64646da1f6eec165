#include "testsupport/RefusingPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "testsupport/ChildProcess.h"

namespace com::veloq::zavuvivivu::testsupport {

RefusingPort::RefusingPort() {
  // Without SO_REUSEADDR no other socket can bind the port while this one
  // holds it, whatever options that one sets.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    const unsigned short candidate = freePort();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(candidate);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      fd_ = fd;
      port_ = candidate;
    } else {
      ::close(fd);
    }
  }
  if (fd_ < 0) throw std::runtime_error("cannot hold a port");
}

RefusingPort::~RefusingPort() { release(); }

void RefusingPort::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace com::veloq::zavuvivivu::testsupport
