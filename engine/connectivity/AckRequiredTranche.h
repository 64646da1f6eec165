// AckRequiredTranche: the acknowledgement bookkeeping of one run of message
// ids that a chain's transport sent towards the host, between two
// AckRequired requests (or after the last one: the open tranche). Each id
// tracked gets one bit, set while the id is unacknowledged, and an entry in
// a connectivity map from the id to its bit. Acknowledging an id clears
// every bit up to it: ids are acknowledged in the order they arrived.
//
//   AckRequiredTranche open;
//   open.track("m1");  open.track("m2");        // false: a repeated id
//   open.close("ar1", now);                      // AckRequired "ar1"
//   open.tryAckUpTo("m2");                        // clears m1 and m2
//   open.fullyAcked();                            // true
//
// Failures are std::runtime_error with the system's texts.
//
// Thread safety: none; the owner (ControlMessageManager) locks.
#ifndef VQENGINE_CONNECTIVITY_ACKREQUIREDTRANCHE_H
#define VQENGINE_CONNECTIVITY_ACKREQUIREDTRANCHE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "connectivity/data_t.h"

namespace com::tarnwell::connectivity10_11_1 {

class AckRequiredTranche {
 public:
  AckRequiredTranche() = default;
  AckRequiredTranche(AckRequiredTranche&&) noexcept = default;
  AckRequiredTranche& operator=(AckRequiredTranche&&) noexcept = default;

  // Tracks id (a string value, owned or borrowed) as the newest
  // unacknowledged message of the tranche; false, and nothing changes, when
  // the tranche already tracks it.
  bool track(const char* id);
  // Closes the tranche with the id of the AckRequired that ended it, at
  // wall-clock time now (seconds); a second close replaces both.
  void close(const std::string& id, double now);
  // Accepts id when it is the AckRequired id (the whole tranche is then
  // acknowledged) or a tracked one (its bit and all before it are cleared);
  // false, unchanged, for an id the tranche does not know. Throws
  // "'AckUpTo' seen for message id that has already been acknowledged (<id>)"
  // for a tracked id whose bit is already clear.
  bool tryAckUpTo(const char* id);
  // Acknowledges everything and forgets the tracked ids; the AckRequired id
  // stays.
  void clear();

  // Closed and nothing left unacknowledged.
  bool fullyAcked() const { return unackedCount == 0 && ackRequiredId.has_value(); }
  bool isOpen() const { return !ackRequiredId.has_value(); }
  // Bits tracked since the tranche opened or was last cleared.
  uint64_t size() const { return bitCount; }

  // The AckRequired id; empty while open.
  std::optional<std::string> ackRequiredId;
  // Wall-clock seconds of the close; 0 while open.
  double ackRequiredTime = 0;
  // Set bits of unacked.
  int64_t unackedCount = 0;

 private:
  // Clears bits [0, last] and returns how many were set.
  uint64_t clearUpTo(uint64_t last);

  // One bit per tracked id, in arrival order, 64 to a word; set means
  // not yet acknowledged.
  std::vector<uint64_t> unacked;
  uint64_t bitCount = 0;
  // Every bit below this index is clear: acknowledgement only moves
  // forwards, so clearing starts here instead of at bit 0.
  uint64_t firstMaybeSet = 0;
  // Id (connectivity string) to bit index (connectivity integer); null once
  // cleared.
  map_t indexById;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
