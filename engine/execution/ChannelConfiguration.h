// ChannelConfiguration: which queues receive the events of which channel:
// contexts whose monitor instances subscribe, output receivers (clients)
// and the event handlers of plug-ins and chains.
//
// There are two tables: config_input holds the subscriptions to events that
// enter the engine from outside, config_send those to events that ROZ and
// plug-ins send or emit. A SubscriptionType names the tables a subscriber
// joins or a sender searches: INPUT (config_input), SEND (config_send) or
// INPUT_AND_SEND (both). Each table has its own reader/writer lock and a
// generation that rises only when a (channel, queue) pair or a wildcard
// queue enters or leaves it (a second subscription of a queue already
// listed counts, and leaves the generation alone). A wildcard queue
// receives every channel of its table.
//
// A Subscription is one queue's subscription to one channel (or, for an
// output receiver, to every channel); while it exists the queue is among
// the channel's subscribers (and the table holds a counted reference to
// it), and destroying it withdraws both. Monitor instances of one context
// share one Subscription per channel (MThread::addChannelSubscription).
//
//   auto s = std::make_shared<ChannelConfiguration::Subscription>("prices", context);
//   ChannelConfiguration::subscriberCount("prices", context);   // 1
//   s.reset();                                                   // 0
//
// A set of queues that holds a message bus (desired-executor flag 8) loses
// its in-process queues (flag 4): events that go to a bus do not also go
// to contexts and plug-in handlers of this process.
//
// Senders find the subscribers through a CachedLookup: each context has its
// own, senders outside contexts share a striped NonContextCache. A slot is
// at (hash of the channel + type) mod n, keeps counted references to the
// queues it lists and the generations of both tables it was filled at, and
// is served only while both still match, so a hit takes no lock and touches
// no reference count, and no lookup after a change returns the old answer:
//
//   auto& cache = context->getChannelLookup(ChannelConfiguration::INPUT);
//   auto* entry = cache.lookup("prices", "caller", ChannelConfiguration::INPUT);
//   for (unsigned i = 0; entry != nullptr && i < entry->queueCount; ++i) entry->queues[i]->...;
//
// Because slots hold references, the caches are also emptied actively:
// every change of a table wakes the ContextInvalidators, whose runner (a
// book-keeping job, at most one queued or running) sends a CacheInvalidator
// to every context and empties every NonContextCache when a generation
// moved.
//
// Lock order: config_input's lock before config_send's; no code holds both
// write locks. The channel lifecycle notifier is told outside the locks.
//
// Thread safety: the tables may be changed from any thread; a CachedLookup
// belongs to one thread (the one running its context); a NonContextCache
// may be used from any thread; ContextInvalidators::wakeup may be called
// from any thread and never waits for the invalidation.
#ifndef VQENGINE_EXECUTION_CHANNELCONFIGURATION_H
#define VQENGINE_EXECUTION_CHANNELCONFIGURATION_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/IntrusivePtr.h"
#include "threads/Job.h"

namespace com::veloq::zavuvivivu {

class Context;
class SchedulableQueue;

class ChannelConfiguration {
 public:
  using QueueRef = IntrusivePtr<SchedulableQueue, RefCountedObjectManipulator>;
  // Queues found for a channel, each once, in the order found.
  using QueueSet = std::vector<QueueRef>;

  // The tables a subscriber joins or a sender searches.
  enum SubscriptionType : int32_t { INPUT = 0, INPUT_AND_SEND = 1, SEND = 2 };

  // Desired-executor flags that the channel configuration reads.
  static constexpr int kInProcessQueue = 4;
  static constexpr int kMessageBus = 8;

  class Subscription {
   public:
    // Subscribes context (null: none, for tools) to channel's input; the
    // empty channel is the default channel.
    Subscription(std::string channel, Context* context);
    // Subscribes queue to channel in the tables type names; wildcard (then
    // channel is empty) subscribes it to every channel of those tables. On
    // failure nothing stays registered and no reference is kept.
    Subscription(std::string channel, SchedulableQueue* queue, SubscriptionType type, bool wildcard = false);
    // Withdraws this subscription.
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    const std::string& getChannel() const { return channel_; }
    Context* getContext() const { return context_; }
    SubscriptionType getType() const { return type_; }
    bool isWildcard() const { return wildcard_; }

   private:
    void addSubscription();
    void removeSubscription();

    bool wildcard_;
    std::string channel_;
    Context* context_;
    SchedulableQueue* queue_;
    SubscriptionType type_;
  };

  // The uncached lookup: adds to out (without duplicates) every queue
  // subscribed to channel or as a wildcard in the tables type names, input
  // table first, references tagged tag; then applies the message-bus
  // filter.
  static void getQueuesForChannel(const char* channel, QueueSet& out, const char* tag, SubscriptionType type);
  // Drops the in-process queues of set when it also holds a message bus.
  static void filterInternalIfMessageBusInSet(QueueSet& set);
  // The generation of the table of type (INPUT or SEND).
  static uint64_t generation(SubscriptionType type);

  // A small open-addressed cache of channel lookups, as many entries as the
  // machine has CPUs unless told otherwise. Used by one thread at a time.
  class CachedLookup {
   public:
    struct CacheEntry {
      std::string channel;
      // The SubscriptionType the entry was filled for; 3 in a new entry,
      // which matches no lookup.
      uint32_t type = 3;
      // The generations of config_input and config_send when the entry was
      // filled (only those of the tables its type searches count).
      uint64_t inputGeneration = 0;
      uint64_t sendGeneration = 0;
      // Counted references to the subscribed queues, in subscription order,
      // each queue once.
      std::unique_ptr<QueueRef[]> queues;
      unsigned queueCount = 0;
      bool empty = true;
    };

