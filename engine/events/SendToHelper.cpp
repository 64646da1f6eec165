/*
 * Delivers one event to a set of queues in the forms they ask for. sendToQueues merges the wishes
 * of the queues, builds one shared object, takes a reference for each queue and then passes the
 * object to inject queue by queue. Continuations of blocked queues gather in a list, and countSend
 * may note that the sender should yield; result turns both into the outcome of the send. The
 * event's text is cached in the helper, so wrapper and log lines share one rendering.
 */
#include "events/SendToHelper.h"

#include "execution/ExternalEvent.h"
#include "events/WireText.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/ListContinuation.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

ZavuvivivuEvent::SendToHelper::SendToHelper(ZavuvivivuEvent* event, const char* channel, Context* senderContext,
                                            MThread* sender, const char* logPrefix,
                                            const SchedulableQueue::Position& location)
    : event_(event),
      channel_(channel),
      senderContext_(senderContext),
      sender_(sender),
      logPrefix_(logPrefix),
      location_(location) {}

ZavuvivivuEvent::SendToHelper::~SendToHelper() { delete continuations_; }

ZavuvivivuEvent* ZavuvivivuEvent::SendToHelper::copyForSend(ZavuvivivuEvent* event, bool keepMode) {
  CorrObjBaseConstructorArgs args = ZavuvivivuObjectBase::nullArgs;
  args.forEnqueue = true;
  auto* copy = static_cast<ZavuvivivuEvent*>(event->copyGraph(args));
  const EventTransMode mode = event->getTransType();
  // An event from outside keeps its mode even without keepMode; any other is marked kEnqueuedTo on
  // the copy, and the source event's mode stays as it was.
  const bool fromOutside = mode == kRoutedExternal || mode == kEnqueued || mode == kExternal;
  copy->setTransType(keepMode || fromOutside ? mode : kEnqueuedTo);
  return copy;
}

std::string_view ZavuvivivuEvent::SendToHelper::text() {
  if (wire_ != nullptr) return {wire_, wireLength_};
  if (text_.size == 0) {
    const WireText* wire = event_->wireText();
    // Kept text is used only while the event still renders to it, since a changed event would
    // otherwise go out with its old content.
    if (wire != nullptr && wire->rendersAs(event_)) {
      wire_ = wire->text();
      wireLength_ = wire->length();
      return {wire_, wireLength_};
    }
    const uint64_t estimate = senderContext_ == nullptr ? 0 : senderContext_->getEventTextLengthEstimate();
    text_.reserve(estimate + 100);
    event_->getType()->toStringGraph(ZavuvivivuValue::fromObject(event_), text_, false);
    if (senderContext_ != nullptr) {
      const uint64_t length = text_.size;
      // A running average in whole numbers that gives the newest length one eighth of the weight:
      // an estimate of 800 and a length of 1600 give 700 + 200 = 900. An estimate of 0 means none
      // yet, so the first length is taken whole.
      senderContext_->setEventTextLengthEstimate(estimate == 0 ? length : estimate * 7 / 8 + length / 8);
    }
  }
  text_.terminate();
  return {text_.data, text_.size};
}

void ZavuvivivuEvent::SendToHelper::countSend() {
  if (senderContext_ == nullptr) return;
  const uint32_t counter = senderContext_->advanceRescheduleCheck();
  const uint32_t mask = senderContext_->getRescheduleCheckMask();
  // With a mask of 1023, counts are posted at every 256th value of the counter and the time slice
  // is checked at every 1024th.
  if ((counter & (mask >> 2)) == 0) senderContext_->postIfNeeded(true);
  if ((counter & mask) == 0 && senderContext_->needsReschedule(sender_)) mustYield_ = true;
}

void ZavuvivivuEvent::SendToHelper::inject(SchedulableQueue* target, Executor* object) {
  // A staged object needs no injection here, and such a send adds no continuation.
  if (senderContext_ != nullptr && senderContext_->stageSendTo(target, object)) return;
  SchedulableQueue::InjectResult r = target->injectFrom(senderContext_, object, location_, true, true, false, 0);
  if (r.continuation() != nullptr) continuations_ = ListContinuation::append(continuations_, r.continuation());
}

// count must equal the length of the range: references are taken by count, but the loop hands the
// object out once per queue in the range.
void ZavuvivivuEvent::SendToHelper::sendToQueues(const SchedulableQueue::QueueRef* first,
                                                 const SchedulableQueue::QueueRef* last, unsigned long count,
                                                 bool allowCopy) {
  if (count == 0) return;
  int wanted = 0;
  for (const SchedulableQueue::QueueRef* q = first; q != last; ++q) wanted |= (*q)->desiredExecutor();

  // The object every queue gets, and whether it already holds the one
  // executor reference of a fresh object.
  DistributableExecutor* object = event_;
  ZavuvivivuEvent* carried = event_;
  bool fresh = false;
  if ((wanted & kWantsEvent) != 0 && allowCopy) {
    carried = copyForSend(event_, false);
    object = carried;
    fresh = true;
  }
  if ((wanted & kWantsText) != 0) {
    // Events of the type read from text from now on keep their line for
    // receivers like these.
    ZavuvivivuEventType* type = event_->getEventType();
    if (!type->isSentAsText() && WireText::canKeep(type)) type->noteSentAsText();
  }
  if ((wanted & kWantsExternal) != 0) {
    // The wrapper keeps the event it carries: one reference of its own
    // when that is the sent event itself.
    if ((wanted & kWantsEvent) != 0 && !fresh) carried->incrExecRefCount(1);
    object = new ExternalEvent((wanted & kWantsText) != 0 ? text() : std::string_view(), channel_ == nullptr ? "" : channel_,
                               event_->getTime(), (wanted & kWantsEvent) != 0 ? carried : nullptr, false);
    fresh = true;
  }
  // For three queues, a fresh copy or wrapper gains 2 references on top of its own, while the sent
  // event itself gains 3.
  const unsigned long references = fresh ? count - 1 : count;
  // All references are taken before the first inject, because a receiver may drop its own on
  // another thread while this loop still hands the object to others.
  if (references != 0) object->incrExecRefCount(references);

  const bool logging = logPrefix_ != nullptr && engineLogEnabled(LoggingService::INFO);
  for (const SchedulableQueue::QueueRef* q = first; q != last; ++q) {
    SchedulableQueue* target = q->get();
    countSend();
    if (logging) {
      engineLog(LoggingService::INFO, "%s %s to channel \"%s\" to (%lu, %s)%s", logPrefix_, stringify(),
                channel_ == nullptr ? "" : channel_, static_cast<unsigned long>(target->getId()),
                target->getName().c_str(),
                target->getRunningState() == BaseContinuation::EMPTY ? " [currently empty]" : "");
    }
    if (target->isExternal()) reachedExternal_ = true;
    inject(target, object);
  }
}

ZavuvivivuEvent::SendResult ZavuvivivuEvent::SendToHelper::result() {
  // The sender yields through an empty list; when a queue has already blocked, the existing list
  // makes it wait anyway.
  if (continuations_ == nullptr && mustYield_) continuations_ = new ListContinuation();
  ListContinuation* list = continuations_;
  // Cleared because the list now belongs to the result; the destructor would otherwise delete it
  // as well.
  continuations_ = nullptr;
  return SendResult(list);
}

}  // namespace com::veloq::zavuvivivu
