// ZavuvivivuEvent::SendToHelper: the state of one send of an event to a set
// of receiving queues, made on the stack by the sendTo operations
// (ZavuvivivuEventSend.cpp) and gone when the send returns.
//
// Each receiving queue says through desiredExecutor() which forms it
// wants: kWantsEvent the event object, kWantsText the event's text,
// kWantsExternal an ExternalEvent wrapper. The forms of the queues of one
// call of sendToQueues are ORed: the event (or one copy of it) and at most
// one wrapper serve all of them, each queue holding one executor
// reference.
//
//   SendToHelper helper(event, "prices", context, instance, prefix, where);
//   helper.sendToQueues(entry->queues, entry->queues + entry->count, entry->count, true);
//   return helper.result();
//
// The text is made at most once per send (stringify) and only when a
// receiver wants it or application logging is on: the bytes the event
// arrived in while it still renders to them (WireText), else rendered into
// a buffer that starts at the sending context's running estimate of event
// text lengths. A send to receivers that want text notes on the event's
// type that its events read from text should keep their lines.
//
// Thread safety: used by the thread running the sending context. Executor
// counts of the queued object change atomically, because receivers drop
// theirs on other threads.
#ifndef VQENGINE_EVENTS_SENDTOHELPER_H
#define VQENGINE_EVENTS_SENDTOHELPER_H

#include <cstddef>
#include <string_view>

#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/SchedulableQueue.h"

namespace com::veloq::zavuvivivu {

class ListContinuation;

class ZavuvivivuEvent::SendToHelper {
 public:
  // The receiver forms of desiredExecutor().
  static constexpr int kWantsEvent = 0x01;
  static constexpr int kWantsText = 0x02;
  static constexpr int kWantsExternal = 0x10;

  // channel is null when sending to contexts; sender and logPrefix may be
  // null.
  SendToHelper(ZavuvivivuEvent* event, const char* channel, Context* senderContext, MThread* sender,
               const char* logPrefix, const SchedulableQueue::Position& location);
  // Releases the continuations that no result took.
  ~SendToHelper();
  SendToHelper(const SendToHelper&) = delete;
  SendToHelper& operator=(const SendToHelper&) = delete;

  // Queues the event on the count queues [first, last) (see the file
  // comment); allowCopy: the event must not be handed on itself.
  void sendToQueues(const SchedulableQueue::QueueRef* first, const SchedulableQueue::QueueRef* last,
                    unsigned long count, bool allowCopy);
  // Queues object (holding one executor reference for it) on target, or
  // stages it in the sending context's lanes when target is an output
  // receiver with room (SchedulableQueue::stageSendTo), and keeps the
  // continuation when target is full.
  void inject(SchedulableQueue* target, Executor* object);
  // One more send on the sending context: publishes its counts and asks
  // whether the sender has used up its time slice, at their intervals.
  void countSend();
  // The event's ROZ text, made on first use, NUL-terminated.
  const char* stringify() { return text().data(); }
  // The same text with its length.
  std::string_view text();
  // The continuations of the queues that made the sender wait; an empty
  // list when nothing blocked but the sender must yield; else done.
  SendResult result();

  bool reachedExternal() const { return reachedExternal_; }

  // The copy of event that a send queues: a deep copy with no owner and
  // the enqueue flag, "enqueued-to" unless the event came from outside
  // (routed external, enqueued, external), whose mode it keeps; with
  // keepMode, the event's mode whatever it is.
  static ZavuvivivuEvent* copyForSend(ZavuvivivuEvent* event, bool keepMode);

 private:
  ZavuvivivuEvent* event_;
  const char* channel_;
  Context* senderContext_;
  MThread* sender_;
  const char* logPrefix_;
  const SchedulableQueue::Position& location_;
  StringBuffer text_;
  // The event's kept text, once text() found that it still renders so.
  const char* wire_ = nullptr;
  size_t wireLength_ = 0;
  ListContinuation* continuations_ = nullptr;
  bool reachedExternal_ = false;
  bool mustYield_ = false;
};

}  // namespace com::veloq::zavuvivivu

#endif
