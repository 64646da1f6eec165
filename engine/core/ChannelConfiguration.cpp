#include "core/ChannelConfiguration.h"

#include <map>
#include <mutex>
#include <utility>

#include "execution/Context.h"

namespace com::veloq::zavuvivivu {

namespace {

struct SubscriptionTable {
  std::mutex mutex;
  std::map<std::pair<std::string, const Context*>, unsigned> counts;
};

// The tag of the counted reference a subscription holds on its context.
constexpr const char* kTag = "ChannelConfiguration::Subscription";

SubscriptionTable& table() {
  static SubscriptionTable instance;
  return instance;
}

}  // namespace

ChannelConfiguration::Subscription::Subscription(std::string channel, Context* context)
    : channel_(std::move(channel)), context_(context) {
  if (context_ != nullptr) context_->incrRefCount(kTag);
  SubscriptionTable& t = table();
  std::lock_guard<std::mutex> held(t.mutex);
  ++t.counts[{channel_, context_}];
}

ChannelConfiguration::Subscription::~Subscription() {
  SubscriptionTable& t = table();
  std::lock_guard<std::mutex> held(t.mutex);
  auto it = t.counts.find({channel_, context_});
  if (it != t.counts.end() && --it->second == 0) t.counts.erase(it);
  if (context_ != nullptr) context_->decrRefCount(kTag);
}

unsigned ChannelConfiguration::subscriberCount(const std::string& channel, const Context* context) {
  SubscriptionTable& t = table();
  std::lock_guard<std::mutex> held(t.mutex);
  auto it = t.counts.find({channel, context});
  return it == t.counts.end() ? 0 : it->second;
}

}  // namespace com::veloq::zavuvivivu
