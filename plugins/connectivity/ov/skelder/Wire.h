// Wire: the skelder protocol's framing, shared by the client library and
// the test realm. A frame is a 4-byte big-endian length, then that many
// bytes: one operation byte and the fields, each a 4-byte big-endian length
// and its bytes. A frame longer than kMaxFrame is refused by both ends, so a
// peer cannot make the other allocate without bound.
//
//   wire::Frame hello{wire::Op::Hello, {user, previousSessionId}};
//   wire::send(link, hello);
//   std::optional<wire::Frame> answer = wire::receive(link, 10000);
//
// Errors: send throws sSessionNotConnectedException when the socket is gone;
// receive returns nothing at the end of the stream and throws
// sProtocolException for a malformed frame and sRequestTimedOutException
// when a time-out was given and passed.
//
// Thread safety: one reader and one writer per link at a time.
#ifndef VQ_SKELDER_WIRE_H
#define VQ_SKELDER_WIRE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Link.h"

namespace com::vontix::skelder::wire {

enum class Op : uint8_t {
  Hello = 1,    // user, previous session id ("" for a new session)
  Welcome = 2,  // realm name, session id, connection id (decimal), clustered ("1" or "0")
  Refused = 3,  // reason
  Error = 4,    // an asynchronous failure the realm reports: its text
  // Requests: the first field is the request id, which the answer (Result
  // or Failure) repeats; id "0" wants no answer.
  FindChannel = 5,    // id, channel name -> attributes
  CreateChannel = 6,  // id, attributes, permissions -> attributes
  LastEid = 7,        // id, channel name -> the last stored event id
  Publish = 8,        // id, transaction id, channel name, events...
  Commit = 9,         // id, transaction id
  Subscribe = 10,     // id, subscription id, channel name, first event id
  Unsubscribe = 11,   // subscription id (no answer)
  Result = 12,        // id, results...
  Failure = 13,       // id, failure kind, text
  Events = 14,        // subscription id, events... (realm to client)
};

// The failure kinds of a Failure frame; throwFailure raises the matching
// client exception.
namespace failure {
inline constexpr const char* kNotFound = "not-found";
inline constexpr const char* kExists = "exists";
inline constexpr const char* kSecurity = "security";
inline constexpr const char* kLimit = "limit";
inline constexpr const char* kNoTransaction = "no-transaction";
inline constexpr const char* kIllegal = "illegal";
}  // namespace failure
[[noreturn]] void throwFailure(const std::string& kind, const std::string& text);

struct Frame {
  Op op;
  std::vector<std::string> fields;
};

// The largest event data the library sends, and what a frame may add to it.
inline constexpr size_t kMaxBufferSize = 16 * 1024 * 1024;
inline constexpr size_t kMaxFrame = kMaxBufferSize + 1024 * 1024;

void send(Link& link, const Frame& frame);
// timeoutMs < 0 waits without end.
std::optional<Frame> receive(Link& link, int timeoutMs);

// A TCP connection to host:port on the loopback or a named host; -1 when
// nothing listens there.
int connectTo(const std::string& host, uint16_t port);

}  // namespace com::vontix::skelder::wire

#endif
