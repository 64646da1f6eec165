// MessageBatcher: the messaging layer's batcher of outgoing messages. This
// header holds what the platform layer needs of it: the full policy that the
// batcher passes to each reservation on its vqtl::QueueOpt message queue.
#ifndef VQCLIENT_MESSAGE_MESSAGEBATCHER_H
#define VQCLIENT_MESSAGE_MESSAGEBATCHER_H

namespace com::veloq::message {

class MessageBatcher {
 public:
  // The full flag for one reservation, set by the batcher from its own
  // running total of queued bytes. While the flag is set, an unforced
  // reservation on a queue that holds at least one element fails; the queue
  // only reads the flag.
  struct SizeCheck {
    bool full = false;

    bool isFull() const { return full; }
  };
};

}  // namespace com::veloq::message

#endif
