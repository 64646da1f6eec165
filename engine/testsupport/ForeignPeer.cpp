/*
 * Runs one poll loop on a thread that the constructor starts. The loop shares a single list of
 * descriptors: the stop signal, the listener, then the connections held open. Each kind differs
 * only in what happens right after the accept and in which events its connections are polled for.
 */
#include "testsupport/ForeignPeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace com::veloq::zavuvivivu::testsupport {

ForeignPeer::ForeignPeer(Kind kind, std::string banner) : kind_(kind), banner_(std::move(banner)) {
  listening_.run([this] { serve(); });
}

std::string ForeignPeer::binaryGreeting() { return std::string(16, '\0') + std::string(1100, 'w'); }

void ForeignPeer::serve() {
  // Slots 0 and 1 stay fixed, so held connections begin at index 2 in the loops below.
  std::vector<pollfd> watched = {{listening_.stopFd(), POLLIN, 0}, {listening_.listener(), POLLIN, 0}};
  for (;;) {
    if (::poll(watched.data(), watched.size(), -1) < 0) continue;
    if (watched[0].revents != 0) break;
    if (watched[1].revents != 0) {
      const int connection = ::accept4(listening_.listener(), nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) {
        // A linger time of 0 makes the close a reset.
        const linger reset{1, 0};
        if (kind_ == Kind::kResetting) ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        // Counted before the greeting or close, so a client that has seen either is already in the
        // count.
        taken_.fetch_add(1, std::memory_order_relaxed);
        const bool greets = kind_ == Kind::kBanner || kind_ == Kind::kGreetingThenClosing;
        if (kind_ == Kind::kClosing || kind_ == Kind::kResetting ||
            (greets && ::send(connection, banner_.data(), banner_.size(), MSG_NOSIGNAL) < 0) ||
            kind_ == Kind::kGreetingThenClosing) {
          ::close(connection);
        } else {
          // A silent peer reads nothing either: what is sent stays unread.
          watched.push_back({connection, static_cast<short>(kind_ == Kind::kEcho ? POLLIN : 0), 0});
        }
      }
    }
    for (size_t i = 2; i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      char bytes[4096];
      const ssize_t got = ::recv(watched[i].fd, bytes, sizeof bytes, 0);
      if (got <= 0 || ::send(watched[i].fd, bytes, static_cast<size_t>(got), MSG_NOSIGNAL) < 0) {
        ::close(watched[i].fd);
        watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
        // Erasing moves the next connection into slot i; stepping back keeps it from being skipped
        // in this pass.
        --i;
      }
    }
  }
  for (size_t i = 2; i < watched.size(); ++i) ::close(watched[i].fd);
}

}  // namespace com::veloq::zavuvivivu::testsupport
