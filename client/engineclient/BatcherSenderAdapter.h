// BatcherSenderAdapter: the downstream of a connection's event batcher. It
// holds a counted reference to the engine's receiver that was current when
// it was made and forwards every message to it on the batcher's thread.
//
// Thread safety: as the receiver it forwards to.
#ifndef VQCLIENT_ENGINECLIENT_BATCHERSENDERADAPTER_H
#define VQCLIENT_ENGINECLIENT_BATCHERSENDERADAPTER_H

#include "message/MessageReceiverInterface.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "platform/IntrusivePtr.h"

namespace com::veloq::zavuvivivu::corba {

class BatcherSenderAdapter : public message::MessageReceiverInterface {
 public:
  explicit BatcherSenderAdapter(IntrusivePtr<message::MessageReceiverRemoteInterface> receiver)
      : m_receiver(std::move(receiver)) {}
  ~BatcherSenderAdapter() override = default;

  void showMessage(const message::Message& message, bool flag) override { m_receiver->showMessage(message, flag); }
  // The receiver takes message.
  void transferMessage(message::Message* message, bool flag) override { m_receiver->transferMessage(message, flag); }
  // (0, 0): the adapter stands for no component of its own.
  message::ComponentIDTuple getComponentIDs() const override { return message::ComponentIDTuple(0, 0); }

 private:
  IntrusivePtr<message::MessageReceiverRemoteInterface> m_receiver;
};

}  // namespace com::veloq::zavuvivivu::corba

#endif
