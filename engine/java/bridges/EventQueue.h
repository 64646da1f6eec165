// EventQueue: the queue between an output bridge and its Java receiver. The
// engine hands the bridge's messages to show(), which queues their new
// events in order (numbering them on from the last queued one) and
// acknowledges each message to the engine; the queue's thread passes the
// events to the Java receiver's handleEvents in batches of at most 1000 and
// Java acknowledges them back by sequence number.
//
// Flow control: an append waits while more than 100000 events are queued,
// until fewer than 100000 remain, and the engine's output receivers feel
// it. "JMS sender output bridge %s is sending slowly" is logged (at most
// every 5 seconds) while above, "... is no longer sending slowly" by the
// first append below 90000.
//
// During a stop (halt, below) nothing more is sent, but the queue still
// takes what it is shown (a reliable one as rows), so that the stop's last
// snapshot holds the output of every input it counts, to be sent after the
// restart; once that snapshot has been taken the bridge seals the queue,
// which from then on takes nothing, as a stopped one (no snapshot follows
// to hold it). So a stop that keeps monitors sending grows a halted queue
// only until its last snapshot has been taken: by what the monitors send
// between the halt and that snapshot (without persistence, between the
// halt and the monitors' stop, which follows at once).
//
// EventQueue<BEST_EFFORT>: an event leaves the queue once copied into a
// batch. EventQueue<RELIABLE>: every event is also a row of the table
// "+OutputBridgeEvents " + bridge name, is sent only once the snapshot that
// holds its row is committed, and stays (queue and row) until Java
// acknowledges it; a restart reloads and resends the unacknowledged ones,
// lowest first.
//
//   IntrusivePtr<EventQueue<BEST_EFFORT>> queue(new EventQueue<BEST_EFFORT>(bridge, false), "EventQueue<BEST_EFFORT>");
//   queue->start();                  // once the bridge is announced
//   queue->show(message, false);     // on the engine's delivery threads
//   queue->acknowledge(42);          // Java took everything up to 42
//
// A failure to pass events to Java ends the process with status 1 ("Shutting
// down to prevent loss of JMS messages: %s"), except a Java interruption,
// which ends only the queue's thread.
//
// Thread safety: mutex() guards every field and the bridge's acknowledged
// number; producers hold it for a whole message except while waiting in
// flow control, the thread holds it except while waiting and while Java
// runs a batch, Java's acknowledgements and the persistence thread take it
// briefly. One condition, broadcast on every change; each waiter rechecks
// its own predicate.
#ifndef VQENGINE_JAVA_EVENTQUEUE_H
#define VQENGINE_JAVA_EVENTQUEUE_H

#include <jni.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "java/bridges/ZavuvivivuBridge.h"
#include "persistence/PersistenceSnapshotCallback.h"
#include "runtime/IndependentObjectHeader.h"
#include "runtime/Table.h"
#include "threads/AutoMutex.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "threads/Thread.h"

namespace com::veloq::message {
class Message;
}

namespace com::veloq::zavuvivivu::jtransport {

// What a queue uses of its bridge; ZavuvivivuOutputBridge answers it, and
// tests give their own.
class EventQueueOwner {
 public:
  virtual ~EventQueueOwner() = default;
  // The bridge's name: the thread's, the mutex's and the log lines' name.
  virtual const std::string& ownerName() const = 0;
  // The highest sequence number Java acknowledged (read and written under the queue's mutex).
  virtual uint64_t acknowledged() const = 0;
  virtual void setAcknowledged(uint64_t seq) = 0;
  // The acknowledged number changed (persistent bridges rewrite their row).
  virtual void acknowledgedChanged() = 0;
  // Acknowledges a delivered message to the engine up to its last number.
  virtual void acknowledgeToEngine(uint64_t last) = 0;
  // The Java receiver object (EventReceiver); null when it has none.
  virtual jobject receiverObject() const = 0;
  // Announces the bridge's pending destruction to Java.
  virtual void announceDestroy(const JAPI& japi) = 0;
};

template <typename Derived>
class EventQueueBase : public Thread {
 public:
  using Batch = std::vector<std::string>;
  static constexpr size_t kBatchLimit = 1000;
  static constexpr size_t kSlowAbove = 100000;
  static constexpr size_t kNoLongerSlowBelow = 90000;
  static constexpr double kSlowReportSeconds = 5;

