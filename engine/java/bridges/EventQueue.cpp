/*
 * Moves a bridge's events from the engine's delivery threads to a Java receiver on a thread of its
 * own. show() renumbers and appends under the mutex, the derived loop() picks a batch, and
 * sendEvents() passes it on with the mutex released. The best-effort queue gives up an event when
 * it is batched; the reliable one holds it until acknowledge() and sends it after postCommit() has
 * raised committedSeq. Both rely on pending holding consecutive numbers that end at lastQueuedSeq,
 * from which positions and first numbers are computed.
 */
#include "java/bridges/EventQueue.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "core/ZavuvivivuImplementation.h"
#include "java/bridges/JTransportLog.h"
#include "java/bridges/ZavuvivivuOutputBridge.h"
#include "javalink/JavaMethod.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "persistence/PersistInterface.h"
#include "platform/Platform.h"
#include "runtime/Schema.h"
#include "threads/ThreadException.h"

namespace com::veloq::zavuvivivu::jtransport {

using logging::LoggingService;
using namespace persistence;

namespace {

// A Java String[] of the texts; a pending Java exception is raised.
Local<APIs::Object> makeStringArray(const JAPI& japi, const std::vector<std::string>& texts) {
  JNIEnv* env = japi.env();
  Local<APIs::Object> array(env->NewObjectArray(static_cast<jsize>(texts.size()), JAPI::stringClass.get(), nullptr),
                            &japi, true);
  // JNI allows hardly any calls while an exception is pending, so it is raised before the array is
  // filled.
  if (env->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
  for (size_t i = 0; i < texts.size(); ++i) {
    const Local<APIs::String> text = javaString(japi, texts[i]);
    env->SetObjectArrayElement(static_cast<jobjectArray>(array.get()), static_cast<jsize>(i), text.get());
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
  }
  return array;
}

}  // namespace

// --- EventQueueBase ---

template <typename Derived>
EventQueueBase<Derived>::EventQueueBase(EventQueueOwner& owner, bool recovered)
    : Thread(owner.ownerName().c_str(), false),
      bridge(owner),
      mutex_(owner.ownerName().c_str()),
      condition_(mutex_),
      lastQueuedSeq(recovered ? owner.acknowledged() : 0),
      seqBase(owner.acknowledged()) {}

template <typename Derived>
EventQueueBase<Derived>::~EventQueueBase() = default;

// The flags are cleared before the thread exists, and run() first needs the mutex held here, so
// the new thread can't see a stale stopping and leave its loop at once.
template <typename Derived>
void EventQueueBase<Derived>::start() {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.ZavuvivivuOutputBridge: Starting thread");
  AutoMutex held(&mutex_);
  stopping = false;
  halted = false;
  Thread::start();
}

template <typename Derived>
void EventQueueBase<Derived>::startSending() {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.ZavuvivivuOutputBridge: Starting bridge %s send thread",
                              bridge.ownerName().c_str());
  try {
    start();
  } catch (const ThreadException&) {
    engineLog(LoggingService::ERROR, "Failed to start JMS send thread for bridge %s", bridge.ownerName().c_str());
  }
}

template <typename Derived>
void* EventQueueBase<Derived>::stop() {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.EventQueueBase::stop for %p", static_cast<void*>(this));
  {
    AutoMutex held(&mutex_);
    // A best-effort queue keeps nothing for a restart: what the server's
    // stop (which halted it) leaves unsent is dropped, and counted.
    if constexpr (std::is_same_v<Derived, EventQueue<BEST_EFFORT>>) {
      // halted has to be read before it is cleared below: it tells a stop that follows halt() from
      // a plain one.
      if (halted && !pending.empty()) {
        engineLog(LoggingService::INFO,
                  "JMS sender %s dropped %lu messages it had not sent: a best-effort sender keeps nothing for the "
                  "restart",
                  bridge.ownerName().c_str(), static_cast<unsigned long>(pending.size()));
      }
    }
    // stopping without halted makes refusing() true, so from here show() takes nothing, sealed or
    // not.
    stopping = true;
    halted = false;
    condition_.broadcast();
  }
  // The join happens with the mutex free: the thread needs it to return from its wait and see
  // stopping.
  void* result = Thread::stop();
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.EventQueueBase::stop for %p done", static_cast<void*>(this));
  return result;
}

// Maps the engine's numbers to the queue's own by adding seqBase, and skips what was queued
// before. With seqBase 40 and lastQueuedSeq 43 the next expected engine number is 4; a message
// with events 2-5 gives skip 2, and events 4 and 5 are queued as 44 and 45.
template <typename Derived>
uint64_t EventQueueBase<Derived>::show(const message::Message& message, bool /*ackRequested*/) {
  AutoMutex held(&mutex_);
  if (refusing()) return 0;
  // Other message types count as carrying no events: nothing is queued for them, yet they are
  // acknowledged below.
  const message::EventSeq* events = message.type == message::SEND_EVENTS ? message.getEventSeq() : nullptr;
  const uint64_t count = events != nullptr ? events->count : 0;
  uint64_t next = lastQueuedSeq - seqBase + 1;
  if (message.first > next && count > 0) {
    // The engine's numbering jumped: what lies between is gone, but what
    // this message carries is not; the queue's own numbers stay consecutive.
    engineLog(LoggingService::WARN, "Output bridge %s: events %lu-%lu missing before %lu",
              bridge.ownerName().c_str(), next, message.first - 1, message.first);
    // Chosen so that the message's first event gets lastQueuedSeq + 1. With lastQueuedSeq 45 and a
    // message starting at 10, seqBase becomes 36 and event 10 is queued as 46. The value may wrap
    // below zero; the unsigned sum in the loop wraps back.
    seqBase = lastQueuedSeq + 1 - message.first;
    next = message.first;
  }
  const uint64_t skip = next - message.first;
  if (skip < count) {
    JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.ZavuvivivuOutputBridge: Bridge %s enqueuing seqNos %lu-%lu", bridge.ownerName().c_str(),
                    next, message.last);
    // refusing() is asked again for each event because an append may wait in flow control with the
    // mutex released, and a stop can come in meanwhile.
    for (uint64_t j = skip; j < count && !refusing(); ++j) {
      static_cast<Derived*>(this)->queueLocked(events->events[j].text.c_str(), seqBase + message.first + j);
    }
  }
  bridge.acknowledgeToEngine(message.last);
  return count - skip;
}

