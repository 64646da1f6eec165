/*
 * Plays a scripted MQTT broker with one thread that polls its listener and the accepted
 * connections. serve() gathers what each connection sends in a buffer of its own and hands that to
 * answer(), which takes whole packets off the front and leaves a partial one for the next read. A
 * false from answer() makes serve() close the connection. The thread shares with the test just the
 * script and the two counts; they are atomics on which no other data depends, so relaxed order is
 * enough.
 */
#include "ScriptedMqttPeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <map>
#include <vector>

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// The packet types a client sends, as their first byte's upper half.
constexpr unsigned char kConnect = 1;
constexpr unsigned char kSubscribe = 8;
constexpr unsigned char kUnsubscribe = 10;
constexpr unsigned char kPingRequest = 12;
constexpr unsigned char kDisconnect = 14;

bool sendAll(int fd, const std::string& bytes) {
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE, which
  // would end the test process; a short write counts as a failure too.
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// A packet of type (and flags) first whose variable part is body; bodies
// here are shorter than 128 bytes, so the length is one byte.
std::string packet(unsigned char first, const std::string& body) {
  return std::string(1, static_cast<char>(first)) + static_cast<char>(body.size()) + body;
}

}  // namespace

ScriptedMqttPeer::ScriptedMqttPeer(OnSubscribe onSubscribe) : onSubscribe_(onSubscribe) {
  listening_.run([this] { serve(); });
}

bool ScriptedMqttPeer::answer(int fd, std::string& bytes) {
  for (;;) {
    // The remaining length: seven bits a byte, the high bit saying more follow.
    size_t length = 0;
    size_t at = 1;
    for (int shift = 0;; shift += 7, ++at) {
      if (at >= bytes.size()) return true;
      const auto digit = static_cast<unsigned char>(bytes[at]);
      // The least significant group comes first: 0xC1 0x02 is 65 + (2 << 7) = 321.
      length |= static_cast<size_t>(digit & 0x7F) << shift;
      // A shift of 21 means the fourth length byte, the last one MQTT allows.
      if ((digit & 0x80) == 0 || shift == 21) break;
    }
    const size_t begin = at + 1;
    if (bytes.size() < begin + length) return true;
    const std::string body = bytes.substr(begin, length);
    const unsigned char type = static_cast<unsigned char>(bytes[0]) >> 4;
    bytes.erase(0, begin + length);
    bool open = true;
    switch (type) {
      case kConnect:
        connects_.fetch_add(1, std::memory_order_relaxed);
        open = sendAll(fd, packet(0x20, std::string(2, '\0')));
        break;
      case kSubscribe: {
        subscribes_.fetch_add(1, std::memory_order_relaxed);
        const OnSubscribe script = onSubscribe_.load(std::memory_order_relaxed);
        if (script == OnSubscribe::kClose || body.size() < 2) return false;
        // One return code for each filter: its length, its text, its QoS.
        std::string codes;
        // With the one filter "a/b" the body has 8 bytes: i goes from 2 to 2 + 2 + 3 + 1 = 8,
        // which ends the loop with one code.
        for (size_t i = 2; i + 2 <= body.size();) {
          const size_t filter = (static_cast<unsigned char>(body[i]) << 8) | static_cast<unsigned char>(body[i + 1]);
          i += 2 + filter + 1;
          codes += script == OnSubscribe::kRefuse ? '\x80' : '\0';
        }
        open = sendAll(fd, packet(0x90, body.substr(0, 2) + codes));
        break;
      }
      case kUnsubscribe:
        open = body.size() >= 2 && sendAll(fd, packet(0xB0, body.substr(0, 2)));
        break;
      case kPingRequest:
        open = sendAll(fd, packet(0xD0, ""));
        break;
      case kDisconnect:
        return false;
      default:
        break;  // a QoS 0 publication: nothing to answer
    }
    if (!open) return false;
  }
}

void ScriptedMqttPeer::serve() {
  std::vector<pollfd> watched = {{listening_.stopFd(), POLLIN, 0}, {listening_.listener(), POLLIN, 0}};
  std::map<int, std::string> unread;
  for (;;) {
    if (::poll(watched.data(), watched.size(), -1) < 0) continue;
    if (watched[0].revents != 0) break;
    if (watched[1].revents != 0) {
      const int connection = ::accept4(listening_.listener(), nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) {
        // The new entry has revents 0, so the loop below passes over it until the next poll has
        // looked at it.
        watched.push_back({connection, POLLIN, 0});
        unread[connection];
      }
    }
    for (size_t i = 2; i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      const int fd = watched[i].fd;
      char bytes[4096];
      const ssize_t got = ::recv(fd, bytes, sizeof bytes, 0);
      if (got > 0) unread[fd].append(bytes, static_cast<size_t>(got));
      if (got <= 0 || !answer(fd, unread[fd])) {
        ::close(fd);
        unread.erase(fd);
        watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
        // The erase moved the next connection to index i; stepping back keeps it from being
        // skipped in this round.
        --i;
      }
    }
  }
  for (size_t i = 2; i < watched.size(); ++i) ::close(watched[i].fd);
}

}  // namespace com::veloq::zavuvivivu::testsupport
