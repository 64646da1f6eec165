// EventDemultiplexer: shares one receiving message connection from an
// engine among the receivers of a client process. This is its receiver
// bookkeeping: receivers attach and detach, and every message it is given
// is shown to each attached receiver in attachment order. The message
// batcher watches getNumReceivers() to notice receivers coming and going.
//
// Thread safety: every operation may be called from any thread; deliveries
// run under the demultiplexer's lock, so a receiver must not attach or
// detach from inside a delivery.
#ifndef VQCLIENT_ENGINECLIENT_EVENTDEMULTIPLEXER_H
#define VQCLIENT_ENGINECLIENT_EVENTDEMULTIPLEXER_H

#include <vector>

#include "message/MessageReceiverInterface.h"
#include "threads/Mutex.h"

namespace com::veloq::engine {

class EventDemultiplexer : public message::MessageReceiverInterface {
 public:
  EventDemultiplexer();
  ~EventDemultiplexer() override;

  // receiver is not owned and must stay alive until removed.
  void addReceiver(message::MessageReceiverInterface* receiver);
  // False when receiver was not attached.
  bool removeReceiver(message::MessageReceiverInterface* receiver);
  // The number of receivers attached now, read under the lock.
  unsigned long getNumReceivers();

  void showMessage(const message::Message& message, bool flag) override;
  // Shows message to every receiver, then deletes it.
  void transferMessage(message::Message* message, bool flag) override;
  message::ComponentIDTuple getComponentIDs() const override { return {}; }

 private:
  Mutex m_mutex;
  std::vector<message::MessageReceiverInterface*> receivers;
};

}  // namespace com::veloq::engine

#endif
