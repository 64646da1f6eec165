// MessageReceiver_Blocking: a receiver that can hold back its producer when
// it falls behind, and can take messages without blocking. The remote
// receiver proxy implements it; producers such as the message batcher use it
// to wait while a receiver is slow.
//
// Thread safety: every operation may be called from any thread; unblock()
// releases every caller waiting in blockIfSlow().
#ifndef VQCLIENT_MESSAGE_MESSAGERECEIVER_BLOCKING_H
#define VQCLIENT_MESSAGE_MESSAGERECEIVER_BLOCKING_H

namespace com::veloq::message {

class Message;

class MessageReceiver_Blocking {
 public:
  virtual ~MessageReceiver_Blocking() = default;

  // Sets how far the receiver may fall behind before it counts as slow.
  virtual void setMaximumOutstanding(bool enabled, double maxSeconds) = 0;
  // Blocks the caller while the receiver is slow.
  virtual void blockIfSlow(const Message& message) = 0;
  virtual bool isSlow() = 0;
  // Releases the callers blocked in blockIfSlow().
  virtual void unblock() = 0;
  // Delivers without blocking.
  virtual void showMessageNB(const Message& message, bool ackRequested) = 0;
  // Takes the message without blocking; true when it was accepted (the
  // receiver then owns it).
  virtual bool transferMessageNB(Message* message, bool ackRequested) = 0;
};

}  // namespace com::veloq::message

#endif
