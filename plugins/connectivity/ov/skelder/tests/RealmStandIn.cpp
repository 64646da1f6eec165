#include "RealmStandIn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "TlsLink.h"
#include "Wire.h"
#include "sExceptions.h"

namespace com::vontix::skelder::testsupport {

namespace wire = skelder::wire;

RealmStandIn::RealmStandIn(std::string realmName, bool clustered, Tls tls)
    : realmName_(std::move(realmName)), clustered_(clustered), tls_(std::move(tls)) {
  start();
}

RealmStandIn::~RealmStandIn() { stop(); }

std::string RealmStandIn::rname(const std::string& host) const {
  return (tls_.certificateFile.empty() ? "tcp://" : "tcps://") + host + ":" + std::to_string(port_);
}

void RealmStandIn::start() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port_);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    throw std::runtime_error("RealmStandIn cannot listen on port " + std::to_string(port_));
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = fd;
  acceptor_ = std::thread([this, fd] { acceptLoop(fd); });
}

void RealmStandIn::stop() {
  std::thread acceptor;
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    for (const auto& entry : open_) ::shutdown(entry.second.fd, SHUT_RDWR);
    acceptor = std::move(acceptor_);
  }
  if (acceptor.joinable()) acceptor.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    connections = std::move(connections_);
  }
  for (std::thread& t : connections) t.join();
}

void RealmStandIn::acceptLoop(int listener) {
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    int number = ++connectionsMade_;
    open_.emplace(number, Open{fd, nullptr});
    connections_.emplace_back([this, number, fd] { serve(number, fd); });
  }
}

void RealmStandIn::serve(int number, int fd) {
  std::unique_ptr<wire::Link> link;
  try {
    link = tls_.certificateFile.empty() ? wire::plainLink(fd) : wire::tlsServerLink(fd, tls_.certificateFile, tls_.keyFile);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_.at(number).link = link.get();
    }
    while (std::optional<wire::Frame> frame = wire::receive(*link, -1)) {
      if (frame->op != wire::Op::Hello || frame->fields.size() != 2) break;
      wire::Frame answer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (silent_) continue;
        if (refused_.count(frame->fields[0]) != 0) {
          answer = {wire::Op::Refused, {"User " + frame->fields[0] + " is not permitted on realm " + realmName_}};
        } else {
          std::string id = frame->fields[1].empty() ? "session-" + std::to_string(++nextSession_) : frame->fields[1];
          answer = {wire::Op::Welcome,
                    {realmName_, id, std::to_string(++nextConnection_), clustered_ ? "1" : "0"}};
          ++welcomes_;
        }
      }
      wire::send(*link, answer);
    }
  } catch (const client::sBaseClientException&) {
    // The client went away, failed the handshake or broke the protocol: its
    // connection ends.
  }
  // The link closes the socket when it goes, after this; a link that
  // could not be made has closed it already.
  std::lock_guard<std::mutex> lock(mutex_);
  open_.erase(number);
}

void RealmStandIn::refuseUser(const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  refused_.insert(user);
}

void RealmStandIn::setSilent(bool silent) {
  std::lock_guard<std::mutex> lock(mutex_);
  silent_ = silent;
}

void RealmStandIn::dropConnections() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : open_) ::shutdown(entry.second.fd, SHUT_RDWR);
}

void RealmStandIn::sendAsyncError(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : open_) {
    if (entry.second.link != nullptr) wire::send(*entry.second.link, wire::Frame{wire::Op::Error, {text}});
  }
}

int RealmStandIn::welcomes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return welcomes_;
}

int RealmStandIn::openConnections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(open_.size());
}

}  // namespace com::vontix::skelder::testsupport
