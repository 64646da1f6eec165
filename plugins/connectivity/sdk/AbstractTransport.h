// AbstractTransport: the base of a chain's transport, the element that
// talks to the outside system. It keeps the next element towards the host
// (hostSide, empty until the host sets it), through which a subclass sends
// what it receives.
//
// AbstractSimpleTransport takes batches towards the transport one message at
// a time: deliverMessageTowardsTransport for a message with a payload,
// deliverNullPayloadTowardsTransport (by default: drop) for one without.
// When a delivery throws, handleException(message) runs inside the catch
// block (by default it logs at WARN "Error while delivering message: <what>;
// <message> will be dropped.") and the next message is delivered regardless.
//
// Thread safety: no locks; the host may deliver batches on any thread, and a
// subclass decides the threading of what it receives.
#ifndef VQ_CONNECTIVITY_SDK_ABSTRACTTRANSPORT_H
#define VQ_CONNECTIVITY_SDK_ABSTRACTTRANSPORT_H

#include <memory>

#include "Plugin.h"
#include "Sides.h"

namespace com::tarnwell::connectivity10_11_1 {

class AbstractTransport : public Plugin, public TransportSide {
 public:
  explicit AbstractTransport(const PluginConstructorParameters& params) : Plugin(params) {}
  ~AbstractTransport() override;

  // Takes over next; the element set before is destroyed.
  virtual void setNextTowardsHost(std::unique_ptr<HostSide>&& next) { hostSide = std::move(next); }

 protected:
  std::unique_ptr<HostSide> hostSide;
};

class AbstractSimpleTransport : public AbstractTransport {
 public:
  using AbstractTransport::AbstractTransport;

  void sendBatchTowardsTransport(Message* start, Message* end) override;
  virtual void deliverMessageTowardsTransport(Message& message) = 0;
  virtual void deliverNullPayloadTowardsTransport(Message&) {}
  // Inside the catch block of a failed delivery.
  virtual void handleException(Message& message);
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
