// Output: the engine's side of connected client receivers.

#include "core/ExternalReceiver.h"
#include "core/ZavuvivivuImplementation.h"
#include "core/ZavuvivivuMessageSender.h"

namespace com::veloq::zavuvivivu {

uint64_t ZavuvivivuImplementation::getNumEventsSent() { return ExternalReceiver::numEventsSent.load(); }
uint64_t ZavuvivivuImplementation::getNumConsumers() { return ExternalReceiver::getNumConsumers(); }

std::shared_ptr<ZavuvivivuInterface::ExternalReceiverBridge> ZavuvivivuImplementation::addReceiver(
    const IntrusivePtr<message::MessageReceiverRemoteInterface>& receiver,
    const message::ConnectionCallbackInterface::ConnectedState& state) {
  auto* queue = new ExternalReceiver(receiver, state);
  return std::make_shared<ExternalReceiver::Proxy>(queue);
}

void ZavuvivivuImplementation::flushOutput() { EventReceiver::flushAllQueues(true); }

uint64_t ZavuvivivuImplementation::eventsQueuedForSender(message::MessageSenderInterface* sender) {
  return message::ZavuvivivuMessageSender::eventsQueued(sender) ? 1 : 0;
}

}  // namespace com::veloq::zavuvivivu
