// The neighbours of a plug-in object in a chain: HostSide takes batches
// travelling towards the host, TransportSide batches travelling towards the
// transport. A batch is the half-open array [start, end); the caller owns
// the array and its messages before and after the call, and the callee may
// change the messages in place (move payloads out, exchange messages within
// the range) but neither frees nor keeps them.
//
// RemoteHostSide and RemoteTransportSide are the next element as the host
// presents it: its handle and the host's C send function, called with the
// same array. The send function's result is not examined: a failure further
// along is the host's to log.
//
// Thread safety: batches in the two directions may travel on different
// threads at once; a remote side keeps no state of its own.
#ifndef VQ_CONNECTIVITY_SDK_SIDES_H
#define VQ_CONNECTIVITY_SDK_SIDES_H

#include "connectivity/Message.h"
#include "connectivity/trw_plugin.h"

namespace com::tarnwell::connectivity10_11_1 {

class HostSide {
 public:
  virtual ~HostSide() {}
  virtual void sendBatchTowardsHost(Message* start, Message* end) = 0;
};

class TransportSide {
 public:
  virtual ~TransportSide() {}
  virtual void sendBatchTowardsTransport(Message* start, Message* end) = 0;
};

namespace sides_details {
inline void send(trw_send_batch_t callback, trw_plugin_t next, Message* start, Message* end) {
  callback(next, reinterpret_cast<trw_underlying_message_t*>(start), reinterpret_cast<trw_underlying_message_t*>(end));
}
}  // namespace sides_details

class RemoteHostSide : public HostSide {
 public:
  RemoteHostSide(trw_plugin_t next, trw_send_batch_t callback) : next(next), callback(callback) {}
  void sendBatchTowardsHost(Message* start, Message* end) override { sides_details::send(callback, next, start, end); }

  const trw_plugin_t next;
  const trw_send_batch_t callback;
};

class RemoteTransportSide : public TransportSide {
 public:
  RemoteTransportSide(trw_plugin_t next, trw_send_batch_t callback) : next(next), callback(callback) {}
  void sendBatchTowardsTransport(Message* start, Message* end) override {
    sides_details::send(callback, next, start, end);
  }

  const trw_plugin_t next;
  const trw_send_batch_t callback;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