// Setting both flags ends the sending loop and any flow-control wait, while refusing() stays false
// until seal().
template <typename Derived>
void EventQueueBase<Derived>::halt() {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.ZavuvivivuOutputBridge: EventQueue halt %p", static_cast<void*>(this));
  AutoMutex held(&mutex_);
  stopping = true;
  halted = true;
  condition_.broadcast();
}

template <typename Derived>
void EventQueueBase<Derived>::seal() {
  AutoMutex held(&mutex_);
  sealed = true;
}

template <typename Derived>
void EventQueueBase<Derived>::wake() {
  AutoMutex held(&mutex_);
  condition_.broadcast();
}

// Counts from the acknowledged number, not from pending, so events already with Java are included:
// queued up to 50 and acknowledged up to 42 gives 8, even if a best-effort queue is empty by then.
template <typename Derived>
uint64_t EventQueueBase<Derived>::outstanding() {
  AutoMutex held(&mutex_);
  return lastQueuedSeq - bridge.acknowledged();
}

// The caller keeps index + count within pending.size(). The texts are copied, so the batch stays
// valid when pending changes during the call to Java.
template <typename Derived>
typename EventQueueBase<Derived>::Batch EventQueueBase<Derived>::peek_locked(size_t index, size_t count) const {
  auto begin = pending.begin() + static_cast<std::ptrdiff_t>(index);
  return Batch(begin, begin + static_cast<std::ptrdiff_t>(count));
}