    // What a lookup answers: the entry, valid until the next lookup or
    // invalidate on this cache; null when no queue is subscribed.
    using Results = const CacheEntry*;

    // entries 0: one per CPU.
    explicit CachedLookup(unsigned entries = 0);
    // Releases every entry's references.
    ~CachedLookup();
    CachedLookup(const CachedLookup&) = delete;
    CachedLookup& operator=(const CachedLookup&) = delete;

    // The entry listing the queues subscribed to channel for type; null
    // when none is. A valid entry is answered without any lock; otherwise
    // it is refilled under the read locks of the tables type names, its
    // references tagged caller. The answer stays valid until the next lookup or invalidate on
    // this cache. hash is channelHash(channel) when the caller keeps it (a
    // string value caches the same hash of its text), 0 to have it
    // computed here.
    Results lookup(const char* channel, const char* caller, SubscriptionType type, uint64_t hash = 0);
    // The hash entries are placed by: the text hash of a ROZ string value
    // (ZavuvivivuString::getHash), never 0.
    static uint64_t channelHash(const char* channel);
    // Empties every entry, releasing its references (last first).
    void invalidate();
    // Entries holding an answer.
    unsigned filledEntries() const;

   private:
    std::unique_ptr<CacheEntry[]> entries_;
    unsigned length_;
  };

  // A cache for senders outside any context: one CachedLookup per CPU, each
  // behind its own mutex ("SharedCached"). A thread starts at the stripe its
  // thread id hashes to and takes the first stripe it can lock without
  // waiting; only when all are busy does it wait for its own. Registered in the engine-wide set of non-context caches while
  // its handle lives, so that subscription changes empty it too.
  class NonContextCache {
   public:
    using ptr_t = std::shared_ptr<NonContextCache>;
    // What the copying lookup fills: the queues, each with a reference of
    // its own, usable once the stripe is released.
    using Results = QueueSet;
    // A new registered cache.
    static ptr_t create();
    ~NonContextCache();
    NonContextCache(const NonContextCache&) = delete;
    NonContextCache& operator=(const NonContextCache&) = delete;

    // Calls visit(queues, count) with the queues subscribed to channel for
    // type (none: count 0) while the stripe's lock is held; visit must not
    // use this cache again.
    template <typename Visit>
    void lookup(const char* channel, const char* caller, SubscriptionType type, Visit&& visit) {
      Stripe& stripe = lockStripe();
      std::lock_guard<std::mutex> held(stripe.mutex, std::adopt_lock);
      CachedLookup::Results entry = stripe.cache.lookup(channel, caller, type);
      if (entry == nullptr) {
        visit(static_cast<const QueueRef*>(nullptr), 0u);
      } else {
        visit(static_cast<const QueueRef*>(entry->queues.get()), entry->queueCount);
      }
    }
    // Copies the queues subscribed to channel for type into out (which is
    // cleared first), each with a reference of its own.
    void lookup(const char* channel, const char* caller, SubscriptionType type, Results& out);
    // Empties every stripe, one after another.
    void invalidate();
    // Entries holding an answer, over all stripes.
    unsigned filledEntries();

   private:
    struct Stripe {
      std::mutex mutex;
      CachedLookup cache;
    };
    NonContextCache();
    // The stripe the calling thread uses now, locked.
    Stripe& lockStripe();

    std::unique_ptr<Stripe[]> stripes_;
    unsigned stripeCount_;
  };

  // Empties the caches after subscription changes: wakeup reports a
  // change; the runner job checks the tables' generations and, when one
  // moved since its last look, invalidates every context's caches and every
  // non-context cache. At most one runner is queued or running; a change
  // reported while it runs makes it go round once more. Runners go to the
  // book-keeping pool; without one, wakeup only remembers the change.
  class ContextInvalidators : public std::enable_shared_from_this<ContextInvalidators> {
   public:
    class Runner : public com::veloq::Job {
     public:
      explicit Runner(std::shared_ptr<ContextInvalidators> owner) : owner_(std::move(owner)) {}
      void runJob() override;
      const char* jobName() override { return "ChannelConfiguration::ContextInvalidators::Runner"; }

     private:
      std::shared_ptr<ContextInvalidators> owner_;
    };

    // Reports a change; any thread, also under a table's write lock.
    void wakeup();
    // A runner is queued or running.
    bool isRunning();
    // A change was reported since the runner last looked.
    bool isPending();
    // Passes in which a generation had moved (each invalidated everything).
    uint64_t invalidations();

   private:
    uint64_t seenInputGeneration_ = 0;
    uint64_t seenSendGeneration_ = 0;
    std::mutex mutex_;  // "ContextInvalidators"
    bool running_ = false;
    bool pending_ = false;
    uint64_t invalidations_ = 0;
  };

  // Replaces the engine's ContextInvalidators by a fresh one (when the main
  // context is made); from then on table changes wake it.
  static void resetInvalidators();
  // The current ContextInvalidators; null before the main context exists.
  static std::shared_ptr<ContextInvalidators> getInvalidators();

  // Subscriptions of context (as a queue) to channel's input that exist now.
  static unsigned subscriberCount(const std::string& channel, const Context* context);
};

}  // namespace com::veloq::zavuvivivu

#endif