  // Starts the thread (stopping cleared).
  void start() override;
  // start for the owner's activation: a thread that cannot start is logged
  // at ERROR ("Failed to start JMS send thread for bridge %s") and the
  // owner goes on without it.
  void startSending();
  // Sets stopping, wakes everyone and joins the thread. A best-effort queue
  // that was halted logs at INFO how many it drops unsent ("JMS sender %s
  // dropped %lu messages it had not sent: ...").
  void* stop() override;

  // Queues the message's events not queued before and acknowledges it to the
  // engine; returns how many were new (unsigned difference). 0 and no
  // acknowledgement once stopped. A message beginning beyond the next
  // expected number is queued whole with a warning, the queue's numbering
  // moved on.
  uint64_t show(const message::Message& message, bool ackRequested);
  // Sets stopping and wakes the thread, without joining it: nothing more is
  // sent and no append waits in flow control, but the queue still takes
  // what it is shown (a reliable one as rows) until it is sealed, so that
  // the stop's last snapshot holds what the monitors sent until then, to be
  // sent after the restart, while their input counts as taken.
  void halt();
  // Once halted (now or later) show takes nothing, as once stopped: the
  // bridge seals its queue once the stop's last snapshot has been taken,
  // after which no snapshot would hold what a halted queue takes (nor is it
  // ever sent).
  void seal();
  // Wakes every waiter (after the bridge's disconnection).
  void wake();
  // Events queued and not yet acknowledged.
  uint64_t outstanding();

  // With mutex() held: a copy of count texts from queue position index.
  Batch peek_locked(size_t index, size_t count) const;
  // With mutex() held: whether a batch is with Java now, and the queue's contents.
  bool isSending() const { return sending; }
  size_t size() const { return pending.size(); }
  uint64_t getLastQueuedSeq() const { return lastQueuedSeq; }
  uint64_t getSeqBase() const { return seqBase; }

  Mutex& mutex() { return mutex_; }
  Condition& condition() { return condition_; }

 protected:
  // new: lastQueuedSeq 0, seqBase the acknowledged number; recovered: both
  // the acknowledged number.
  EventQueueBase(EventQueueOwner& owner, bool recovered);
  ~EventQueueBase() override;

  // With mutex held: flow control, append, lastQueuedSeq = seq, broadcast.
  void appendLocked(const char* text, uint64_t seq);
  // With mutex held: the flow-control wait before each append.
  void block_full_locked();
  // Passes one batch to the Java receiver; mutex is released for the call
  // and, on failure, stays released (lock records it). Failures are logged
  // and rethrown.
  void sendEvents(const JAPI& japi, AutoMutex& lock, const Batch& batch, uint64_t firstSeq);
  // The thread: attaches under the bridge's name and runs Derived::loop;
  // a failure other than a Java interruption ends the process.
  void* run() override;

  std::deque<std::string> pending;
  EventQueueOwner& bridge;
  Mutex mutex_;
  Condition condition_;
  uint64_t lastQueuedSeq = 0;
  uint64_t seqBase = 0;
  double slowSince = 0;
  bool stopping = false;
  // Stopping by halt, not stop: show still queues.
  bool halted = false;
  // No snapshot follows: once halted too, show takes nothing more.
  bool sealed = false;
  bool sending = false;

 private:
  bool refusing() const { return stopping && (!halted || sealed); }
};

template <reliability_t R>
class EventQueue;

template <>
class EventQueue<BEST_EFFORT> : public EventQueueBase<EventQueue<BEST_EFFORT>> {
 public:
  EventQueue(EventQueueOwner& owner, bool recovered);
  ~EventQueue() override;

  // Java acknowledged up to seq: the bridge's number, broadcast.
  void acknowledge(uint64_t seq);
  // The bridge is destroyed once everything queued is acknowledged: at once
  // on the calling thread when it is, else by the queue's thread after the
  // last acknowledgement.
  void setDestroyPending();

