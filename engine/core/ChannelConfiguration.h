// ChannelConfiguration: which queues receive the events of which channel:
// contexts whose monitor instances subscribe, and receivers (clients,
// chains) that subscribe on their own behalf.
//
// There are two subscription tables, one for what is sent to a channel
// (SubscriptionType kSend) and one for what is emitted to it (kEmit). Each
// has its own reader/writer lock and a generation that rises whenever the
// set of queues of one of its channels changes (a second subscription of a
// queue already listed leaves it alone).
//
// A Subscription is one queue's subscription to one channel; while it
// exists the queue is among the channel's subscribers (and each table entry
// holds a counted reference to the queue), and destroying it withdraws
// both. Monitor instances of one context share one Subscription per channel
// (MThread::addChannelSubscription). A context receives what is sent to the
// channel; a receiver what its type mask names.
//
//   auto s = std::make_shared<ChannelConfiguration::Subscription>("prices", context);
//   ChannelConfiguration::subscriberCount("prices", context);   // 1
//   s.reset();                                                   // 0
//
// Senders find the subscribers through a CachedLookup: each context has one
// for sends and one for emits, senders outside contexts share a striped
// NonContextCache. A cache entry keeps counted references to the queues it
// lists and the generation it was filled at, so a hit takes no lock and
// touches no reference count; a stale entry is refilled by the next lookup:
//
//   auto& cache = context->getChannelLookup(ChannelConfiguration::kSend);
//   auto* entry = cache.lookup("prices", "caller", ChannelConfiguration::kSend);
//   for (unsigned i = 0; entry != nullptr && i < entry->queueCount; ++i) entry->queues[i]->...;
//
// Because entries hold references, the caches are also emptied actively:
// every change of a table wakes the ContextInvalidators, whose runner (a
// book-keeping job, at most one queued or running) sends a CacheInvalidator
// to every context and empties every NonContextCache when a generation
// moved.
//
// Thread safety: the tables may be changed from any thread; a CachedLookup
// belongs to one thread (the one running its context); a NonContextCache
// may be used from any thread; ContextInvalidators::wakeup may be called
// from any thread and never waits for the invalidation.
#ifndef VQENGINE_CORE_CHANNELCONFIGURATION_H
#define VQENGINE_CORE_CHANNELCONFIGURATION_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/IntrusivePtr.h"
#include "threads/Job.h"

namespace com::veloq::zavuvivivu {

class Context;
class SchedulableQueue;

class ChannelConfiguration {
 public:
  using QueueRef = IntrusivePtr<SchedulableQueue, RefCountedObjectManipulator>;

  // What a sender does to a channel: send (also route to a channel value)
  // or emit.
  enum SubscriptionType : int32_t { kSend = 1, kEmit = 2 };

  class Subscription {
   public:
    // Subscribes context (null: none, for tools) to what is sent to channel.
    Subscription(std::string channel, Context* context);
    // Subscribes a receiver queue to channel for the types in typeMask
    // (bits 1 << SubscriptionType). On failure nothing stays registered and
    // no reference is kept.
    Subscription(std::string channel, SchedulableQueue* receiver, unsigned typeMask);
    // Withdraws this subscription.
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    const std::string& getChannel() const { return channel_; }
    Context* getContext() const { return context_; }

   private:
    std::string channel_;
    Context* context_;
    SchedulableQueue* queue_;
    unsigned typeMask_;
  };

  // A small open-addressed cache of channel lookups, as many entries as the
  // machine has CPUs unless told otherwise. Used by one thread at a time.
  class CachedLookup {
   public:
    struct CacheEntry {
      std::string channel;
      // The SubscriptionType the entry was filled for; 0 in a new entry,
      // which matches no lookup.
      uint32_t type = 0;
      // The generation of the type's table when the entry was filled.
      uint64_t generation = 0;
      // Counted references to the subscribed queues, in subscription order,
      // each queue once.
      std::unique_ptr<QueueRef[]> queues;
      unsigned queueCount = 0;
      bool empty = true;
    };

    // entries 0: one per CPU.
    explicit CachedLookup(unsigned entries = 0);
    // Releases every entry's references.
    ~CachedLookup();
    CachedLookup(const CachedLookup&) = delete;
    CachedLookup& operator=(const CachedLookup&) = delete;

    // The entry listing the queues subscribed to channel for type; null
    // when none is. A valid entry is answered without any lock; otherwise
    // it is refilled under the table's read lock, its references tagged
    // caller. The answer stays valid until the next lookup or invalidate on
    // this cache.
    const CacheEntry* lookup(const char* channel, const char* caller, SubscriptionType type);
    // Empties every entry, releasing its references (last first).
    void invalidate();
    // Entries holding an answer.
    unsigned filledEntries() const;

   private:
    std::unique_ptr<CacheEntry[]> entries_;
    unsigned length_;
  };

  // A cache for senders outside any context: one CachedLookup per CPU, each
  // behind its own mutex ("SharedCached"), the stripe chosen by the calling
  // thread. Registered in the engine-wide set of non-context caches while
  // its handle lives, so that subscription changes empty it too.
  class NonContextCache {
   public:
    using ptr_t = std::shared_ptr<NonContextCache>;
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
      Stripe& stripe = stripeOfThisThread();
      std::lock_guard<std::mutex> held(stripe.mutex);
      const CachedLookup::CacheEntry* entry = stripe.cache.lookup(channel, caller, type);
      if (entry == nullptr) {
        visit(static_cast<const QueueRef*>(nullptr), 0u);
      } else {
        visit(static_cast<const QueueRef*>(entry->queues.get()), entry->queueCount);
      }
    }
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
    Stripe& stripeOfThisThread();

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
    uint64_t seenSendGeneration_ = 0;
    uint64_t seenEmitGeneration_ = 0;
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

  // Subscriptions of context to channel that exist now.
  static unsigned subscriberCount(const std::string& channel, const Context* context);
};

}  // namespace com::veloq::zavuvivivu

#endif