// The wait comes first because it can release the mutex. The text and its number are then stored
// under one hold, which keeps the front's number equal to lastQueuedSeq - pending.size() + 1.
template <typename Derived>
void EventQueueBase<Derived>::appendLocked(const char* text, uint64_t seq) {
  block_full_locked();
  pending.emplace_back(text);
  lastQueuedSeq = seq;
  condition_.broadcast();
}

template <typename Derived>
void EventQueueBase<Derived>::block_full_locked() {
  const size_t size = pending.size();
  // At exactly 100000 the append still goes ahead; the next one finds 100001 and waits. Between
  // 90000 and 100000 slowSince is left as it is, so a queue hovering near the limit doesn't log a
  // change of state on every append.
  if (size <= kSlowAbove) {
    if (size < kNoLongerSlowBelow && slowSince != 0) {
      slowSince = 0;
      engineLog(LoggingService::INFO, "JMS sender output bridge %s is no longer sending slowly",
                bridge.ownerName().c_str());
    }
    return;
  }
  const double now = Platform::sysTimeFloat();
  if (slowSince == 0 || now > slowSince + kSlowReportSeconds) {
    engineLog(LoggingService::INFO, "JMS sender output bridge %s is sending slowly", bridge.ownerName().c_str());
    slowSince = now;
  }
  // The size is tested again after each wake-up, since the condition is shared and is broadcast
  // for other changes too.
  while (pending.size() >= kSlowAbove && !stopping && !static_cast<const Derived*>(this)->flowControlReleased()) {
    condition_.wait();
  }
}

// The element at index i of the array carries the number firstSeq + i. The mutex is held on entry
// and again after a successful call.
template <typename Derived>
void EventQueueBase<Derived>::sendEvents(const JAPI& japi, AutoMutex& lock, const Batch& batch, uint64_t firstSeq) {
  if (batch.empty()) return;
  // Checked ahead of NewObjectArray, which needs a valid class. This exception passes the handlers
  // below and is logged by run().
  if (JAPI::stringClass.isNull()) throw java::JAPIException("Trying to create array from null class");
  Local<APIs::Object> array = [&] {
    try {
      return makeStringArray(japi, batch);
    } catch (const std::exception& e) {
      engineLog(LoggingService::FATAL, "An exception occurred while converting events for JNI: %s", e.what());
      throw;
    }
  }();
  try {
    JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.ZavuvivivuOutputBridge: Passing message batch over JNI");
    sending = true;
    // handleEvents may take long; with the mutex free, producers can go on queuing and Java can
    // acknowledge during the call. sending is set first, so whoever takes the mutex meanwhile sees
    // that a batch is out.
    lock.release();
    java::details::Method<void, java::MethodCategory::Instance>::Bound call(
        japi, bridge.receiverObject(), ZavuvivivuOutputBridge::eventReceiverHandleEvents);
    call(array.get(), static_cast<jlong>(firstSeq));
    lock.reacquire();
    sending = false;
    condition_.broadcast();
  } catch (const java::InterruptedException& e) {
    JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.ZavuvivivuOutputBridge: Output bridge %s interrupted - shutting down: %s",
                    bridge.ownerName().c_str(), e.what());
    throw;
  } catch (const java::JavaException& e) {
    engineLog(LoggingService::FATAL, "JMS Sender output bridge %s cannot send messages: %s",
              bridge.ownerName().c_str(), failureText(e).c_str());
    throw;
  } catch (const std::exception& e) {
    engineLog(LoggingService::FATAL, "An exception occurred sending events over JNI: %s", e.what());
    throw;
  }
}