  // With mutex() held: waits for work, then takes up to 1000 events off the
  // front; firstSeq is the first one's number. Empty after a wake-up for
  // stopping or destruction.
  Batch getMessagesLocked(uint64_t& firstSeq);

 private:
  friend class EventQueueBase<EventQueue<BEST_EFFORT>>;
  void queueLocked(const char* text, uint64_t seq) { appendLocked(text, seq); }
  bool flowControlReleased() const { return false; }
  bool drainedForDestroy() const;
  void loop(const JAPI& japi, AutoMutex& lock);

  bool destroyPending = false;
  // The pending destruction was announced (by setDestroyPending or the thread, never both).
  bool destroyAnnounced = false;
};

template <>
class EventQueue<RELIABLE> : public EventQueueBase<EventQueue<RELIABLE>> {
 public:
  // Table names are this prefix and the bridge's name.
  static constexpr const char* kTablePrefix = "+OutputBridgeEvents ";

  // The queue's snapshot callback: keeps the queue in step with the
  // persistence thread's snapshots; does nothing once the queue stopped.
  class Callback : public PersistenceSnapshotCallback {
   public:
    explicit Callback(EventQueue* queue);
    ~Callback() override;
    // flushOutput (no queue lock held), then snapshotSeq = lastQueuedSeq.
    void snapshot() override;
    // committedSeq = snapshotSeq; broadcast.
    void postCommit() override;
    // Lock and unlock the queue's mutex: the store waits for enqueues writing rows.
    void lock() override;
    void unlock() override;
    // Takes a reference to the queue (its construction is complete).
    void attach(EventQueue* queue);
    // Drops the reference to the queue (its stop).
    void detach();

   private:
    IntrusivePtr<EventQueue> queueRef();
    Mutex mutex_{"EQ::Callback"};
    IntrusivePtr<EventQueue> queue_;
    // The queue whose mutex lock() took, until unlock().
    IntrusivePtr<EventQueue> locked_;
  };

  // Registers the callback and opens the event table; a recovered queue
  // reloads its rows, sorted by sequence number, as committed and unsent.
  // Store failures propagate.
  EventQueue(EventQueueOwner& owner, bool recovered);
  // Unregisters the callback; drops the table when deleteTableOnDestroy.
  ~EventQueue() override;
  // Detaches the callback, then the base stop.
  void* stop() override;

  // Java acknowledged up to seq: the bridge's number, ackSet, and the
  // events and rows up to seq removed. An acknowledgement outside front - 1
  // .. lastQueuedSeq is ignored with a warning.
  void acknowledge(uint64_t seq);
  // The bridge is being deleted: the destructor drops the event table.
  void setDeleteTableOnDestroy() { deleteTableOnDestroy = true; }

  // With mutex() held.
  uint64_t getSnapshotSeq() const { return snapshotSeq; }
  uint64_t getSentSeq() const { return sentSeq; }
  uint64_t getCommittedSeq() const { return committedSeq; }
  const std::shared_ptr<PersistenceSnapshotCallback> getCallback() const { return callback; }

  // With mutex() held: waits until committed events are unsent (or
  // stopping), then takes the next batch of them without removing them.
  Batch nextCommittedLocked(uint64_t& firstSeq);

 private:
  friend class EventQueueBase<EventQueue<RELIABLE>>;
  using EventTable = persistence::Table<persistence::IndependentObjectHeader>;
  struct Recoverer;

  void queueLocked(const char* text, uint64_t seq);
  bool flowControlReleased() const;
  void loop(const JAPI& japi, AutoMutex& lock);
  void persist(const char* text, uint64_t seq);
  void openTable(const std::string& bridgeName);

  std::shared_ptr<Callback> callback;
  uint64_t snapshotSeq = 0;
  uint64_t sentSeq = 0;
  uint64_t committedSeq = 0;
  std::shared_ptr<EventTable> table;
  bool deleteTableOnDestroy = false;
};

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
