/*
 * Splits one numbered stream of events among receivers by channel, giving each receiver
 * consecutive numbers of its own. showMessage works out the shares under m_mutex, delivers them
 * with the mutex released, then drains messages that came too early and acknowledges upstream as
 * far as the slowest receiver allows. Acknowledgements come back through sendAck, where extents
 * translate a receiver's target numbers into source numbers. Channel changes carry the source
 * position at which they take effect, so a replayed event is judged by the subscriptions of its
 * time. Methods named Locked expect m_mutex to be held.
 */
#include "engineclient/EventDemultiplexer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "logging/TreeLoggingService.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageReceiver_Blocking.h"
#include "message/MessageReceiver_Flushable.h"
#include "message/MessageSenderInterface.h"
#include "message/MessagingException.h"
#include "platform/ObjectPool.h"
#include "threads/AutoMutex.h"
#include "threads/Thread.h"
#include "transport/MessagingLog.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::engine {

using logging::LoggingService;
using message::EventMessage;
using message::EventSeq;
using message::Message;
using message::MessageReceiverInterface;
using transport::messagingLog;

namespace {

// Longest name kept in a pool block; one of 32 characters goes to malloc instead.
constexpr size_t SHORT_NAME = 31;
// 34 bytes, of which a 31-character name uses 33: one for the tag, 31 for the text and one for the
// terminator.
constexpr size_t BLOCK_SIZE = SHORT_NAME + 3;  // tag, name, terminator

// A function static, so whichever use comes first constructs the pool, even during the
// initialisation of globals.
ObjectPool& channelSetPool() {
  static ObjectPool pool(sizeof(EventDemultiplexer::ChannelSet), "EventDemultiplexer::ChannelSet::pool");
  return pool;
}

ObjectPool& stringPool() {
  static ObjectPool pool(BLOCK_SIZE, "EventDemultiplexer::ChannelSet::stringPool");
  return pool;
}

// Both pools exist from the library's load on.
[[maybe_unused]] const bool poolsMade = (channelSetPool(), stringPool(), true);

// Lets showMessage skip building its queue listing when DEBUG is off. A logger without a node
// counts as enabled.
bool debugEnabled() {
  using transport::msgliblogger;
  return msgliblogger != nullptr &&
         (msgliblogger->node() == nullptr || msgliblogger->node()->isEnabled(LoggingService::DEBUG));
}

const char* truth(bool b) { return b ? "true" : "false"; }

// A message of events [start, start + n) of source, numbered from first, with
// room for capacity events so that later runs can be appended.
Message* makeRun(const EventSeq& source, uint64_t start, uint64_t n, uint64_t first, uint64_t capacity) {
  // A capacity below n is raised to n, so passing 0 asks for no spare room.
  auto* seq = new EventSeq(static_cast<unsigned>(n), static_cast<unsigned>(std::max(n, capacity)), true);
  for (uint64_t i = 0; i < n; ++i) seq->events[i] = source.events[start + i];
  return new Message(first, seq);
}

uint64_t eventCount(const Message& m) {
  const EventSeq* seq = m.getEventSeq();
  return seq == nullptr ? 0 : seq->count;
}

}  // namespace

// The acknowledgement a receiver's return from busy asks of the engine, sent
// from a thread of its own so that the caller does not wait for it.
class AsynchronousAckThread : public Thread {
 public:
  // The reference to the demultiplexer is taken here, on the creating thread, so it is already
  // held when the new thread starts.
  AsynchronousAckThread(EventDemultiplexer& demux, message::MessageSenderInterface* sender, uint64_t sequence,
                        bool nak, uint64_t replayUpTo)
      : Thread("EventDemuxAsyncAckThread", true),
        sender(sender),
        sequence(sequence),
        nak(nak),
        replayUpTo(replayUpTo) {
    user.emplace(demux.users);
  }

  // Exceptions are logged and go no further, so the release of user below is reached after a
  // failed send too.
  void* run() override {
    messagingLog(LoggingService::DEBUG, "%s: Starting", name());
    try {
      // get() is tested because the demultiplexer may have given up its users before this thread
      // came to run.
      if (user->get() != nullptr && sender != nullptr) sender->sendAck(sequence, nak, replayUpTo);
    } catch (const message::MessagingException& e) {
      messagingLog(LoggingService::WARN, "%s: Got exception Nacking: %s", name(), e.what());
    } catch (...) {
      messagingLog(LoggingService::DEBUG, "%s: Got an exception", name());
    }
    messagingLog(LoggingService::DEBUG, "%s: Done", name());
    // Released here and not left to the destructor, whose moment depends on the thread object's
    // reference count.
    user.reset();
    return nullptr;
  }

 private:
  message::MessageSenderInterface* sender;
  uint64_t sequence;
  bool nak;
  uint64_t replayUpTo;
  std::optional<AutoThreadRefCountPtr<EventDemultiplexer>> user;
};

// ---- ChannelSet ----

EventDemultiplexer::ChannelSet::~ChannelSet() { clear(); }

// Pool blocks have exactly the size of a ChannelSet, so a larger derived class could not use this
// operator. fanOutLocked makes a set per receiver and message, which is why allocation matters
// here.
void* EventDemultiplexer::ChannelSet::operator new(size_t) { return channelSetPool().alloc(); }

void EventDemultiplexer::ChannelSet::operator delete(void* block, size_t) { channelSetPool().free(block); }

// The byte before the text records where the block came from: 'P' for the pool, 'M' for malloc.
// The returned view starts behind that tag.
std::string_view EventDemultiplexer::ChannelSet::copyString(std::string_view name) {
  char* block;
  if (name.size() <= SHORT_NAME) {
    block = static_cast<char*>(stringPool().alloc());
    block[0] = 'P';
  } else {
    block = static_cast<char*>(std::malloc(name.size() + 3));
    if (block == nullptr) vq_outOfMemory();
    block[0] = 'M';
  }
  std::memcpy(block + 1, name.data(), name.size());
  block[1 + name.size()] = '\0';
  return {block + 1, name.size()};
}

// Accepts only views made by copyString, since it steps back one byte to read the tag.
void EventDemultiplexer::ChannelSet::freeString(std::string_view stored) {
  char* block = const_cast<char*>(stored.data()) - 1;
  if (block[0] == 'P') {
    stringPool().free(block);
  } else {
    std::free(block);
  }
}

void EventDemultiplexer::ChannelSet::clear() {
  for (auto& entry : names) freeString(entry.first);
  names.clear();
  wildcardCount = 0;
  inputCount = 0;
}