// The lock is declared outside the try block and handed to loop() by reference, so it knows
// whether the mutex is still held when sendEvents() throws, and its destructor acts accordingly.
template <typename Derived>
void* EventQueueBase<Derived>::run() {
  AutoMutex lock(&mutex_);
  try {
    JAPI japi = JAPI::getEnv(bridge.ownerName().c_str(), true);
    // The static cast picks the derived queue's loop at compile time; it is entered with the mutex
    // held.
    static_cast<Derived*>(this)->loop(japi, lock);
  } catch (const java::InterruptedException&) {
    // Java asked the sender to end: only this thread ends.
  } catch (const std::exception& e) {
    engineLog(LoggingService::FATAL, "Shutting down to prevent loss of JMS messages: %s", e.what());
    Platform::immediateExit(1);
  }
  return nullptr;
}

// --- EventQueue<BEST_EFFORT> ---

EventQueue<BEST_EFFORT>::EventQueue(EventQueueOwner& owner, bool recovered) : EventQueueBase(owner, recovered) {}

EventQueue<BEST_EFFORT>::~EventQueue() = default;

// Nothing is removed here, because the events left pending when they were batched. The broadcast
// lets a thread waiting for the last acknowledgement see that the queue is drained.
void EventQueue<BEST_EFFORT>::acknowledge(uint64_t seq) {
  AutoMutex held(&mutex_);
  bridge.setAcknowledged(seq);
  condition_.broadcast();
}

// An empty pending would not be enough: a batch handed to Java has left it but may still be
// unacknowledged.
bool EventQueue<BEST_EFFORT>::drainedForDestroy() const {
  return destroyPending && lastQueuedSeq == bridge.acknowledged();
}

EventQueue<BEST_EFFORT>::Batch EventQueue<BEST_EFFORT>::getMessagesLocked(uint64_t& firstSeq) {
  while (pending.empty() && !stopping && !drainedForDestroy()) condition_.wait();
  const size_t size = pending.size();
  const auto end = pending.begin() + static_cast<std::ptrdiff_t>(std::min(size, kBatchLimit));
  // Taken off the queue for good: the texts move into the batch.
  Batch batch(std::make_move_iterator(pending.begin()), std::make_move_iterator(end));
  // Uses the size from before the erase. With 2500 events up to number 2500 the first batch starts
  // at 1; the next call finds 1500 left and starts at 1001.
  firstSeq = lastQueuedSeq - size + 1;
  pending.erase(pending.begin(), end);
  // Producers held in flow control wait for this drop in size.
  condition_.broadcast();
  return batch;
}

void EventQueue<BEST_EFFORT>::loop(const JAPI& japi, AutoMutex& lock) {
  while (!stopping) {
    uint64_t firstSeq = 0;
    // Comes back empty when the wait ended for a stop or a destruction; sendEvents() returns at
    // once then, and the checks below decide.
    Batch batch = getMessagesLocked(firstSeq);
    sendEvents(japi, lock, batch, firstSeq);
    if (drainedForDestroy()) {
      // Announced already by setDestroyPending: nothing is left to do.
      if (destroyAnnounced) return;
      destroyAnnounced = true;
      // The flag is set before the mutex is released, so a concurrent setDestroyPending() can't
      // announce as well. The call into Java then runs without the mutex.
      lock.release();
      JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.ZavuvivivuOutputBridge EventQueueBase.run: calling destroy %s", bridge.ownerName().c_str());
      bridge.announceDestroy(japi);
      return;
    }
  }
}

void EventQueue<BEST_EFFORT>::setDestroyPending() {
  {
    AutoMutex held(&mutex_);
    destroyPending = true;
    // The thread announces it after the last acknowledgement; only one of
    // the two ways may.
    if (lastQueuedSeq != bridge.acknowledged() || destroyAnnounced) return;
    destroyAnnounced = true;
  }
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms.ZavuvivivuOutputBridge setDestroyPending: calling destroy %s", bridge.ownerName().c_str());
  // A JNIEnv belongs to one thread, so the calling thread gets its own here instead of using the
  // sender's.
  JAPI japi = JAPI::getEnv(bridge.ownerName().c_str(), true);
  bridge.announceDestroy(japi);
}

