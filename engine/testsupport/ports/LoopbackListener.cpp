#include "testsupport/ports/LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace com::veloq::zavuvivivu::testsupport {

LoopbackListener::LoopbackListener(const char* what) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(stop_, O_CLOEXEC) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error(std::string("cannot listen for ") + what);
  }
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  if (thread_.joinable()) {
    const char byte = 0;
    if (::write(stop_[1], &byte, 1) != 1) std::terminate();
    thread_.join();
  }
  ::close(stop_[0]);
  ::close(stop_[1]);
  ::close(listener_);
}

void LoopbackListener::run(std::function<void()> loop) { thread_ = std::thread(std::move(loop)); }

}  // namespace com::veloq::zavuvivivu::testsupport