// Names are counted, so a channel added twice needs two removals before it stops matching. The
// empty name is the wildcard and HIDDEN_CHANNEL admits hidden events; both have a counter besides
// their entry in names, so that accepts can test them without a lookup.
void EventDemultiplexer::ChannelSet::applyChannelSetChange(const ChannelChange& change) {
  if (change.add) {
    if (change.channel.empty()) ++wildcardCount;
    if (change.channel == message::HIDDEN_CHANNEL) ++inputCount;
    auto it = names.find(change.channel);
    if (it != names.end()) {
      ++it->second;
    } else {
      // The key must view the set's own copy, because the change that carries the name is deleted
      // once it has been acknowledged.
      names.emplace(copyString(change.channel), 1);
    }
    return;
  }
  // Drops the names whatever their counts; the change's channel is not looked at.
  if (change.removeAll) {
    clear();
    return;
  }
  // The tests against zero keep the removal of a name that was never added from wrapping the
  // counters.
  if (change.channel.empty() && wildcardCount > 0) --wildcardCount;
  if (change.channel == message::HIDDEN_CHANNEL && inputCount > 0) --inputCount;
  auto it = names.find(change.channel);
  if (it == names.end()) return;
  if (it->second < 2) {
    // The view is saved and the entry erased before the block is freed, since the key points into
    // that block.
    std::string_view stored = it->first;
    names.erase(it);
    freeString(stored);
  } else {
    --it->second;
  }
}

// Duplicates the strings too, because each set frees its own blocks.
EventDemultiplexer::ChannelSet* EventDemultiplexer::ChannelSet::copy() const {
  auto* set = new ChannelSet();
  set->wildcardCount = wildcardCount;
  set->inputCount = inputCount;
  set->names.reserve(names.size());
  for (const auto& entry : names) set->names.emplace(copyString(entry.first), entry.second);
  return set;
}

// The wildcard does not cover hidden events: those need HIDDEN_CHANNEL or a subscription to their
// channel by name.
bool EventDemultiplexer::ChannelSet::accepts(const EventMessage& event) const {
  if (event.hidden ? inputCount > 0 : wildcardCount > 0) return true;
  return names.find(std::string_view(event.channel.c_str(), event.channel.length)) != names.end();
}

std::vector<std::string> EventDemultiplexer::ChannelSet::getNames() const {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& entry : names) out.emplace_back(entry.first);
  return out;
}

// ---- ReceiverRecord ----

EventDemultiplexer::ReceiverRecord::ReceiverRecord(EventDemultiplexer* owner, MessageReceiverInterface* receiver,
                                                   uint64_t logicalId, uint64_t id)
    : id(id),
      receiver(receiver),
      logicalId(logicalId),
      owner(owner),
      lastRealSourceAck(owner->lastSourceSent.load()),
      lastNewSourceSent(owner->lastNewSourceSent),
      nextSource(owner->lastSourceSent.load() + 1) {}

// Frees the changes that no acknowledgement has yet folded into ackedChannels.
EventDemultiplexer::ReceiverRecord::~ReceiverRecord() {
  for (ChannelChange* change : changes) delete change;
}

// Takes ownership of the change. channels shows it at once, for the upstream subscription, while
// fanOutLocked works from ackedChannels and the pending list, so that earlier events still see the
// former set.
void EventDemultiplexer::ReceiverRecord::recordChange(ChannelChange* change) {
  changes.push_back(change);
  channels.applyChannelSetChange(*change);
}

// Renumbers a message from source to target numbers and collects it in pending; it takes ownership
// of the message. The result counts the events new to this receiver, so a pure replay gives 0.
uint64_t EventDemultiplexer::ReceiverRecord::sendMessage(Message* message, std::vector<Pending>& pending,
                                                         uint64_t hint) {
  uint64_t first = message->first;
  uint64_t last = message->last;
  messagingLog(LoggingService::DEBUG, "Receiver %lu has nextSource = %lu and nextTarget = %lu, seeing message %lu-%lu",
               logicalId, nextSource, nextTarget, first, last);
  if (last < nextSource) {
    // Entirely old: a replay of events this receiver was already given.
    if (last <= lastRealSourceAck || extents.empty()) {
      delete message;
      return 0;
    }
    // Looks for the extent that covers the replay, to give the events the numbers they had the
    // first time. With an extent mapping 10-14 to 1-5, a replay of 11-13 becomes 2-4.
    for (size_t e = 0; e < extents.size(); ++e) {
      const SequenceNumExtent& x = extents[e];
      if (x.source + x.count <= last) continue;
      if (x.source <= first) {
        message->first = x.target + (first - x.source);
        message->last = message->first + (last - first);
        addMessage(message, pending, hint);
        return 0;
      }
      // Only the oldest kept extent may cover just the end of the replay, as acknowledged extents
      // before it are gone. If it maps 10-14 to 4-8, a replay of 8-12 loses two events and the
      // rest goes out as 4-6.
      if (e == 0) {
        if (x.source > last) break;
        uint64_t skip = x.source - first;
        Message* tail = makeRun(*message->getEventSeq(), skip, eventCount(*message) - skip, x.target, 0);
        delete message;
        addMessage(tail, pending, hint);
        return 0;
      }
      messagingLog(LoggingService::CRIT,
                   "Received a replayed message which was all completely received which wasn't completely "
                   "contained in a single extent");
    }
    delete message;
    return 0;
  }
  // Number of leading events the receiver has already been given: with nextSource 13, message
  // 11-15 has two.
  uint64_t numReplay = first < nextSource ? nextSource - first : 0;
  // Set only when nothing was outstanding, since it must name the oldest unacknowledged event; the
  // replayed front is not counted as new.
  if (nextSourceUnacked == NONE) nextSourceUnacked = first + numReplay;
  // The replayed front takes its old numbers again. With nextTarget 4 and two replayed events,
  // message 11-15 becomes 2-6, of which 4-6 are new.
  if (nextTarget > numReplay) {
    message->first = nextTarget - numReplay;
    message->last = message->first + (last - first);
  } else {
    // The front of the message lies before anything this receiver was given.
    uint64_t skip = numReplay - nextTarget + 1;
    if (skip > last - first) {
      delete message;
      return 0;
    }
    // Target numbers start at 1, so events that would fall below are cut off. With nextTarget 1,
    // nextSource 13 and message 11-15, two are skipped and 13-15 goes out as 1-3.
    Message* tail = makeRun(*message->getEventSeq(), skip, eventCount(*message) - skip, 1, 0);
    delete message;
    message = tail;
    messagingLog(LoggingService::DEBUG,
                 "Message contained events replayed from before receiver connected and new events... message was "
                 "%lu-%lu, with nextTarget=%lu and nextSource=%lu",
                 first, last, nextTarget, nextSource);
    first += skip;
    numReplay = nextTarget - 1;
    messagingLog(LoggingService::DEBUG, "Mapped to event message: %lu-%lu, with numRepaly=%lu", message->first,
                 message->last, numReplay);
  }
  // Must run before nextTarget moves, because recordExtent derives the start of a new extent from
  // it.
  recordExtent(first, last, numReplay);
  // Counts from the old nextTarget, which leaves the replayed front out: 6 + 1 - 4 = 3 in the case
  // of 2-6.
  uint64_t result = message->last + 1 - nextTarget;
  nextTarget = message->last + 1;
  addMessage(message, pending, hint);
  nextSource = last + 1;
  return result;
}