// --- EventQueue<RELIABLE> ---

namespace {

// One table per bridge: a bridge named orders gets "+OutputBridgeEvents orders". The column order
// is what persist() and Recoverer index by: 0 the number, 1 the text.
Schema eventTableSchema(const std::string& bridgeName) {
  Schema schema(std::string(EventQueue<RELIABLE>::kTablePrefix) + bridgeName, INDEPENDENT_OBJECT_HEADER);
  schema.addUserColumn("+sequenceNo", INTEGER);
  schema.addUserColumn("+eventString", STRING);
  return schema;
}

}  // namespace

// Collects the stored rows so that openTable() can sort them before anything is queued.
struct EventQueue<RELIABLE>::Recoverer {
  struct Row {
    uint64_t seq;
    std::string text;
  };
  std::vector<Row> rows;

  void recover(const IndependentObjectHeader&, const TypedValuesImpl<8, 1>& cells, const EventTable&) {
    // A row whose text is missing or null becomes an empty event, not a dropped one, so the
    // numbering keeps no gap.
    rows.push_back(Row{static_cast<uint64_t>(cells[0].i), cells.size() > 1 && cells[1].s != nullptr ? cells[1].s : ""});
  }
};

EventQueue<RELIABLE>::Callback::Callback(EventQueue* queue) : queue_(queue, "EventQueue") {}

EventQueue<RELIABLE>::Callback::~Callback() = default;

// Returns a counted copy made under the callback's own mutex, so the queue outlives the running
// callback even if detach() comes in between.
IntrusivePtr<EventQueue<RELIABLE>> EventQueue<RELIABLE>::Callback::queueRef() {
  AutoMutex held(&mutex_);
  return queue_;
}

void EventQueue<RELIABLE>::Callback::attach(EventQueue* queue) {
  AutoMutex held(&mutex_);
  queue_.reset(queue, "EventQueue");
}

void EventQueue<RELIABLE>::Callback::detach() {
  IntrusivePtr<EventQueue> dropped;  // dropped after the mutex: it may be the last reference
  AutoMutex held(&mutex_);
  dropped.swap(queue_);
}

void EventQueue<RELIABLE>::Callback::snapshot() {
  IntrusivePtr<EventQueue> queue = queueRef();
  if (!queue) return;
  // Flushed before the queue's mutex is taken: delivery threads need that mutex in show() to queue
  // the output.
  ZavuvivivuImplementation::getImpl()->flushOutput();
  AutoMutex held(&queue->mutex_);
  queue->snapshotSeq = queue->lastQueuedSeq;
}

void EventQueue<RELIABLE>::Callback::lock() {
  IntrusivePtr<EventQueue> queue = queueRef();
  if (!queue) return;
  queue->mutex_.lock();
  // unlock() must release this very mutex even if the queue stops between.
  locked_ = queue;
}

// The reference moves to a local that outlives the unlock, since the mutex is a member of the
// queue and dropping the last reference earlier would destroy it while locked. Without a preceding
// successful lock() this does nothing.
void EventQueue<RELIABLE>::Callback::unlock() {
  IntrusivePtr<EventQueue> queue;
  queue.swap(locked_);
  if (queue) queue->mutex_.unlock();
}

void EventQueue<RELIABLE>::Callback::postCommit() {
  IntrusivePtr<EventQueue> queue = queueRef();
  if (!queue) return;
  AutoMutex held(&queue->mutex_);
  // Takes the number noted at the snapshot, not the current one. If 120 was last queued then and
  // 125 is now, 121-125 wait for the next commit.
  queue->committedSeq = queue->snapshotSeq;
  queue->condition_.broadcast();
}

