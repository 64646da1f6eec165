// ComponentIDTuple: the identity of a messaging component, as two 64-bit ids:
// the physical id of its process and the logical id of the component within
// it. Connections announce it, and the sender and receiver sides key their
// tables of remote proxies by it, ordered by physical id, then logical id.
//
// Thread safety: a value type.
#ifndef VQCLIENT_MESSAGE_COMPONENTIDTUPLE_H
#define VQCLIENT_MESSAGE_COMPONENTIDTUPLE_H

#include <compare>
#include <cstdint>
#include <string>

namespace com::veloq::message {

struct ComponentIDTuple {
  uint64_t physicalId = 0;
  uint64_t logicalId = 0;

  ComponentIDTuple() = default;
  ComponentIDTuple(uint64_t physical, uint64_t logical) : physicalId(physical), logicalId(logical) {}
  // Reads "physical:logical" (pieces split at every ':' and '/', each read
  // as a signed decimal, hexadecimal or binary number); a text of one piece
  // gives that id twice: "5:7" is (5, 7), "5" is (5, 5).
  explicit ComponentIDTuple(const std::string& text);

  friend auto operator<=>(const ComponentIDTuple&, const ComponentIDTuple&) = default;
};

}  // namespace com::veloq::message

#endif