// Extends the last extent when the source numbers follow on or overlap, otherwise opens a new one.
// After 10-12 mapped to 1-3, message 12-15 with one replayed event adds three, giving 10-15 mapped
// to 1-6; a message starting at 20 would begin a new extent.
void EventDemultiplexer::ReceiverRecord::recordExtent(uint64_t first, uint64_t last, uint64_t numReplay) {
  if (!extents.empty() && extents.back().source + extents.back().count >= first) {
    extents.back().count += last - first - numReplay + 1;
  } else {
    extents.push_back({first, nextTarget - numReplay, last - first + 1});
  }
}

// Gives the receiver one run of accepted events. hint is the capacity to ask for if a new message
// has to be made, so that later runs of the same incoming message may be appended.
uint64_t EventDemultiplexer::ReceiverRecord::sendRun(const EventSeq& source, uint64_t start, uint64_t count,
                                                     uint64_t first, std::vector<Pending>& pending, uint64_t hint) {
  // A run of new events that continues this receiver's last collected
  // message is copied straight into it: the common case of one incoming
  // message split into many runs.
  if (first >= nextSource) {
    auto entry =
        std::find_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.logicalId == logicalId; });
    Message* previous = entry == pending.end() || entry->messages.empty() ? nullptr : entry->messages.back();
    EventSeq* into = previous == nullptr ? nullptr : previous->getEventSeq();
    // Appending needs a message that owns its strings, ends just before nextTarget and has room;
    // otherwise the run goes through sendMessage as a message of its own.
    if (into != nullptr && into->ownsStrings && previous->last + 1 == nextTarget &&
        into->count + count <= into->capacity) {
      const uint64_t last = first + count - 1;
      messagingLog(LoggingService::DEBUG,
                   "Receiver %lu has nextSource = %lu and nextTarget = %lu, seeing message %lu-%lu", logicalId,
                   nextSource, nextTarget, first, last);
      if (nextSourceUnacked == NONE) nextSourceUnacked = first;
      for (uint64_t i = 0; i < count; ++i) into->events[into->count + i] = source.events[start + i];
      into->count += count;
      previous->last += count;
      // The same bookkeeping as in sendMessage, with no replayed events, as this path requires
      // first to be at or past nextSource.
      recordExtent(first, last, 0);
      nextTarget += count;
      nextSource = last + 1;
      return count;
    }
  }
  return sendMessage(makeRun(source, start, count, first, hint), pending, hint);
}

// Takes ownership of the message: it is merged into the receiver's last one and deleted, copied
// into a roomier one and deleted, or listed as it is.
void EventDemultiplexer::ReceiverRecord::addMessage(Message* message, std::vector<Pending>& pending, uint64_t hint) {
  auto entry = std::find_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.logicalId == logicalId; });
  if (entry == pending.end()) {
    // The record's id is stored besides the logical id, so that deliver can tell this record from
    // a later one for the same client.
    pending.push_back({logicalId, id, {}});
    entry = pending.end() - 1;
  }
  std::vector<Message*>& list = entry->messages;
  EventSeq* seq = message->getEventSeq();
  // Without owned strings the message is neither extended nor copied.
  if (seq == nullptr || !seq->ownsStrings) {
    list.push_back(message);
    return;
  }
  if (!list.empty()) {
    // Merging needs consecutive target numbers, because a message describes its events by first
    // and last alone.
    Message* previous = list.back();
    EventSeq* into = previous->getEventSeq();
    if (previous->last + 1 == message->first && into != nullptr && into->ownsStrings &&
        into->count + seq->count <= into->capacity) {
      for (uint64_t i = 0; i < seq->count; ++i) into->events[into->count + i] = seq->events[i];
      into->count += seq->count;
      previous->last += seq->count;
      delete message;
      return;
    }
  }
  if (seq->capacity >= hint) {
    // Already a private copy with room enough: it joins the list as it is.
    list.push_back(message);
    return;
  }
  // The copy gets the hinted capacity, which spares the following runs a message each.
  Message* sized = makeRun(*seq, 0, seq->count, message->first, hint);
  delete message;
  list.push_back(sized);
}

// t is a target number and acknowledges what comes before it as well. It is mapped to a source
// number, which moves the oldest unacknowledged position and lets earlier extents and channel
// changes go.
void EventDemultiplexer::ReceiverRecord::sendAck(uint64_t t) {
  lastTargetAck = std::max(lastTargetAck, t);
  if (t >= nextTarget) {
    messagingLog(LoggingService::DEBUG,
                 "Received an Ack for a sequence number higher than we have sent that receiver - this may be a "
                 "receiver reconnecting to us who's seen more messages than we have (yet).  That's fine, as I should "
                 "be replaying them shortly");
    return;
  }
  size_t i = 0;
  while (i < extents.size() && !(extents[i].target <= t && t < extents[i].target + extents[i].count)) ++i;
  if (i == extents.size()) return;
  const SequenceNumExtent& x = extents[i];
  uint64_t s = x.source + (t - x.target);
  // A late or repeated acknowledgement must not move the position backwards.
  if (s <= lastRealSourceAck) return;
  lastRealSourceAck = s;
  // With extents 10-12 mapped to 1-3 and 20-21 mapped to 4-5, acknowledging 2 leaves 12 as the
  // next unacknowledged source, 3 leaves 20, and 5 leaves none.
  if (t != x.target + x.count - 1) {
    nextSourceUnacked = s + 1;
  } else if (i + 1 < extents.size()) {
    nextSourceUnacked = extents[i + 1].source;
  } else {
    nextSourceUnacked = NONE;
  }
  // The extent holding t stays, even when fully acknowledged, so recordExtent can extend it and
  // findTarget can still map its numbers.
  extents.erase(extents.begin(), extents.begin() + static_cast<std::ptrdiff_t>(i));
  size_t applied = 0;
  // Folds changes made before the acknowledged event into ackedChannels; they must have been
  // applied before they are deleted below.
  applyChannelChangesLocked(applied, ackedChannels, lastRealSourceAck, changes);
  for (size_t c = 0; c < applied; ++c) delete changes[c];
  changes.erase(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(applied));
}

