// AbstractCodec: the base of a codec, an element between the host and the
// transport that passes batches both ways. It keeps the next element in
// either direction (hostSide, transportSide; empty until set).
//
// AbstractSimpleCodec transforms one message at a time, in place: the
// transform answers whether to keep the message (a message without payload
// goes to the null-payload transform, which keeps it by default). Kept
// messages are moved to the front of the caller's array by exchanging their
// contents, in arrival order, and the range of them is passed on with one
// call, also when it is empty; dropped ones stay behind for the caller to
// free. A transform that throws is answered by handleException(message,
// towardsTransport) inside the catch block: by default it logs at WARN
// "Error while transforming message: <what>; <message> will be dropped."
// and drops the message. A failure of the next element is not caught.
//
// Thread safety: no locks; the two directions may run on two threads at
// once and share only the logger, so a subclass guards state it keeps
// across messages.
#ifndef VQ_CONNECTIVITY_SDK_ABSTRACTCODEC_H
#define VQ_CONNECTIVITY_SDK_ABSTRACTCODEC_H

#include <memory>

#include "Plugin.h"
#include "Sides.h"

namespace com::tarnwell::connectivity10_11_1 {

class AbstractCodec : public Plugin, public HostSide, public TransportSide {
 public:
  explicit AbstractCodec(const PluginConstructorParameters& params) : Plugin(params) {}
  ~AbstractCodec() override;

  // Each takes over next; the element set before is destroyed.
  virtual void setNextTowardsHost(std::unique_ptr<HostSide>&& next) { hostSide = std::move(next); }
  virtual void setNextTowardsTransport(std::unique_ptr<TransportSide>&& next) { transportSide = std::move(next); }

 protected:
  std::unique_ptr<HostSide> hostSide;
  std::unique_ptr<TransportSide> transportSide;
};

class AbstractSimpleCodec : public AbstractCodec {
 public:
  using AbstractCodec::AbstractCodec;

  void sendBatchTowardsHost(Message* start, Message* end) override;
  void sendBatchTowardsTransport(Message* start, Message* end) override;
  virtual bool transformMessageTowardsHost(Message& message) = 0;
  virtual bool transformMessageTowardsTransport(Message& message) = 0;
  virtual bool transformNullPayloadTowardsHost(Message&) { return true; }
  virtual bool transformNullPayloadTowardsTransport(Message&) { return true; }
  // Inside the catch block of a failed transform; whether to keep message.
  virtual bool handleException(Message& message, bool towardsTransport);

 private:
  // Transforms [start, end) in one direction; the end of the kept messages.
  Message* transformBatch(Message* start, Message* end, bool towardsTransport);
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
