// MessageBatcher: a thread between a producer of messages and the receiver
// that sends them on. Producers hand messages over and return at once (or
// wait only while the queue is full or the receiver is slow); the thread
// takes everything queued in one go, joins consecutive events messages into
// larger ones by reference (no event text is copied) and delivers them
// downstream. Acknowledgements, errors and channel changes coming back are
// passed up to the producer's sender unchanged.
//
// The queue holds at most 10000 messages and counts as full for unforced
// hand-overs while more than 50000 events are queued (SizeCheck); a blocking
// producer that finds it full waits until the thread has delivered what it
// took (or, should the thread stop, at most its room wait, kRoomWaitMs by
// default). A message numbered at or below the highest sequence number seen
// (a resend) bypasses the queue and goes downstream at once. With a
// MessageReceiver_Blocking downstream a blocking hand-over first waits while
// the receiver is slow; that wait and the bypass hand-over run without the
// queue's mutex, so a slow receiver holds back only its own producer, never
// the thread, other producers or stop().
//
// Lifecycle: construct (with new: it is a counted Thread), start(), stop().
// stop() wakes the thread, releases producers blocked on a slow receiver,
// joins the thread and drops the downstream. Messages still queued when the
// batcher is destroyed are deleted undelivered.
//
// Thread safety: hand-overs and the sender operations may be called from any
// thread. Lock order: block-when-stopped mutex, the queue's mutex, the
// thread's mutex.
#ifndef VQCLIENT_MESSAGE_MESSAGEBATCHER_H
#define VQCLIENT_MESSAGE_MESSAGEBATCHER_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "message/MessageReceiverInterface.h"
#include "message/MessageSenderInterface.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "threads/Thread.h"
#include "threads/ThreadRefCountPtr.h"
#include "vqtl/QueueOpt.h"

namespace com::veloq::message {

class Message;

class MessageBatcher : public Thread, public MessageReceiverInterface, public MessageSenderInterface {
 public:
  // The full flag for one reservation, set by the batcher from its own
  // running total of queued events. While the flag is set, an unforced
  // reservation on a queue that holds at least one element fails; the queue
  // only reads the flag.
  struct SizeCheck {
    bool full = false;

    bool isFull() const { return full; }
  };

  static constexpr unsigned long MAX_QUEUED_MESSAGES = 10000;
  static constexpr int64_t MAX_QUEUED_EVENTS = 50000;
  static constexpr unsigned BATCH_CAPACITY = 1000;
  // The longest a blocking producer waits for room, by default, before it
  // looks again whether the thread has stopped.
  static constexpr unsigned long kRoomWaitMs = 100;

  // downstream and upstream are not owned; either may be null. maximumWait
  // (ms) makes the thread wait for minimumBatch messages; spin lets it spin
  // after a delivery on multi-CPU hosts when maximumWait is 0. roomWaitMs
  // bounds each wait of a blocking producer for room; a long one leaves the
  // delivery's wake-up as the only way on (as a test needs to see it).
  MessageBatcher(MessageReceiverInterface* downstream, MessageSenderInterface* upstream, unsigned minimumBatch,
                 unsigned long maximumWait, bool spin, unsigned long roomWaitMs = kRoomWaitMs);
  ~MessageBatcher() override;

  // Installs receiver unless it is the current one; waits until deliveries
  // to the old one have finished.
  void setDownstream(MessageReceiverInterface* receiver);
  // When set, a blocking producer that finds no room after the thread has
  // exited keeps waiting instead of dropping its message; once the thread
  // ended by a failure, it is refused (false).
  void setBlockWhenStopped(bool block);

  void start() override;
  void* stop() override;
  void* run() override;

  // Takes message in every case. True when it was queued or handed
  // downstream, or dropped because the thread has stopped; false when it was
  // refused (and deleted): no downstream, a slow receiver without block, or
  // no room without block. expand lets the queue grow past its maximum.
  bool transferMessageNB(Message* message, bool flag, bool block, bool expand);
  void transferMessage(Message* message, bool flag) override;
  // Queue a copy of message.
  void showMessage(const Message& message, bool flag) override;
  bool showMessageNB(const Message& message, bool flag);

  // Forwarded to the upstream sender; nothing happens without one.
  void sendAck(unsigned long sequence, bool flag, unsigned long count) override;
  void sendError(unsigned long sequence, ErrorLevel level, const char* text) override;
  void addChannels(const std::vector<std::string>& channels) override;
  void removeChannels(const std::vector<std::string>& channels) override;
  void removeAllChannels() override;
  // The first downstream's ids, asked once and kept; (0, 0) while there
  // has been no downstream to ask.
  ComponentIDTuple getComponentIDs() const override;

  // Deletes the non-null messages[0..count) and sets count to 0.
  static void discard(Message** messages, unsigned long& count);
  // The events (sequence numbers) of the messages waiting in the queue.
  int64_t queuedEventCount() const { return queuedEvents.load(std::memory_order_relaxed); }
  // The blocking producers waiting now for room in the queue.
  unsigned producersWaitingForRoom();

 private:
  using Queue = vqtl::QueueOpt<Message*, SizeCheck>;

  // Hands entries[0..n) downstream (null entries are wake-up markers);
  // returns the events delivered.
  uint64_t deliver(MessageReceiverInterface* receiver, Message** entries, unsigned long n);
  // Delivers and empties the batch and deletes the messages it borrowed
  // from; returns its events.
  uint64_t deliverBatch(MessageReceiverInterface* receiver);
  void signalThread();
  // Wakes the producers waiting for room; takes the queue's mutex.
  void wakeProducersWaitingForRoom();
  // True when blocking producers are to give up: the thread has exited and
  // either block-when-stopped is off (result true, message dropped) or the
  // thread failed (result false).
  bool producersGiveUp(bool& result);

  std::atomic<bool> exited{false};
  bool failed = false;
  ThreadRefCountPtr<MessageReceiverInterface> downstream;
  MessageSenderInterface* upstream;
  std::atomic<int64_t> queuedEvents{0};
  Queue queue;
  // Signalled, under the queue's mutex, after each delivery and when the
  // thread exits; waitingForRoom (guarded by the queue's mutex) counts the
  // producers waiting on it.
  Condition roomFreed;
  unsigned waitingForRoom = 0;
  uint64_t minimumBatch;
  uint64_t maximumWait;
  const unsigned long roomWaitMs;
  uint64_t highestSeq = 0;
  mutable ComponentIDTuple componentIds;
  mutable bool haveComponentIds = false;
  bool spinAllowed;
  mutable Mutex blockWhenStoppedMutex;
  bool blockWhenStopped = false;

  // The thread's batch and the messages appended into it by reference.
  Message* batch = nullptr;
  std::vector<Message*> appended;
};

}  // namespace com::veloq::message

#endif