// Maps a target number back to its source number through the kept extents, or gives NONE.
uint64_t EventDemultiplexer::ReceiverRecord::findTarget(uint64_t t) const {
  for (const SequenceNumExtent& x : extents) {
    if (x.target <= t && t < x.target + x.count) return x.source + (t - x.target);
  }
  // The number just before the oldest extent has lost its own extent; the source just before that
  // extent's start stands in for it.
  if (!extents.empty() && extents.front().target == t + 1) return extents.front().source - 1;
  return NONE;
}

// ---- EventDemultiplexer ----

EventDemultiplexer::EventDemultiplexer(message::MessageSenderInterface* sender, bool flushAlways,
                                       unsigned long flagThreshold)
    : sender(sender),
      m_mutex("EventDemultiplexer::m_mutex"),
      users(this),
      flushAlways(flushAlways),
      flagThreshold(flagThreshold) {}

// The user references are given up before anything is deleted, because ack threads reach this
// object through them.
EventDemultiplexer::~EventDemultiplexer() {
  users.reset();
  for (ReceiverRecord* record : receivers) delete record;
  for (Message* m : queuedMessages) delete m;
}

EventDemultiplexer* EventDemultiplexer::stop() { return users.reset(); }

void EventDemultiplexer::showMessage(const Message& message, bool flag) { showMessage(message, flag, flushAlways); }

void EventDemultiplexer::transferMessage(Message* message, bool flag) { transferMessage(message, flag, flushAlways); }

void EventDemultiplexer::transferMessage(Message* message, bool flag, bool flush) {
  // showMessage copies what it keeps, so the message can be freed on return, also when it throws.
  std::unique_ptr<Message> owned(message);
  showMessage(*owned, flag, flush);
}

// Applies the changes made before sequenceNumber and leaves index at the first later one, so a
// caller can walk forward through a message. A change at position 10 affects event 11 but not
// event 10. The list must be in order of position, since the walk stops at the first change that
// is not yet due.
void EventDemultiplexer::applyChannelChangesLocked(size_t& index, ChannelSet& set, uint64_t sequenceNumber,
                                                   const std::vector<ChannelChange*>& changes) {
  while (index < changes.size() && changes[index]->sequenceNumber < sequenceNumber) {
    set.applyChannelSetChange(*changes[index]);
    ++index;
  }
}

// Works out, for each receiver, which events of the message it accepts, and collects them in
// pending without calling a receiver, as the mutex is held.
void EventDemultiplexer::fanOutLocked(const Message& message, std::vector<ReceiverRecord::Pending>& pending) {
  const EventSeq* seq = message.getEventSeq();
  const uint64_t n = seq == nullptr ? 0 : seq->count;
  const uint64_t first = message.first;
  bool anyHidden = false;
  for (uint64_t i = 0; i < n && !anyHidden; ++i) anyHidden = seq->events[i].hidden;
  for (ReceiverRecord* record : receivers) {
    // A busy receiver gets nothing now; markBusyDoneLocked asks upstream for what it missed.
    if (record->busy) continue;
    // A scratch copy, because the pending changes may be applied to ackedChannels itself only once
    // they are acknowledged.
    std::unique_ptr<ChannelSet> scratch(record->ackedChannels.copy());
    size_t k = 0;
    applyChannelChangesLocked(k, *scratch, first, record->changes);
    bool handed = false;
    // The whole message can go in one piece only if no later change could cut into it and no
    // hidden event needs its own test.
    if (n > 0 && scratch->wildcardCount > 0 && k == record->changes.size() && !anyHidden) {
      numEventsSent += record->sendMessage(new Message(message), pending, 0);
      handed = true;
    } else {
      uint64_t runStart = NONE;
      for (uint64_t i = 0; i < n; ++i) {
        // Changes are applied event by event, so a subscription made in the middle of a replayed
        // range takes effect at its own position.
        applyChannelChangesLocked(k, *scratch, first + i, record->changes);
        if (scratch->accepts(seq->events[i])) {
          if (runStart == NONE) runStart = i;
        } else if (runStart != NONE) {
          // The run ends before event i. For ten events with the first three accepted, the hint is
          // 7, room for the run itself and four more.
          numEventsSent += record->sendRun(*seq, runStart, i - runStart, first + runStart, pending, n - i);
          handed = true;
          runStart = NONE;
        }
      }
      if (runStart != NONE) {
        numEventsSent += record->sendRun(*seq, runStart, n - runStart, first + runStart, pending, 0);
        handed = true;
      }
    }
    // deliver advances this position for receivers that were handed something. One that accepted
    // nothing is advanced here; otherwise markBusy would take the events it passed over for missed
    // ones.
    if (!handed) record->lastNewSourceSent = std::max(record->lastNewSourceSent, message.last);
  }
}

