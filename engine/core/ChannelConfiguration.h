// ChannelConfiguration: which contexts receive the events of which channel,
// as far as monitor instances subscribe their contexts.
//
// A Subscription is one context's subscription to one channel; while it
// exists the context is counted among the channel's subscribers (and the
// subscription holds a counted reference to the context), and destroying it
// withdraws both. Monitor instances of one context share
// one Subscription per channel (MThread::addChannelSubscription).
//
//   auto s = std::make_shared<ChannelConfiguration::Subscription>("prices", context);
//   ChannelConfiguration::subscriberCount("prices", context);   // 1
//   s.reset();                                                   // 0
//
// Thread safety: the table of subscriptions is guarded by its own mutex;
// Subscriptions may be made and destroyed on any thread.
#ifndef VQENGINE_CORE_CHANNELCONFIGURATION_H
#define VQENGINE_CORE_CHANNELCONFIGURATION_H

#include <string>

namespace com::veloq::zavuvivivu {

class Context;

class ChannelConfiguration {
 public:
  class Subscription {
   public:
    // Subscribes context (null: none, for tools) to channel.
    Subscription(std::string channel, Context* context);
    // Withdraws this subscription.
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    const std::string& getChannel() const { return channel_; }
    Context* getContext() const { return context_; }

   private:
    std::string channel_;
    Context* context_;
  };

  // Subscriptions of context to channel that exist now.
  static unsigned subscriberCount(const std::string& channel, const Context* context);
};

}  // namespace com::veloq::zavuvivivu

#endif
