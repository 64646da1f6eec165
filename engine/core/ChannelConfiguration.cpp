#include "core/ChannelConfiguration.h"

#include <atomic>
#include <functional>
#include <map>
#include <shared_mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "execution/Context.h"
#include "execution/SchedulableQueue.h"
#include "vqcommon/vq_sysinfo.h"

namespace com::veloq::zavuvivivu {

namespace {

// One queue's subscriptions to one channel in one table; each subscription
// counted holds one reference to the queue.
struct Subscriber {
  SchedulableQueue* queue;
  const Context* context;
  unsigned count;
};

// The subscribers of every channel for one SubscriptionType, in the order
// they first subscribed, and the generation that a change of a channel's
// set of queues raises (what cache entries compare).
struct SubscriptionTable {
  std::shared_mutex mutex;
  std::map<std::string, std::vector<Subscriber>, std::less<>> channels;
  std::atomic<uint64_t> generation{1};
};

// The tag of the counted reference a subscription holds on its queue.
constexpr const char* kTag = "ChannelConfiguration::Subscription";

SubscriptionTable& tableFor(ChannelConfiguration::SubscriptionType type) {
  static SubscriptionTable sends;
  static SubscriptionTable emits;
  return type == ChannelConfiguration::kEmit ? emits : sends;
}

constexpr ChannelConfiguration::SubscriptionType kTypes[] = {ChannelConfiguration::kSend,
                                                             ChannelConfiguration::kEmit};

unsigned typeBit(ChannelConfiguration::SubscriptionType type) { return 1u << type; }

// The engine's ContextInvalidators; replaced when a main context is made.
std::atomic<std::shared_ptr<ChannelConfiguration::ContextInvalidators>>& invalidatorsHolder() {
  static std::atomic<std::shared_ptr<ChannelConfiguration::ContextInvalidators>> holder;
  return holder;
}

// Tells the invalidators that a table changed; called under its write lock.
void invalidateCached() {
  if (auto invalidators = invalidatorsHolder().load()) invalidators->wakeup();
}

// The registered non-context caches, by address; the runner keeps those it
// empties alive through their handles.
struct NonContextCaches {
  std::mutex mutex;
  std::map<ChannelConfiguration::NonContextCache*, std::weak_ptr<ChannelConfiguration::NonContextCache>> caches;
};

NonContextCaches& nonContextCaches() {
  static NonContextCaches instance;
  return instance;
}

void subscribe(SubscriptionTable& t, const std::string& channel, SchedulableQueue* queue, const Context* context) {
  std::unique_lock<std::shared_mutex> held(t.mutex);
  std::vector<Subscriber>& subscribers = t.channels[channel];
  bool added = true;
  for (Subscriber& s : subscribers) {
    if (s.queue == queue && s.context == context) {
      ++s.count;
      added = false;
      break;
    }
  }
  if (added) {
    try {
      subscribers.push_back(Subscriber{queue, context, 1});
    } catch (...) {
      if (subscribers.empty()) t.channels.erase(channel);
      throw;
    }
    t.generation.fetch_add(1, std::memory_order_release);
  }
  // Nothing below throws: the reference is taken only once registered.
  if (queue != nullptr) queue->incrRefCount(kTag);
  invalidateCached();
}

void unsubscribe(SubscriptionTable& t, const std::string& channel, SchedulableQueue* queue, const Context* context) {
  bool found = false;
  {
    std::unique_lock<std::shared_mutex> held(t.mutex);
    auto it = t.channels.find(channel);
    if (it != t.channels.end()) {
      std::vector<Subscriber>& subscribers = it->second;
      for (auto s = subscribers.begin(); s != subscribers.end(); ++s) {
        if (s->queue != queue || s->context != context) continue;
        found = true;
        if (--s->count == 0) {
          subscribers.erase(s);
          t.generation.fetch_add(1, std::memory_order_release);
        }
        break;
      }
      if (subscribers.empty()) t.channels.erase(it);
    }
    if (found) invalidateCached();
  }
  // Outside the lock: the last reference may destroy the queue, which may
  // withdraw subscriptions of its own.
  if (found && queue != nullptr) queue->decrRefCount(kTag);
}

// Registers queue in the table of every type in typeMask; on failure the
// tables already done are rolled back.
void subscribeAll(const std::string& channel, SchedulableQueue* queue, const Context* context, unsigned typeMask) {
  unsigned done = 0;
  try {
    for (auto type : kTypes) {
      if ((typeMask & typeBit(type)) == 0) continue;
      subscribe(tableFor(type), channel, queue, context);
      done |= typeBit(type);
    }
  } catch (...) {
    for (auto type : kTypes) {
      if ((done & typeBit(type)) != 0) unsubscribe(tableFor(type), channel, queue, context);
    }
    throw;
  }
}

// Takes the queue references out of entry and marks it empty; the caller
// releases them (outside any table lock).
std::unique_ptr<ChannelConfiguration::QueueRef[]> detach(ChannelConfiguration::CachedLookup::CacheEntry& entry) {
  std::unique_ptr<ChannelConfiguration::QueueRef[]> queues = std::move(entry.queues);
  entry.channel.clear();
  entry.queueCount = 0;
  entry.empty = true;
  return queues;
}

// Drops references last first, as they were taken first to last.
void releaseQueues(std::unique_ptr<ChannelConfiguration::QueueRef[]> queues, unsigned count) {
  if (queues == nullptr) return;
  for (unsigned i = count; i-- > 0;) queues[i].reset();
}

unsigned cpuCount() {
  const int n = vq_numberOfCPUs();
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

}  // namespace

// ---------------------------------------------------------- subscriptions

ChannelConfiguration::Subscription::Subscription(std::string channel, Context* context)
    : channel_(std::move(channel)), context_(context), queue_(context), typeMask_(typeBit(kSend)) {
  subscribeAll(channel_, queue_, context_, typeMask_);
}

ChannelConfiguration::Subscription::Subscription(std::string channel, SchedulableQueue* receiver, unsigned typeMask)
    : channel_(std::move(channel)), context_(nullptr), queue_(receiver), typeMask_(typeMask) {
  subscribeAll(channel_, queue_, context_, typeMask_);
}

ChannelConfiguration::Subscription::~Subscription() {
  for (auto type : kTypes) {
    if ((typeMask_ & typeBit(type)) != 0) unsubscribe(tableFor(type), channel_, queue_, context_);
  }
}

unsigned ChannelConfiguration::subscriberCount(const std::string& channel, const Context* context) {
  SubscriptionTable& t = tableFor(kSend);
  std::shared_lock<std::shared_mutex> held(t.mutex);
  auto it = t.channels.find(channel);
  if (it == t.channels.end()) return 0;
  unsigned n = 0;
  for (const Subscriber& s : it->second) {
    if (s.context == context) n += s.count;
  }
  return n;
}

// ------------------------------------------------------------ CachedLookup

ChannelConfiguration::CachedLookup::CachedLookup(unsigned entries)
    : length_(entries != 0 ? entries : cpuCount()) {
  entries_ = std::make_unique<CacheEntry[]>(length_);
}

ChannelConfiguration::CachedLookup::~CachedLookup() { invalidate(); }

const ChannelConfiguration::CachedLookup::CacheEntry* ChannelConfiguration::CachedLookup::lookup(
    const char* channel, const char* caller, SubscriptionType type) {
  // One pass over the name gives its length and its hash (FNV-1a): a hit
  // costs little more than that.
  uint64_t hash = 14695981039346656037ull;
  const char* end = channel;
  for (; *end != '\0'; ++end) hash = (hash ^ static_cast<unsigned char>(*end)) * 1099511628211ull;
  const std::string_view name(channel, static_cast<size_t>(end - channel));
  SubscriptionTable& t = tableFor(type);
  const uint32_t wanted = static_cast<uint32_t>(type);
  const unsigned start = static_cast<unsigned>((hash + wanted) % length_);
  // The entry to use: the matching one, else the first empty one, else
  // (after a full turn) the one at the start.
  CacheEntry* entry = &entries_[start];
  for (unsigned i = 0; i < length_; ++i) {
    CacheEntry& probe = entries_[(start + i) % length_];
    if (probe.empty) {
      entry = &probe;
      break;
    }
    if (probe.type == wanted && probe.channel == name) {
      if (probe.generation == t.generation.load(std::memory_order_acquire)) {
        return probe.queueCount == 0 ? nullptr : &probe;
      }
      entry = &probe;
      break;
    }
  }
  unsigned oldCount = entry->queueCount;
  std::unique_ptr<QueueRef[]> old = detach(*entry);
  {
    // The read lock keeps every listed queue subscribed, and so alive,
    // until the entry holds its own references.
    std::shared_lock<std::shared_mutex> held(t.mutex);
    std::vector<SchedulableQueue*> found;
    auto subscribers = t.channels.find(name);
    if (subscribers != t.channels.end()) {
      for (const Subscriber& s : subscribers->second) {
        if (s.queue == nullptr) continue;
        bool listed = false;
        for (SchedulableQueue* q : found) listed = listed || q == s.queue;
        if (!listed) found.push_back(s.queue);
      }
    }
    std::unique_ptr<QueueRef[]> queues;
    if (!found.empty()) {
      queues = std::make_unique<QueueRef[]>(found.size());
      for (size_t i = 0; i < found.size(); ++i) queues[i] = QueueRef(found[i], caller);
    }
    entry->channel.assign(name);
    entry->type = wanted;
    entry->generation = t.generation.load(std::memory_order_acquire);
    entry->queues = std::move(queues);
    entry->queueCount = static_cast<unsigned>(found.size());
    entry->empty = false;
  }
  releaseQueues(std::move(old), oldCount);
  return entry->queueCount == 0 ? nullptr : entry;
}

void ChannelConfiguration::CachedLookup::invalidate() {
  for (unsigned i = 0; i < length_; ++i) {
    const unsigned count = entries_[i].queueCount;
    releaseQueues(detach(entries_[i]), count);
  }
}

unsigned ChannelConfiguration::CachedLookup::filledEntries() const {
  unsigned n = 0;
  for (unsigned i = 0; i < length_; ++i) n += entries_[i].empty ? 0 : 1;
  return n;
}

// --------------------------------------------------------- NonContextCache

ChannelConfiguration::NonContextCache::NonContextCache() : stripeCount_(cpuCount()) {
  stripes_ = std::make_unique<Stripe[]>(stripeCount_);
}

ChannelConfiguration::NonContextCache::ptr_t ChannelConfiguration::NonContextCache::create() {
  // The handle's deleter takes the cache out of the set before it goes, so
  // the runner only ever copies live caches.
  ptr_t cache(new NonContextCache(), [](NonContextCache* c) {
    {
      std::lock_guard<std::mutex> held(nonContextCaches().mutex);
      nonContextCaches().caches.erase(c);
    }
    delete c;
  });
  std::lock_guard<std::mutex> held(nonContextCaches().mutex);
  nonContextCaches().caches.emplace(cache.get(), cache);
  return cache;
}

ChannelConfiguration::NonContextCache::~NonContextCache() = default;

ChannelConfiguration::NonContextCache::Stripe& ChannelConfiguration::NonContextCache::stripeOfThisThread() {
  static std::atomic<unsigned> nextThread{0};
  thread_local const unsigned thread = nextThread.fetch_add(1, std::memory_order_relaxed);
  return stripes_[thread % stripeCount_];
}

void ChannelConfiguration::NonContextCache::invalidate() {
  for (unsigned i = 0; i < stripeCount_; ++i) {
    std::lock_guard<std::mutex> held(stripes_[i].mutex);
    stripes_[i].cache.invalidate();
  }
}

unsigned ChannelConfiguration::NonContextCache::filledEntries() {
  unsigned n = 0;
  for (unsigned i = 0; i < stripeCount_; ++i) {
    std::lock_guard<std::mutex> held(stripes_[i].mutex);
    n += stripes_[i].cache.filledEntries();
  }
  return n;
}

// ----------------------------------------------------- ContextInvalidators

void ChannelConfiguration::resetInvalidators() {
  invalidatorsHolder().store(std::make_shared<ContextInvalidators>());
}

std::shared_ptr<ChannelConfiguration::ContextInvalidators> ChannelConfiguration::getInvalidators() {
  return invalidatorsHolder().load();
}

void ChannelConfiguration::ContextInvalidators::wakeup() {
  std::lock_guard<std::mutex> held(mutex_);
  pending_ = true;
  if (running_ || Context::bookKeepingJobs.load() == nullptr) return;
  running_ = true;
  IntrusivePtr<Runner> runner(new Runner(shared_from_this()));
  Context::runBookKeepingJob(runner.get());
}

bool ChannelConfiguration::ContextInvalidators::isRunning() {
  std::lock_guard<std::mutex> held(mutex_);
  return running_;
}

bool ChannelConfiguration::ContextInvalidators::isPending() {
  std::lock_guard<std::mutex> held(mutex_);
  return pending_;
}

uint64_t ChannelConfiguration::ContextInvalidators::invalidations() {
  std::lock_guard<std::mutex> held(mutex_);
  return invalidations_;
}

void ChannelConfiguration::ContextInvalidators::Runner::runJob() {
  ContextInvalidators& o = *owner_;
  std::unique_lock<std::mutex> held(o.mutex_);
  while (o.pending_) {
    o.pending_ = false;
    held.unlock();
    // Only this runner touches the seen generations: at most one runs.
    bool moved = false;
    for (auto type : kTypes) {
      SubscriptionTable& t = tableFor(type);
      uint64_t& seen = type == kSend ? o.seenSendGeneration_ : o.seenEmitGeneration_;
      uint64_t now;
      {
        std::shared_lock<std::shared_mutex> reading(t.mutex);
        now = t.generation.load(std::memory_order_acquire);
      }
      moved = moved || now != seen;
      seen = now;
    }
    if (moved) {
      Context::invalidateAllCaches();
      std::vector<NonContextCache::ptr_t> caches;
      {
        std::lock_guard<std::mutex> listing(nonContextCaches().mutex);
        for (const auto& registered : nonContextCaches().caches) caches.push_back(registered.second.lock());
      }
      for (const NonContextCache::ptr_t& c : caches) {
        if (c != nullptr) c->invalidate();
      }
    }
    held.lock();
    if (moved) ++o.invalidations_;
  }
  o.running_ = false;
}

}  // namespace com::veloq::zavuvivivu