EventQueue<RELIABLE>::EventQueue(EventQueueOwner& owner, bool recovered)
    : EventQueueBase(owner, recovered), callback(std::make_shared<Callback>(nullptr)) {
  ZavuvivivuImplementation::getImpl()->addPersistenceSnapshotCallback(callback);
  try {
    openTable(owner.ownerName());
  } catch (...) {
    // A constructor that throws gets no destructor call, so the registration has to be undone
    // here.
    ZavuvivivuImplementation::getImpl()->removePersistenceSnapshotCallback(callback);
    throw;
  }
  // Only now: a reference taken earlier would free the half-built queue when dropped on a failure.
  callback->attach(this);
}

// Rebuilds the queue's state from its rows. Without rows, lastQueuedSeq keeps the value the base
// constructor gave it.
void EventQueue<RELIABLE>::openTable(const std::string& bridgeName) {
  table = PersistInterface::singleton->openTable<IndependentObjectHeader>(eventTableSchema(bridgeName), {}, false);
  Recoverer recoverer;
  table->recoverObjects(recoverer);
  // The store's order is not promised to be the numbering's.
  std::sort(recoverer.rows.begin(), recoverer.rows.end(),
            [](const Recoverer::Row& a, const Recoverer::Row& b) { return a.seq < b.seq; });
  AutoMutex held(&mutex_);
  for (Recoverer::Row& row : recoverer.rows) {
    pending.push_back(std::move(row.text));
    lastQueuedSeq = row.seq;
  }
  condition_.broadcast();
  // Reloaded rows are in the store already and so count as committed. seqBase equal to
  // lastQueuedSeq makes show() expect the engine's numbering to begin at 1 again.
  committedSeq = snapshotSeq = seqBase = lastQueuedSeq;
  // Rows 41-45 give lastQueuedSeq 45 and sentSeq 40, so sending begins again at 41.
  sentSeq = lastQueuedSeq - pending.size();
  // What the sender had not acknowledged by the last committed snapshot
  // goes again; the broker may have had some of it already.
  if (!pending.empty()) {
    engineLog(LoggingService::INFO,
              "Output bridge %s: %lu messages not acknowledged before the restart are sent again (%lu-%lu)",
              bridgeName.c_str(), static_cast<unsigned long>(pending.size()),
              static_cast<unsigned long>(sentSeq + 1), static_cast<unsigned long>(lastQueuedSeq));
  }
}

// The rows outlive the queue unless setDeleteTableOnDestroy() was called; a restart reloads them.
// Exceptions are caught here because one leaving a destructor would terminate the process without
// the log line.
EventQueue<RELIABLE>::~EventQueue() {
  try {
    JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms: ~EventQueue<RELIABLE> for %p", static_cast<void*>(this));
    ZavuvivivuImplementation::getImpl()->removePersistenceSnapshotCallback(callback);
    if (deleteTableOnDestroy && table) {
      JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms: ~EventQueue<RELIABLE> for %p is deleting the event table", static_cast<void*>(this));
      PersistInterface::singleton->deleteTable(table);
    }
    JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms: ~EventQueue<RELIABLE> for %p done", static_cast<void*>(this));
    table.reset();
    callback.reset();
  } catch (const std::exception& e) {
    engineLog(LoggingService::FATAL, "Shutting down to prevent loss of JMS messages: %s", e.what());
    Platform::immediateExit(1);
  }
}

void* EventQueue<RELIABLE>::stop() {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "corjms: EventQueue<RELIABLE> stop");
  // The queue owns the callback and the callback holds a reference to the queue; detaching breaks
  // that cycle, without which the queue would not be freed. The caller needs a reference of its
  // own during this call, as the callback's may be the last other one.
  callback->detach();
  return EventQueueBase::stop();
}