// Hands over the collected messages with the mutex released, so a slow receiver does not hold up
// the others' acknowledgements. Each receiver is looked up again, since it may have gone or become
// busy after the fan-out.
void EventDemultiplexer::deliver(std::vector<ReceiverRecord::Pending>& pending, uint64_t incomingLast, bool flag,
                                 bool flush) {
  for (ReceiverRecord::Pending& entry : pending) {
    MessageReceiverInterface* receiver = nullptr;
    uint64_t lastTargetAck = 0;
    {
      AutoMutex held(&m_mutex);
      ReceiverRecord* record = getRecordLocked(entry.logicalId);
      if (record != nullptr && record->id == entry.recordId && record->receiver != nullptr && !record->busy) {
        // While this is above zero, disconnect waits and does not delete the record.
        ++record->inFlight;
        record->lastNewSourceSent = std::max(record->lastNewSourceSent, incomingLast);
        receiver = record->receiver;
        lastTargetAck = record->lastTargetAck;
      } else {
        messagingLog(LoggingService::DEBUG, "Could not find a receiver for client %lu", entry.logicalId);
        // A busy record keeps its old position, because it bounds the replay requested when the
        // receiver is ready again.
        if (record != nullptr && !record->busy) {
          record->lastNewSourceSent = std::max(record->lastNewSourceSent, incomingLast);
        }
        for (Message* m : entry.messages) delete m;
        entry.messages.clear();
        continue;
      }
    }
    auto* flushable = dynamic_cast<message::MessageReceiver_Flushable*>(receiver);
    for (size_t j = 0; j < entry.messages.size(); ++j) {
      Message* m = entry.messages[j];
      // Cleared before the call because the receiver takes the message over; showMessage's cleanup
      // would otherwise delete it a second time.
      entry.messages[j] = nullptr;
      bool f = false;
      // At most the last message carries the flag. Besides the caller's wish, it is set when the
      // receiver lags: with a threshold of 100 and target 50 acknowledged, a message ending at 151
      // is flagged and one ending at 150 is not. A threshold of 0 turns this off.
      if (j + 1 == entry.messages.size()) {
        f = flag || (flagThreshold != 0 && lastTargetAck + flagThreshold < m->last);
      }
      messagingLog(LoggingService::DEBUG, "Sending to %p", static_cast<void*>(receiver));
      try {
        if (flushable != nullptr) {
          flushable->transferMessageFlushing(m, f, false, flush);
        } else {
          receiver->transferMessage(m, f);
        }
      } catch (const message::MessagingException& e) {
        // The failure is logged and the loop goes on, so other receivers still get their events
        // and inFlight is still lowered.
        messagingLog(LoggingService::WARN, "Failed to send message to receiver %lu: %s", entry.logicalId, e.what());
      } catch (...) {
        messagingLog(LoggingService::WARN, "Failed to send message to receiver %lu because of unknown exception",
                     entry.logicalId);
      }
    }
    if (flushable != nullptr) {
      try {
        flushable->flush(flush);
      } catch (...) {
        messagingLog(LoggingService::WARN, "Failed to send message to receiver %lu", entry.logicalId);
      }
    }
    entry.messages.clear();
    AutoMutex held(&m_mutex);
    ReceiverRecord* record = getRecordLocked(entry.logicalId);
    if (record != nullptr && record->id == entry.recordId) {
      // The last delivery to finish wakes the disconnect that waits on drained.
      if (--record->inFlight == 0 && record->disconnectWaiting) record->drained.post();
    }
  }
}

// Accepts one message of the source stream. The result is the length of its range, also when it is
// only queued or is a replay; a non-event that is discarded gives 0.
unsigned long EventDemultiplexer::showMessage(const Message& message, bool flag, bool flush) {
  const bool effectiveFlush = flushAlways || flush;
  const uint64_t first = message.first;
  const uint64_t last = message.last;
  std::vector<ReceiverRecord::Pending> pending;
  {
    AutoMutex held(&m_mutex);
    messagingLog(LoggingService::DEBUG, "EventDemultiplexer::showMessage(Message[%lu - %lu], %s)", first, last,
                 truth(flag));
    // A gap: with lastSourceSent 10, message 12-14 must wait until 11 has been seen. A message
    // that starts at or before 11 goes on, replays included.
    if (first > lastSourceSent.load() + 1) {
      messagingLog(LoggingService::DEBUG,
                   "EventDemultiplexer::(%p)showMessage(Message[%lu - %lu]) - queueing, as I need to see %lu first",
                   static_cast<void*>(this), first, last, lastSourceSent.load() + 1);
      // The caller keeps its message, so the queue needs a copy.
      queuedMessages.push_back(new Message(message));
      if (debugEnabled()) {
        std::string text = "EventDemultiplexer::QueuedMessages = [";
        for (size_t i = 0; i < queuedMessages.size(); ++i) {
          if (i > 0) text += ", ";
          text += std::to_string(queuedMessages[i]->first) + "-" + std::to_string(queuedMessages[i]->last);
        }
        text += "]";
        messagingLog(LoggingService::TRACE, "%s", text.c_str());
      }
      return last - first + 1;
    }
    if (message.type != message::SEND_EVENTS) {
      messagingLog(LoggingService::WARN, "EventDemux got a non-event, discarding");
      return 0;
    }
    fanOutLocked(message, pending);
    // Moved forward before delivery and under the same lock as the fan-out, so a channel change
    // made during delivery is placed after this message. A replay does not lower it.
    if (last > lastSourceSent.load()) lastSourceSent.store(last, std::memory_order_release);
    lastNewSourceSent = std::max(lastNewSourceSent, last);
  }
  try {
    deliver(pending, last, flag, effectiveFlush);
  } catch (...) {
    for (auto& entry : pending) {
      // Entries already handed over are null here, which delete ignores.
      for (Message* m : entry.messages) delete m;
    }
    throw;
  }
  AutoMutex held(&m_mutex);
  // The message may have closed a gap. The draining test keeps the showMessage call inside
  // drainLocked from starting a second drain.
  if (!draining) drainLocked();
  checkAckLocked();
  return last - first + 1;
}

