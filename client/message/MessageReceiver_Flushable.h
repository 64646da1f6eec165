// MessageReceiver_Flushable: a receiver that may hold handed messages back
// and pass them on in bulk: a sender hands it messages with a flush request
// and tells it when a run of messages has ended.
//
// Thread safety: as the implementation states.
#ifndef VQCLIENT_MESSAGE_MESSAGERECEIVER_FLUSHABLE_H
#define VQCLIENT_MESSAGE_MESSAGERECEIVER_FLUSHABLE_H

namespace com::veloq::message {

class Message;

class MessageReceiver_Flushable {
 public:
  virtual ~MessageReceiver_Flushable() = default;
  // Takes message; flush asks the receiver to pass on what it holds now
  // rather than wait for more. nonBlocking asks it not to wait for room.
  virtual void transferMessageFlushing(Message* message, bool ackRequested, bool nonBlocking, bool flush) = 0;
  // The sender has handed every message of a run; flush as above.
  virtual void flush(bool flush) = 0;
};

}  // namespace com::veloq::message

#endif
