// Output: the engine's side of connected client receivers.

#include "core/ZavuvivivuImplementation.h"
#include "types/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

// Both counters answer a constant zero and read no state, so they can be called at any time and
// without a lock.
uint64_t ZavuvivivuImplementation::getNumEventsSent() { return 0; }
uint64_t ZavuvivivuImplementation::getNumConsumers() { return 0; }

// Refuses by throwing, so a caller gets no null bridge to test for; neither argument is looked at
// first.
std::shared_ptr<ZavuvivivuInterface::ExternalReceiverBridge> ZavuvivivuImplementation::addReceiver(
    const IntrusivePtr<message::MessageReceiverRemoteInterface>&,
    const message::ConnectionCallbackInterface::ConnectedState&) {
  throw ZavuvivivuException("addReceiver is not available in this engine", "OtherInternalException");
}

void ZavuvivivuImplementation::flushOutput() {}

uint64_t ZavuvivivuImplementation::eventsQueuedForSender(message::MessageSenderInterface*) { return 0; }

}  // namespace com::veloq::zavuvivivu