// Sends queued messages whose turn has come, and repeats until a pass finds none. With
// lastSourceSent 10 and 15-17 queued ahead of 11-14, the first pass sends 11-14 and the second
// 15-17.
void EventDemultiplexer::drainLocked() {
  draining = true;
  // The destructor resets draining even if showMessage throws; otherwise the queue would not be
  // drained again.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{draining};
  bool removed = true;
  while (removed) {
    removed = false;
    size_t i = 0;
    while (i < queuedMessages.size()) {
      Message* m = queuedMessages[i];
      // Compared afresh for each entry, since sending the previous one moves lastSourceSent.
      if (m->first > lastSourceSent.load() + 1) {
        ++i;
        continue;
      }
      // Taken out before the mutex is released, so no other thread finds the message. The index
      // stays, as the next entry has moved into its place.
      queuedMessages.erase(queuedMessages.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
      std::unique_ptr<Message> owned(m);
      m_mutex.unlock();
      // showMessage locks m_mutex itself, so it is released for the call; the destructor takes it
      // back on a throw too.
      struct Relock {
        Mutex& mutex;
        ~Relock() { mutex.lock(); }
      } relock{m_mutex};
      messagingLog(LoggingService::DEBUG, "Got message %lu-%lu from queue", m->first, m->last);
      messagingLog(LoggingService::DEBUG, "Sending message %lu-%lu from queue", m->first, m->last);
      showMessage(*m, false);
      messagingLog(LoggingService::DEBUG, "Sent message %lu-%lu from queue", m->first, m->last);
      messagingLog(LoggingService::DEBUG, "Will re-examine queue (just sent= %lu-%lu from queue", m->first, m->last);
    }
  }
}

// Releases the mutex during the upstream call, so callers must not rely on state they read before
// it. The mutex is held again on return and on a throw, as the callers' AutoMutex expects.
void EventDemultiplexer::sendUpstreamAck(uint64_t sequence, bool nak, uint64_t replayUpTo) {
  message::MessageSenderInterface* upstream = sender;
  m_mutex.unlock();
  struct Relock {
    Mutex& mutex;
    ~Relock() { mutex.lock(); }
  } relock{m_mutex};
  if (upstream != nullptr) upstream->sendAck(sequence, nak, replayUpTo);
}

// Acknowledges upstream up to the lowest position among the receivers. With 20 sent, one receiver
// owing nothing and another whose oldest unacknowledged event is 16, the value is 15. Without
// receivers it is what was sent.
void EventDemultiplexer::checkAckLocked() {
  const uint64_t sent = lastSourceSent.load();
  uint64_t minAck = sent;
  for (const ReceiverRecord* r : receivers) {
    uint64_t position;
    if (!r->busy) {
      position = r->nextSourceUnacked == NONE ? sent : r->nextSourceUnacked - 1;
    } else {
      // A busy receiver has not been given the newest events, so its position is where it stood
      // when marked busy and not what was sent to others.
      position = r->nextSourceUnacked == NONE ? r->newestWhenBusy : r->lastRealSourceAck;
    }
    minAck = std::min(minAck, position);
  }
  messagingLog(LoggingService::DEBUG, "EventDemultiplexer::checkAckLocked() - minAck=%lu", minAck);
  // Nothing goes upstream unless the position has advanced.
  if (minAck == NONE || minAck <= lastSourceAckSent) return;
  lastSourceAck = minAck;
  uint64_t value = std::min(sent, minAck);
  messagingLog(LoggingService::DEBUG, "EventDemultiplexer::checkAckLocked() - sending ack for %lu", value);
  sendUpstreamAck(value, false, 0);
  // Recorded after the send, so a throw leaves it to be tried again. The maximum matters because
  // another thread may have sent a higher value while the mutex was released.
  lastSourceAckSent = std::max(lastSourceAckSent, value);
}

void EventDemultiplexer::sendAck(MessageReceiverInterface* receiver, uint64_t sequenceNumber, bool isNak,
                                 uint64_t replayUpTo) {
  AutoMutex held(&m_mutex);
  sendAckLocked(receiver->getComponentIDs().logicalId, sequenceNumber, isNak, replayUpTo);
}

// t is the receiver's own number. An acknowledgement updates its record; a NAK is translated to a
// source number and passed upstream as a request for replay.
void EventDemultiplexer::sendAckLocked(uint64_t logicalId, uint64_t t, bool isNak, uint64_t replayUpTo) {
  ReceiverRecord* record = getRecordLocked(logicalId);
  if (record == nullptr) return;
  if (!isNak) {
    record->sendAck(t);
    checkAckLocked();
    return;
  }
  if (t >= record->nextTarget) {
    messagingLog(LoggingService::DEBUG,
                 "EventDemultiplexer: Received a NAK for a sequence number higher than we have sent that receiver - "
                 "this may be a receiver reconnecting to us who's seen more messages than we have (yet).  That's "
                 "fine, as I should be replaying them shortly");
    return;
  }
  uint64_t s = record->findTarget(t);
  // The wanted position lies before what this object has acknowledged, so the request starts from
  // lastSourceAck instead.
  if (s != NONE && (s == 0 || s < lastSourceAck)) {
    messagingLog(LoggingService::WARN,
                 "Receiver nacked a message I either didn't know or had already acked - replaying all messages, but "
                 "may not be able to recover (could be due to nack/ack race). lastSequenceNumber=%lu, "
                 "sourceSequence=%lu",
                 t, s);
    for (size_t i = 0; i < record->extents.size(); ++i) {
      const auto& x = record->extents[i];
      messagingLog(LoggingService::DEBUG, "Received.extents[%u]=%lu - %lu [ mapped from %lu]",
                   static_cast<unsigned>(i), x.target, x.target + x.count - 1, x.source);
    }
    sendUpstreamAck(lastSourceAck, true, replayUpTo);
  } else if (s > lastSourceSent.load()) {
    messagingLog(LoggingService::DEBUG, "Not replaying from %lu (=source %lu), as that is after the lastSourceSent (%lu)",
                 t, s, lastSourceSent.load());
  } else {
    messagingLog(LoggingService::DEBUG, "Sending nack upstream for %lu", s);
    // With an extent mapping 10-14 to 1-5, a NAK for 3 goes upstream as 12.
    sendUpstreamAck(s, true, replayUpTo);
  }
}

// ---- subscriptions ----

uint64_t EventDemultiplexer::changePosition(const ReceiverRecord& record) const {
  // For a busy receiver a change takes effect from where its own stream stopped, so the events it
  // missed are judged by the new channels when replayed.
  return record.busy ? record.lastNewSourceSent : lastSourceSent.load();
}

EventDemultiplexer::ReceiverRecord* EventDemultiplexer::findOrCreateLocked(MessageReceiverInterface* receiver,
                                                                           uint64_t logicalId) {
  // The lookup by receiver also refreshes the record's pointer; markBusy has just an id and passes
  // null.
  uint32_t index = receiver != nullptr ? findReceiverLocked(receiver) : findReceiverLocked(logicalId);
  if (index != NOT_FOUND) return receivers[index];
  auto* record = new ReceiverRecord(this, receiver, logicalId, nextRecordId++);
  receivers.push_back(record);
  return record;
}

void EventDemultiplexer::addChannels(MessageReceiverInterface* receiver, const std::vector<std::string>& channels,
                                     bool replace) {
  AutoMutex held(&m_mutex);
  uint64_t logicalId = receiver->getComponentIDs().logicalId;
  messagingLog(LoggingService::DEBUG, "EventDemultiplexer::addChannels(%p (%lu)", static_cast<void*>(receiver),
               logicalId);
  // Done before the test for an empty list, so a receiver without channels is registered all the
  // same.
  ReceiverRecord* record = findOrCreateLocked(receiver, logicalId);
  if (channels.empty()) return;
  // Read once, before markBusyDoneLocked clears busy and may rewind lastSourceSent, both of which
  // changePosition depends on.
  const uint64_t position = changePosition(*record);
  // The removal carries the same position as the additions after it, so no event is judged by the
  // empty set between them.
  if (replace) record->recordChange(new ChannelChange{position, true, {}, false});
  for (const std::string& name : channels) {
    messagingLog(LoggingService::DEBUG, "EventDemultiplexer::addChannels() Adding channel \"%s\"", name.c_str());
    record->recordChange(new ChannelChange{position, false, name, true});
  }
  if (!replace) sortOutSubscriptionsLocked();
  markBusyDoneLocked(record);
}

void EventDemultiplexer::removeChannels(MessageReceiverInterface* receiver, const std::vector<std::string>& channels) {
  AutoMutex held(&m_mutex);
  uint32_t index = findReceiverLocked(receiver);
  if (index == NOT_FOUND || channels.empty()) return;
  ReceiverRecord* record = receivers[index];
  const uint64_t position = changePosition(*record);
  for (const std::string& name : channels) {
    messagingLog(LoggingService::DEBUG, "EventDemultiplexer::removeChannels() Removing channel \"%s\"", name.c_str());
    record->recordChange(new ChannelChange{position, false, name, false});
  }
  sortOutSubscriptionsLocked();
  markBusyDoneLocked(record);
}

void EventDemultiplexer::removeAllChannels(MessageReceiverInterface* receiver, bool keepBusy) {
  AutoMutex held(&m_mutex);
  uint32_t index = findReceiverLocked(receiver);
  if (index == NOT_FOUND) return;
  ReceiverRecord* record = receivers[index];
  // One removeAll change empties the set whatever the counts. The record itself stays until
  // disconnect.
  record->recordChange(new ChannelChange{changePosition(*record), true, {}, false});
  sortOutSubscriptionsLocked();
  if (!keepBusy) markBusyDoneLocked(record);
}

// Gathers the names from the receivers' latest sets. A channel that two receivers share appears
// once, so it stays subscribed upstream until the second one drops it.
void EventDemultiplexer::sortOutSubscriptionsLocked() {
  std::set<std::string> wanted;
  for (const ReceiverRecord* r : receivers) {
    for (const auto& entry : r->channels.names) wanted.emplace(entry.first);
  }
  ensureChannelSubscriptionLocked(wanted);
}

// Sends upstream just the difference from the last subscribed set: from {a, b} to {b, c}, c is
// added and then a removed. std::set keeps both ranges sorted, as set_difference requires.
void EventDemultiplexer::ensureChannelSubscriptionLocked(const std::set<std::string>& wanted) {
  if (sender != nullptr) {
    std::vector<std::string> adding;
    std::vector<std::string> removing;
    std::set_difference(wanted.begin(), wanted.end(), subscribedChannels.begin(), subscribedChannels.end(),
                        std::back_inserter(adding));
    std::set_difference(subscribedChannels.begin(), subscribedChannels.end(), wanted.begin(), wanted.end(),
                        std::back_inserter(removing));
    // A throw leaves subscribedChannels as it was, so the next change sends
    // the difference again.
    if (!adding.empty()) sender->addChannels(adding);
    if (!removing.empty()) sender->removeChannels(removing);
  }
  subscribedChannels = wanted;
}

void EventDemultiplexer::disconnect(MessageReceiverInterface* receiver) {
  message::ComponentIDTuple ids = receiver->getComponentIDs();
  disconnect(ids.logicalId, ids.physicalId);
}

// Removes a receiver once no delivery to it is under way. A physicalId of 0 matches whichever
// connection the record holds.
void EventDemultiplexer::disconnect(uint64_t logicalId, uint64_t physicalId) {
  AutoMutex held(&m_mutex);
  ReceiverRecord* record = getRecordLocked(logicalId);
  if (record == nullptr) {
    messagingLog(LoggingService::DEBUG, "Ignoring disconnect, can't find receiver");
    return;
  }
  // The client has already reconnected under another physical id, so this late disconnect must not
  // remove the new connection's record.
  if (physicalId != 0 && record->receiver != nullptr && record->receiver->getComponentIDs().physicalId != physicalId) {
    messagingLog(LoggingService::DEBUG, "Ignoring disconnect, still connected");
    return;
  }
  // The mutex is released for the wait because deliver needs it to lower inFlight.
  while (record->inFlight > 0) {
    record->disconnectWaiting = true;
    m_mutex.unlock();
    record->drained.wait();
    m_mutex.lock();
  }
  // Searched again, since the order of receivers may have changed while the mutex was free.
  uint32_t index = findReceiverLocked(logicalId);
  if (index == NOT_FOUND) {
    messagingLog(LoggingService::DEBUG, "Ignoring disconnect, not connected (2)");
    return;
  }
  delete receivers[index];
  // The last record fills the gap, so removal does not keep the order of receivers.
  receivers[index] = receivers.back();
  receivers.pop_back();
  messagingLog(LoggingService::DEBUG, "Now disconnected receiver %lu", logicalId);
  sortOutSubscriptionsLocked();
  // The departed receiver may have been the slowest, in which case a higher position can now be
  // acknowledged.
  checkAckLocked();
}

// ---- busy marking ----

void EventDemultiplexer::markBusy(uint64_t logicalId) {
  AutoMutex held(&m_mutex);
  // A client may be marked busy before it connects; its record then has no receiver pointer until
  // one is looked up.
  ReceiverRecord* record = findOrCreateLocked(nullptr, logicalId);
  messagingLog(LoggingService::DEBUG, "EventDemultiplexer::markBusy(%lu)", logicalId);
  // Only the first marking fixes newestWhenBusy. Marking again would undo what replay has lowered.
  if (!record->busy) {
    record->newestWhenBusy = std::max(record->lastRealSourceAck, record->lastNewSourceSent);
    messagingLog(LoggingService::DEBUG, "EventDemultiplexer::markBusy(%lu), newestWhenBusy = %lu", logicalId,
                 record->newestWhenBusy);
  }
  record->busy = true;
}

void EventDemultiplexer::markBusyDone(ReceiverRecord* record) {
  AutoMutex held(&m_mutex);
  markBusyDoneLocked(record);
}

// Ends the busy state and, if events went by meanwhile, rewinds lastSourceSent and has a thread
// send a NAK upstream. Does nothing for a null or idle record.
void EventDemultiplexer::markBusyDoneLocked(ReceiverRecord* record) {
  if (record == nullptr || !record->busy) return;
  record->busy = false;
  messagingLog(LoggingService::DEBUG, "EventDemultiplexer::markBusyDone(%lu)", record->logicalId);
  const uint64_t old = lastSourceSent.load();
  // Nothing was sent while the receiver was busy, so there is nothing to replay.
  if (record->newestWhenBusy >= old) return;
  // Never goes behind what was acknowledged upstream. With 30 sent, newestWhenBusy 20 and 15
  // acknowledged, the position becomes 20, and message 31 then waits in the queue until 21-30 have
  // been seen again. Receivers that already had those events get them under their old numbers
  // through sendMessage.
  const uint64_t rewound = std::max(record->newestWhenBusy, lastSourceAck);
  lastSourceSent.store(rewound, std::memory_order_release);
  lastNewSourceSent = std::max(lastNewSourceSent, rewound);
  messagingLog(LoggingService::DEBUG, "EventDemultiplexer::setLastSourceSent(%lu)", rewound);
  messagingLog(LoggingService::DEBUG, "EventDemultiplexer::markBusyDone(%lu) starting ack thread", record->logicalId);
  auto* thread = new AsynchronousAckThread(*this, sender, old, true, record->lastNewSourceSent);
  // Holds the thread object until start has returned, even if run finishes first.
  thread->incrRefCount("AsynchronousAckThread");
  thread->start();
  thread->decrRefCount("AsynchronousAckThread");
}

// Notes that a busy receiver has seen target numbers only up to newerThan; nothing is sent until
// it stops being busy.
void EventDemultiplexer::replay(ReceiverRecord* record, uint64_t newerThan) {
  AutoMutex held(&m_mutex);
  if (record == nullptr || !record->busy) {
    messagingLog(LoggingService::ERROR, "EventDemultiplexer::replay called with null or not busy record %p",
                 static_cast<void*>(record));
    return;
  }
  uint64_t s = record->findTarget(newerThan + 1);
  // Moves newestWhenBusy only backwards. With an extent mapping 10-14 to 1-5, newerThan 2 looks up
  // target 3, finds source 12 and sets 11.
  if (s != NONE && s <= record->newestWhenBusy) {
    messagingLog(LoggingService::DEBUG,
                 "EventDemultiplexer::replay(%lu) will replay from %lu (source %lu) when it becomes non-busy",
                 record->logicalId, newerThan, s);
    record->newestWhenBusy = s - 1;
  } else if (s == NONE && newerThan != 0 && record->nextSourceUnacked != NONE &&
             record->nextTarget != newerThan + 1) {
    messagingLog(LoggingService::DEBUG,
                 "EventDemultiplexer::replay(%lu) called with a newerThan (%lu) that could not be found",
                 record->logicalId, newerThan);
  }
}

// May lower lastSourceSent as well as raise it, while lastNewSourceSent keeps its highest value.
void EventDemultiplexer::setLastSourceSent(uint64_t sequenceNumber, bool alsoAck) {
  lastSourceSent.store(sequenceNumber, std::memory_order_release);
  lastNewSourceSent = std::max(lastNewSourceSent, sequenceNumber);
  if (alsoAck) lastSourceAck = sequenceNumber;
  messagingLog(LoggingService::DEBUG, "EventDemultiplexer::setLastSourceSent(%lu)", sequenceNumber);
}

void EventDemultiplexer::unblock() {
  AutoMutex held(&m_mutex);
  for (ReceiverRecord* r : receivers) {
    // The cast gives null for receivers of another kind and for records without a receiver, which
    // are passed over.
    if (auto* blocking = dynamic_cast<message::MessageReceiver_Blocking*>(r->receiver)) blocking->unblock();
  }
}

// ---- queries ----

unsigned int EventDemultiplexer::getNumReceivers() {
  AutoMutex held(&m_mutex);
  return static_cast<unsigned int>(receivers.size());
}

uint64_t EventDemultiplexer::getNumEventsSent() {
  AutoMutex held(&m_mutex);
  return numEventsSent;
}

// The lock ends with the call, and the pointer is valid only until the receiver is disconnected.
EventDemultiplexer::ReceiverRecord* EventDemultiplexer::getRecord(uint64_t logicalId) {
  AutoMutex held(&m_mutex);
  return getRecordLocked(logicalId);
}

EventDemultiplexer::ReceiverRecord* EventDemultiplexer::getRecordLocked(uint64_t logicalId) {
  uint32_t index = findReceiverLocked(logicalId);
  return index == NOT_FOUND ? nullptr : receivers[index];
}

uint32_t EventDemultiplexer::findReceiverLocked(uint64_t logicalId) const {
  for (size_t i = 0; i < receivers.size(); ++i) {
    if (receivers[i]->logicalId == logicalId) return static_cast<uint32_t>(i);
  }
  return NOT_FOUND;
}

// Looks the receiver up by logical id, so a client that reconnects with a new object finds its old
// record. The record then points to the new object and keeps its numbering and channels.
uint32_t EventDemultiplexer::findReceiverLocked(MessageReceiverInterface* receiver) {
  uint32_t index = findReceiverLocked(receiver->getComponentIDs().logicalId);
  if (index != NOT_FOUND && receivers[index]->receiver != receiver) {
    messagingLog(LoggingService::DEBUG, "FindReceiverLocked - updating record's receiver reference from %p to %p",
                 static_cast<void*>(receivers[index]->receiver), static_cast<void*>(receiver));
    receivers[index]->receiver = receiver;
  }
  return index;
}

std::vector<std::string> EventDemultiplexer::getChannelsLocked() const { return getChannelList(subscribedChannels); }

std::vector<std::string> EventDemultiplexer::getChannelList(const std::set<std::string>& set) {
  return {set.begin(), set.end()};
}

std::string EventDemultiplexer::toString() {
  AutoMutex held(&m_mutex);
  const std::string eight(8, ' ');
  std::string out = "EventDemultiplexer:\n";
  out += "lastSourceSent=" + std::to_string(lastSourceSent.load()) + "\n";
  out += "lastNewSourceSent=" + std::to_string(lastNewSourceSent) + "\n";
  out += "lastSourceAck=" + std::to_string(lastSourceAck) + "\n";
  out += "lastSourceAckSent=" + std::to_string(lastSourceAckSent) + "\n";
  for (size_t i = 0; i < receivers.size(); ++i) {
    const ReceiverRecord* r = receivers[i];
    out += "Receiver " + std::to_string(i) + ":\n";
    out += eight + " nextTarget = " + std::to_string(r->nextTarget) + " lastRealSourceAck=" +
           std::to_string(r->lastRealSourceAck) + eight + " lastNewSourceSent=" + std::to_string(r->lastNewSourceSent) +
           "\n";
    out += eight + " nextSourceUnacked=" + std::to_string(r->nextSourceUnacked) + "\n";
    out += eight + " nextSource=" + std::to_string(r->nextSource) + "\n";
    out += eight + " Extents:\n";
    for (const auto& x : r->extents) {
      // Prints the source range and the first target number: 10-14 (mapped to 1).
      out += std::to_string(x.source) + "-" + std::to_string(x.source + x.count - 1) + " (mapped to " +
             std::to_string(x.target) + ")\n";
    }
  }
  return out;
}

}  // namespace com::veloq::engine