// Any flow-control wait is over before the event is appended, so event and row are written under
// one hold of the mutex. Callback::lock() takes the same mutex and can't fall between the two.
void EventQueue<RELIABLE>::queueLocked(const char* text, uint64_t seq) {
  appendLocked(text, seq);
  persist(text, seq);
}

void EventQueue<RELIABLE>::persist(const char* text, uint64_t seq) {
  TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
  row.checkSize(2);
  row.setValue(0, INTEGER, cellOf(static_cast<int64_t>(seq)));
  row.setValue(1, STRING, cellOfText(text));
  // The event's number is also the row's key, which lets acknowledge() remove rows by number
  // alone.
  IndependentObjectHeader header(seq);
  table->updateRow(header, std::move(row));
}

// When all that is committed has been acknowledged, Java has nothing left to acknowledge and the
// queue can't shrink before another commit. A producer waiting for that could wait in vain, so it
// is let through above the limit.
bool EventQueue<RELIABLE>::flowControlReleased() const { return committedSeq == bridge.acknowledged(); }

EventQueue<RELIABLE>::Batch EventQueue<RELIABLE>::nextCommittedLocked(uint64_t& firstSeq) {
  while (sentSeq >= committedSeq && !stopping) condition_.wait();
  // Reached when stopping. It also guards the subtraction below, which would wrap if sentSeq were
  // past committedSeq.
  if (sentSeq >= committedSeq) return {};
  const size_t size = pending.size();
  const uint64_t n = std::min<uint64_t>({size, kBatchLimit, committedSeq - sentSeq});
  // lastQueuedSeq - size is the number just before the front. With 2900 events up to 3000, sentSeq
  // 150 and committedSeq 1200, n is 1000, the position 50 and firstSeq 151; sentSeq moves to 1150.
  const size_t position = static_cast<size_t>(sentSeq - (lastQueuedSeq - size));
  firstSeq = sentSeq + 1;
  sentSeq += n;
  return peek_locked(position, static_cast<size_t>(n));
}

// Batches are copies, so pending shrinks in acknowledge() and not here.
void EventQueue<RELIABLE>::loop(const JAPI& japi, AutoMutex& lock) {
  while (!stopping) {
    uint64_t firstSeq = 0;
    Batch batch = nextCommittedLocked(firstSeq);
    sendEvents(japi, lock, batch, firstSeq);
  }
}

void EventQueue<RELIABLE>::acknowledge(uint64_t seq) {
  AutoMutex held(&mutex_);
  const uint64_t front = lastQueuedSeq - pending.size() + 1;
  // front - 1 is accepted as a repeat that removes nothing. With 41-45 queued, 40 to 45 pass while
  // 39 and 46 are ignored.
  if (seq + 1 < front || seq > lastQueuedSeq) {
    engineLog(LoggingService::WARN, "Output bridge %s: acknowledgement %lu outside %lu-%lu ignored",
              bridge.ownerName().c_str(), seq, front - 1, lastQueuedSeq);
    return;
  }
  bridge.setAcknowledged(seq);
  condition_.broadcast();
  bridge.acknowledgedChanged();
  // With the front at 41, acknowledging 43 removes three events and leaves 44 and 45.
  const uint64_t removed = seq - (front - 1);
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(removed));
  // Events up to seq may have been sent before a restart made them unsent again.
  if (sentSeq < seq) sentSeq = seq;
  condition_.broadcast();
  // The mutex is still held, so a snapshot that goes through Callback::lock() can't catch the new
  // acknowledged number with the old rows still present.
  for (uint64_t number = front; number <= seq; ++number) {
    IndependentObjectHeader header(number);
    table->removeRow(header);
  }
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "Removed ack'd events from table");
}

// The base's member templates are defined in this source file, so they are instantiated here for
// users of the header; another derived queue would need a line of its own.
template class EventQueueBase<EventQueue<BEST_EFFORT>>;
template class EventQueueBase<EventQueue<RELIABLE>>;

}  // namespace com::veloq::zavuvivivu::jtransport
