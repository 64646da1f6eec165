// ChannelConfiguration: which queues receive the events of which channel:
// contexts whose monitor instances subscribe, and receivers (clients,
// chains) that subscribe on their own behalf.
//
// A Subscription is one queue's subscription to one channel; while it
// exists the queue is among the channel's subscribers (and the
// subscription holds a counted reference to the queue), and destroying it
// withdraws both. Monitor instances of one context share one Subscription
// per channel (MThread::addChannelSubscription). A context receives what is
// sent to the channel (SubscriptionType kSend); a receiver also what is
// emitted to it (kEmit) unless it says otherwise.
//
//   auto s = std::make_shared<ChannelConfiguration::Subscription>("prices", context);
//   ChannelConfiguration::subscriberCount("prices", context);   // 1
//   s.reset();                                                   // 0
//
// Senders find the subscribers through their context's CachedLookup, which
// keeps the answer per channel until the subscriptions change:
//
//   auto* entry = context->getChannelLookup().lookup("prices", "caller", ChannelConfiguration::kSend);
//   for (unsigned i = 0; entry != nullptr && i < entry->count; ++i) entry->queues[i]->...;
//   context->getChannelLookup().release();
//
// Thread safety: the table of subscriptions is guarded by its own
// reader/writer lock; Subscriptions may be made and destroyed on any
// thread. A CachedLookup belongs to the thread running its context.
#ifndef VQENGINE_CORE_CHANNELCONFIGURATION_H
#define VQENGINE_CORE_CHANNELCONFIGURATION_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/IntrusivePtr.h"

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
    // (bits 1 << SubscriptionType).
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

  // One context's memory of the subscribers of the channels it sent to.
  class CachedLookup {
   public:
    // The answer of one lookup: count queues, each held by a counted
    // reference until release() or the next lookup.
    struct Entry {
      const QueueRef* queues = nullptr;
      unsigned count = 0;
    };

    CachedLookup();
    ~CachedLookup();
    CachedLookup(const CachedLookup&) = delete;
    CachedLookup& operator=(const CachedLookup&) = delete;

    // The queues subscribed to channel for type, in subscription order, a
    // queue once however often it subscribed; null when none. caller tags
    // the references.
    const Entry* lookup(const char* channel, const char* caller, SubscriptionType type);
    // Drops the references of the last lookup.
    void release();

   private:
    struct Hash {
      using is_transparent = void;
      size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    struct Cached {
      uint64_t generation = 0;
      std::vector<SchedulableQueue*> queues;
    };
    using Map = std::unordered_map<std::string, Cached, Hash, std::equal_to<>>;

    Map cache_[2];
    std::vector<QueueRef> held_;
    Entry entry_;
  };

  // Subscriptions of context to channel that exist now.
  static unsigned subscriberCount(const std::string& channel, const Context* context);
};

}  // namespace com::veloq::zavuvivivu

#endif
