// EventReceiver: the engine-side queue of one consumer of events (a
// connected client, a plug-in's or connectivity chain's event handler). It
// owns no thread: it is a SchedulableQueue, and when it holds work the
// scheduler runs its job, which takes up to kBatch queued executors at a
// time, builds one message of them and hands it to deliver, saying whether
// the queue already holds the next message's events. A text message's
// slots are kept by the running thread for its next message.
//
// Subscriptions are kept per channel name as the consumer gave it, one
// ChannelConfiguration subscription per request, so repeated requests are
// counted. A name that starts with HIDDEN_CHANNEL subscribes to the copies
// of events entering the engine on the rest of the name (every channel for
// the bare prefix).
//
// Every live receiver is listed in a registry (allQueues) until it is
// disconnected; flushAllQueues waits until every receiver of a kind has
// taken everything queued before the call.
//
// Thread safety: one job runs at a time (the runner mark under the queue's
// lock); a disconnection that arrives during a run is carried out when the
// run ends. The subscriptions lock is taken alone; allQueuesMutex alone.
#ifndef VQENGINE_EXECUTION_EVENTRECEIVER_H
#define VQENGINE_EXECUTION_EVENTRECEIVER_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "execution/ChannelConfiguration.h"
#include "execution/SchedulableQueue.h"
#include "message/ComponentIDTuple.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"

namespace com::veloq::message {
class Message;
}

namespace com::veloq::zavuvivivu {

// One row of a receiver listing.
struct ReceiverInfo {
  std::string name;
  std::string address;
  std::set<std::string> channels;
  uint64_t queueSize = 0;
};

class EventReceiver : public SchedulableQueue {
 public:
  // Executors one message carries at most.
  static constexpr unsigned kBatch = 1024;
  using ReceiverRef = IntrusivePtr<EventReceiver, RefCountedObjectManipulator>;

  // A queue with no context of capacity events, counted in totalSize;
  // tagsInputEvents: events of external origin are delivered on their
  // channel prefixed by HIDDEN_CHANNEL ".".
  EventReceiver(unsigned long capacity, std::atomic<uint64_t>* totalSize, bool tagsInputEvents);
  // Drops every subscription.
  ~EventReceiver() override;

  uint64_t getId() const override { return 0; }
  // A sending context's batch is delivered in as few messages as it takes.
  bool takesWholeBatches() override { return true; }
  virtual bool isPlugin() { return true; }
  // Delivers one message built by the job. May throw: the job logs it and
  // goes on.
  virtual void showMessage(const message::Message& message) = 0;
  // As showMessage; more: the job delivers another message right after
  // this one, so a receiver that writes to a stream may hold these bytes
  // back and write both at once. A run's last message comes with more
  // false, or, when the run stops early, is followed by endDelivery().
  // By default showMessage(message).
  virtual void deliver(const message::Message& message, bool more) { showMessage(message); }
  // Writes out what deliver held back. By default nothing.
  virtual void endDelivery() {}
  virtual const std::string& getAddress() const = 0;
  // The ids of the component the receiver delivers to; (0, 0) for one
  // that delivers inside the process or has been disconnected.
  virtual message::ComponentIDTuple getDestinationIDs() { return {}; }
  // The run ends with the queue lock held: sets the run state.
  virtual void batchCompleteLocked(com::veloq::AutoMutex& held) = 0;
  // The next n sequence numbers are taken.
  virtual void countEventsToSend(uint64_t n) { nextSequence_.fetch_add(n); }

  // The job: see the file comment. Returns no queue.
  QueueRef runOneJob() override;

  // Subscriptions (the caller holds subscriptionsLock() for the Locked ones).
  void addChannelLocked(const std::string& channel, ChannelConfiguration::SubscriptionType type);
  void removeChannelLocked(const std::string& channel);
  void clearChannelsLocked() { subscriptions_.clear(); }
  com::veloq::Mutex& subscriptionsLock() { return subscriptionsLock_; }
  // The channel names subscribed to, as given.
  std::set<std::string> getChannels();

  // Shuts the queue down and takes it out of the registry, or, while a run
  // is active, lets the run do so when it ends.
  virtual void disconnect();
  // A receiver of event values (no kWantsText) was sent an event as text
  // only (an emit), which its messages cannot carry: the event is dropped
  // after this call. By default nothing is said.
  virtual void textOnlyEvent(const std::string& text, const std::string& channel);

  uint64_t nextSequence() const { return nextSequence_.load(); }

  // --- the registry ---
  static void addReceiver(EventReceiver* receiver);
  // external: the receivers that are not plug-ins, else the plug-ins.
  static void getQueues(std::vector<ReceiverRef>& out, bool external);
  static void listReceivers(std::vector<ReceiverInfo>& out, bool external);
  // Puts one reference of executor on every receiver of the kind.
  static void injectToAll(DistributableExecutor* executor, bool external);
  // Returns once every receiver of the kind took what was queued before.
  static void flushAllQueues(bool external);
  // Wakes whoever waits on any receiver's queue (the plug-ins' first), each
  // receiver's queue lock held while its listeners are told.
  static void notifyAllListeners();

 protected:
  std::atomic<uint64_t> nextSequence_{1};

 private:
  void removeFromRegistry();
  // endDelivery(), its failures logged.
  void endDeliverySafely();

  com::veloq::Mutex subscriptionsLock_{"EventReceiver::subscriptionsLock"};
  std::map<std::string, std::vector<std::shared_ptr<ChannelConfiguration::Subscription>>> subscriptions_;
  bool runnerActive_ = false;
  bool disconnectRequested_ = false;
  bool tagsInputEvents_;
  com::veloq::Condition runFinished_;

  // Never destroyed: a receiver dropped while the process exits still
  // leaves the registry.
  static com::veloq::Mutex& allQueuesMutex;
  static std::unordered_set<EventReceiver*>& allQueues;
};

}  // namespace com::veloq::zavuvivivu

#endif
