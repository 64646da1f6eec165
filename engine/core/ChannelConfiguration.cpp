#include "core/ChannelConfiguration.h"

#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "execution/Context.h"
#include "execution/SchedulableQueue.h"

namespace com::veloq::zavuvivivu {

namespace {

// One queue's subscriptions to one channel.
struct Subscriber {
  SchedulableQueue* queue;
  const Context* context;
  unsigned typeMask;
  unsigned count;
};

// The subscribers of every channel, in the order they first subscribed,
// and a generation that every change raises (what CachedLookup compares).
struct SubscriptionTable {
  std::shared_mutex mutex;
  std::map<std::string, std::vector<Subscriber>, std::less<>> channels;
  std::atomic<uint64_t> generation{1};
};

// The tag of the counted reference a subscription holds on its queue.
constexpr const char* kTag = "ChannelConfiguration::Subscription";

// The channels one context remembers at most.
constexpr size_t kMaxCachedChannels = 4096;

SubscriptionTable& table() {
  static SubscriptionTable instance;
  return instance;
}

unsigned typeBit(ChannelConfiguration::SubscriptionType type) { return 1u << type; }

void subscribe(const std::string& channel, SchedulableQueue* queue, const Context* context, unsigned typeMask) {
  if (queue != nullptr) queue->incrRefCount(kTag);
  SubscriptionTable& t = table();
  std::unique_lock<std::shared_mutex> held(t.mutex);
  std::vector<Subscriber>& subscribers = t.channels[channel];
  for (Subscriber& s : subscribers) {
    if (s.queue == queue && s.context == context && s.typeMask == typeMask) {
      ++s.count;
      return;
    }
  }
  subscribers.push_back(Subscriber{queue, context, typeMask, 1});
  t.generation.fetch_add(1, std::memory_order_release);
}

void unsubscribe(const std::string& channel, SchedulableQueue* queue, const Context* context, unsigned typeMask) {
  {
    SubscriptionTable& t = table();
    std::unique_lock<std::shared_mutex> held(t.mutex);
    auto it = t.channels.find(channel);
    if (it != t.channels.end()) {
      std::vector<Subscriber>& subscribers = it->second;
      for (auto s = subscribers.begin(); s != subscribers.end(); ++s) {
        if (s->queue != queue || s->context != context || s->typeMask != typeMask) continue;
        if (--s->count == 0) {
          subscribers.erase(s);
          t.generation.fetch_add(1, std::memory_order_release);
        }
        break;
      }
      if (subscribers.empty()) t.channels.erase(it);
    }
  }
  if (queue != nullptr) queue->decrRefCount(kTag);
}

}  // namespace

ChannelConfiguration::Subscription::Subscription(std::string channel, Context* context)
    : channel_(std::move(channel)), context_(context), queue_(context), typeMask_(typeBit(kSend)) {
  subscribe(channel_, queue_, context_, typeMask_);
}

ChannelConfiguration::Subscription::Subscription(std::string channel, SchedulableQueue* receiver, unsigned typeMask)
    : channel_(std::move(channel)), context_(nullptr), queue_(receiver), typeMask_(typeMask) {
  subscribe(channel_, queue_, context_, typeMask_);
}

ChannelConfiguration::Subscription::~Subscription() { unsubscribe(channel_, queue_, context_, typeMask_); }

unsigned ChannelConfiguration::subscriberCount(const std::string& channel, const Context* context) {
  SubscriptionTable& t = table();
  std::shared_lock<std::shared_mutex> held(t.mutex);
  auto it = t.channels.find(channel);
  if (it == t.channels.end()) return 0;
  unsigned n = 0;
  for (const Subscriber& s : it->second) {
    if (s.context == context) n += s.count;
  }
  return n;
}

ChannelConfiguration::CachedLookup::CachedLookup() = default;
ChannelConfiguration::CachedLookup::~CachedLookup() = default;

const ChannelConfiguration::CachedLookup::Entry* ChannelConfiguration::CachedLookup::lookup(
    const char* channel, const char* caller, SubscriptionType type) {
  release();
  SubscriptionTable& t = table();
  // The shared lock keeps every listed queue subscribed, and so alive,
  // until this lookup holds its own references.
  std::shared_lock<std::shared_mutex> held(t.mutex);
  const uint64_t generation = t.generation.load(std::memory_order_acquire);
  Map& cache = cache_[type == kEmit ? 1 : 0];
  auto found = cache.find(std::string_view(channel));
  if (found == cache.end()) {
    // Channel names may be made at run time: forget them all rather than
    // grow without bound.
    if (cache.size() >= kMaxCachedChannels) cache.clear();
    found = cache.emplace(channel, Cached()).first;
  }
  Cached& cached = found->second;
  if (cached.generation != generation) {
    cached.queues.clear();
    auto subscribers = t.channels.find(std::string_view(channel));
    if (subscribers != t.channels.end()) {
      for (const Subscriber& s : subscribers->second) {
        if (s.queue == nullptr || (s.typeMask & typeBit(type)) == 0) continue;
        bool listed = false;
        for (SchedulableQueue* q : cached.queues) listed = listed || q == s.queue;
        if (!listed) cached.queues.push_back(s.queue);
      }
    }
    cached.generation = generation;
  }
  if (cached.queues.empty()) return nullptr;
  held_.reserve(cached.queues.size());
  for (SchedulableQueue* q : cached.queues) held_.emplace_back(q, caller);
  entry_.queues = held_.data();
  entry_.count = static_cast<unsigned>(held_.size());
  return &entry_;
}

void ChannelConfiguration::CachedLookup::release() {
  held_.clear();
  entry_ = Entry();
}

}  // namespace com::veloq::zavuvivivu
