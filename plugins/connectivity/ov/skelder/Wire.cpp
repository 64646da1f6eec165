/*
 * Frames messages on a link and opens the TCP connection beneath it. A frame is a 4-byte
 * big-endian length, one operation byte, and fields that each carry their own 4-byte length; the
 * outer length counts everything after itself. Both directions enforce kMaxFrame.
 */
#include "Wire.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sExceptions.h"

namespace com::vontix::skelder::wire {
namespace {

using client::sProtocolException;

void putLength(std::string& out, size_t length) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xff));
}

uint32_t getLength(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Reads exactly n bytes; false at the end of the stream before the first
// byte when atStart, an exception when the stream ends inside a frame.
bool readExactly(Link& link, char* into, size_t n, int timeoutMs, bool atStart) {
  // A link may return fewer bytes than asked, so reads repeat until n are there; the time-out
  // applies to each read anew.
  size_t done = 0;
  while (done < n) {
    size_t got = link.read(into + done, n - done, timeoutMs);
    if (got == 0) {
      if (done == 0 && atStart) return false;
      throw sProtocolException("Connection closed inside a frame");
    }
    done += got;
  }
  return true;
}

}  // namespace

void send(Link& link, const Frame& frame) {
  // The 1 is the operation byte. Fields "ab" and "" give 1 + 6 + 4 = 11, and 15 bytes go out with
  // the length in front.
  size_t bodySize = 1;
  for (const std::string& field : frame.fields) bodySize += 4 + field.size();
  if (bodySize > kMaxFrame) throw client::sIllegalArgumentException("Frame too large to send");
  std::string out;
  out.reserve(4 + bodySize);
  putLength(out, bodySize);
  out.push_back(static_cast<char>(frame.op));
  for (const std::string& field : frame.fields) {
    putLength(out, field.size());
    out += field;
  }
  link.write(out.data(), out.size());
}

std::optional<Frame> receive(Link& link, int timeoutMs) {
  unsigned char header[4];
  if (!readExactly(link, reinterpret_cast<char*>(header), 4, timeoutMs, true)) return std::nullopt;
  uint32_t length = getLength(header);
  // Checked before the body is allocated, so a bad header cannot demand excessive memory. Length 0
  // is refused because the operation byte is mandatory.
  if (length == 0 || length > kMaxFrame) throw sProtocolException("Frame of " + std::to_string(length) + " bytes");
  std::string body(length, '\0');
  readExactly(link, body.data(), length, timeoutMs, false);
  Frame frame{static_cast<Op>(static_cast<unsigned char>(body[0])), {}};
  size_t at = 1;
  while (at < body.size()) {
    if (body.size() - at < 4) throw sProtocolException("Truncated field length");
    uint32_t n = getLength(reinterpret_cast<const unsigned char*>(body.data() + at));
    at += 4;
    // at never exceeds the body size, so the subtraction cannot wrap, while at + n might on a
    // narrow size_t.
    if (n > body.size() - at) throw sProtocolException("Field longer than its frame");
    frame.fields.emplace_back(body, at, n);
    at += n;
  }
  return frame;
}

void throwFailure(const std::string& kind, const std::string& text) {
  if (kind == failure::kNotFound) throw client::sChannelNotFoundException(text);
  if (kind == failure::kExists) throw client::sChannelAlreadyExistsException(text);
  if (kind == failure::kSecurity) throw client::sSecurityException(text);
  if (kind == failure::kLimit) throw client::sExceededLimitException(text);
  if (kind == failure::kNoTransaction) throw client::sTransactionNoSuchTXIDException(text);
  if (kind == failure::kIllegal) throw client::sIllegalArgumentException(text);
  // An unrecognised kind is kept in the text, so nothing the realm reported is lost. Every path
  // through this function throws.
  throw client::sUnexpectedResponseException(kind + ": " + text);
}

int connectTo(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  // Addresses are tried in the resolver's order until one connects. The result is -1 when the name
  // does not resolve or no address accepts; otherwise the caller owns the descriptor.
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd >= 0) {
    // Turns off Nagle's algorithm, so small frames are not held back waiting for acknowledgements.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

}  // namespace com::vontix::skelder::wire
