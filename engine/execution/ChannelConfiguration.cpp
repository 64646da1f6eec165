#include "execution/ChannelConfiguration.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <shared_mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "execution/ChannelLifecycleHooks.h"
#include "execution/Context.h"
#include "execution/SchedulableQueue.h"
#include "runtime/TextHash.h"
#include "threads/Thread.h"
#include "vqcommon/vq_sysinfo.h"
#include "vqtl/Hash.h"

namespace com::veloq::zavuvivivu {

namespace {

using QueueMap = std::map<SchedulableQueue*, uint64_t>;

// One table: the queues of every channel with their subscription counts,
// the wildcard queues, and the generation that an entering or leaving
// (channel, queue) pair or wildcard raises. Each listed queue holds one
// counted reference of the table. An inner map is held by shared pointer
// so that a reader that found it keeps it alive while it walks it.
struct SubscriptionTable {
  std::shared_mutex mutex;
  std::map<std::string, std::shared_ptr<QueueMap>, std::less<>> channels;
  QueueMap wildcards;
  std::atomic<uint64_t> generation{0};
};

// The tag of the counted reference a table holds on a listed queue.
constexpr const char* kTag = "ChannelConfiguration::Subscription";

// The tables are never destroyed: a process may exit with receivers
// connected, and the messaging threads then drop their subscriptions while
// the static destructors run.
SubscriptionTable& configInput() {
  static SubscriptionTable& table = *new SubscriptionTable;
  return table;
}

SubscriptionTable& configSend() {
  static SubscriptionTable& table = *new SubscriptionTable;
  return table;
}

bool searchesInput(ChannelConfiguration::SubscriptionType type) { return type != ChannelConfiguration::SEND; }
bool searchesSend(ChannelConfiguration::SubscriptionType type) { return type != ChannelConfiguration::INPUT; }

// The engine's ContextInvalidators; replaced when a main context is made.
// Never destroyed, like the tables whose changes it announces.
std::atomic<std::shared_ptr<ChannelConfiguration::ContextInvalidators>>& invalidatorsHolder() {
  static auto& holder = *new std::atomic<std::shared_ptr<ChannelConfiguration::ContextInvalidators>>;
  return holder;
}

// Tells the invalidators that a table changed; called under its write lock.
void invalidateCached() {
  if (auto invalidators = invalidatorsHolder().load()) invalidators->wakeup();
}

// The registered non-context caches, by address; the runner keeps those it
// empties alive through their handles.
struct NonContextCaches {
  std::mutex nonContextCachesMutex;
  std::map<ChannelConfiguration::NonContextCache*, std::weak_ptr<ChannelConfiguration::NonContextCache>> caches;
};

// Never destroyed: a cache dropped by a messaging thread at exit still
// leaves the registry.
NonContextCaches& nonContextCaches() {
  static NonContextCaches& instance = *new NonContextCaches;
  return instance;
}

// The deleter of a cache's handle: takes the cache out of the set before it
// goes, so the runner only ever copies live caches.
void deregisterNonContextCache(ChannelConfiguration::NonContextCache* cache) {
  {
    std::lock_guard<std::mutex> held(nonContextCaches().nonContextCachesMutex);
    nonContextCaches().caches.erase(cache);
  }
  delete cache;
}

// Counts queue in (or inserts it with count 1 into) queues; true when it
// entered.
bool countIn(QueueMap& queues, SchedulableQueue* queue) {
  auto [it, inserted] = queues.try_emplace(queue, 0);
  ++it->second;
  return inserted;
}

void add(SubscriptionTable& t, bool wildcard, const std::string& channel, SchedulableQueue* queue) {
  std::unique_lock<std::shared_mutex> held(t.mutex);
  bool entered;
  if (wildcard) {
    entered = countIn(t.wildcards, queue);
  } else {
    std::shared_ptr<QueueMap>& queues = t.channels[channel];
    if (queues == nullptr) {
      try {
        queues = std::make_shared<QueueMap>();
      } catch (...) {
        t.channels.erase(channel);
        throw;
      }
    }
    try {
      entered = countIn(*queues, queue);
    } catch (...) {
      if (queues->empty()) t.channels.erase(channel);
      throw;
    }
  }
  // Nothing below throws: the reference is taken only once listed.
  if (entered) {
    queue->incrRefCount(kTag);
    t.generation.fetch_add(1, std::memory_order_release);
  }
  invalidateCached();
}

void remove(SubscriptionTable& t, bool wildcard, const std::string& channel, SchedulableQueue* queue) {
  bool left = false;
  {
    std::unique_lock<std::shared_mutex> held(t.mutex);
    QueueMap* queues = &t.wildcards;
    auto found = t.channels.end();
    if (!wildcard) {
      found = t.channels.find(channel);
      queues = found == t.channels.end() ? nullptr : found->second.get();
    }
    if (queues != nullptr) {
      auto it = queues->find(queue);
      if (it != queues->end() && --it->second == 0) {
        queues->erase(it);
        left = true;
        t.generation.fetch_add(1, std::memory_order_release);
        if (!wildcard && queues->empty()) t.channels.erase(found);
      }
    }
    invalidateCached();
  }
  // Outside the lock: the last reference may destroy the queue, which may
  // withdraw subscriptions of its own.
  if (left) queue->decrRefCount(kTag);
}

void appendOnce(ChannelConfiguration::QueueSet& out, SchedulableQueue* queue, const char* tag) {
  for (const ChannelConfiguration::QueueRef& q : out) {
    if (q.get() == queue) return;
  }
  out.emplace_back(queue, tag);
}

// Adds the queues of channel and the wildcards of t to out; the caller
// holds t's read lock.
void getQueuesForChannelLocked(SubscriptionTable& t, std::string_view channel, ChannelConfiguration::QueueSet& out,
                               const char* tag) {
  auto it = t.channels.find(channel);
  if (it != t.channels.end()) {
    for (const auto& entry : *it->second) appendOnce(out, entry.first, tag);
  }
  for (const auto& entry : t.wildcards) appendOnce(out, entry.first, tag);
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
    : wildcard_(false), channel_(std::move(channel)), context_(context), queue_(context), type_(INPUT) {
  addSubscription();
}

ChannelConfiguration::Subscription::Subscription(std::string channel, SchedulableQueue* queue, SubscriptionType type,
                                                 bool wildcard)
    : wildcard_(wildcard), channel_(wildcard ? std::string() : std::move(channel)), context_(nullptr), queue_(queue),
      type_(type) {
  addSubscription();
}

ChannelConfiguration::Subscription::~Subscription() { removeSubscription(); }

void ChannelConfiguration::Subscription::addSubscription() {
  if (queue_ == nullptr) return;
  if (searchesInput(type_)) add(configInput(), wildcard_, channel_, queue_);
  if (searchesSend(type_)) {
    try {
      add(configSend(), wildcard_, channel_, queue_);
    } catch (...) {
      if (searchesInput(type_)) remove(configInput(), wildcard_, channel_, queue_);
      throw;
    }
  }
  if (searchesInput(type_)) channelLifecycleHooks.created(channel_, ChannelLifecycleHooks::HOSTWARDS);
}

void ChannelConfiguration::Subscription::removeSubscription() {
  if (queue_ == nullptr) return;
  if (searchesInput(type_)) {
    channelLifecycleHooks.destroyed(channel_, ChannelLifecycleHooks::HOSTWARDS);
    remove(configInput(), wildcard_, channel_, queue_);
  }
  if (searchesSend(type_)) remove(configSend(), wildcard_, channel_, queue_);
}

unsigned ChannelConfiguration::subscriberCount(const std::string& channel, const Context* context) {
  SubscriptionTable& t = configInput();
  std::shared_lock<std::shared_mutex> held(t.mutex);
  auto it = t.channels.find(channel);
  if (it == t.channels.end()) return 0;
  auto q = it->second->find(const_cast<SchedulableQueue*>(static_cast<const SchedulableQueue*>(context)));
  return q == it->second->end() ? 0 : static_cast<unsigned>(q->second);
}

uint64_t ChannelConfiguration::generation(SubscriptionType type) {
  return (type == SEND ? configSend() : configInput()).generation.load(std::memory_order_acquire);
}

void ChannelConfiguration::filterInternalIfMessageBusInSet(QueueSet& set) {
  int flags = 0;
  for (const QueueRef& q : set) flags |= q->desiredExecutor();
  if ((flags & kInProcessQueue) == 0 || (flags & kMessageBus) == 0) return;
  QueueSet kept;
  kept.reserve(set.size());
  for (QueueRef& q : set) {
    if ((q->desiredExecutor() & kInProcessQueue) == 0) kept.push_back(std::move(q));
  }
  set.swap(kept);
}

void ChannelConfiguration::getQueuesForChannel(const char* channel, QueueSet& out, const char* tag,
                                               SubscriptionType type) {
  if (searchesInput(type)) {
    SubscriptionTable& t = configInput();
    std::shared_lock<std::shared_mutex> held(t.mutex);
    getQueuesForChannelLocked(t, channel, out, tag);
  }
  if (searchesSend(type)) {
    channelLifecycleHooks.created(channel, ChannelLifecycleHooks::TRANSPORTWARDS);
    SubscriptionTable& t = configSend();
    std::shared_lock<std::shared_mutex> held(t.mutex);
    getQueuesForChannelLocked(t, channel, out, tag);
  }
  filterInternalIfMessageBusInSet(out);
}

// ------------------------------------------------------------ CachedLookup

ChannelConfiguration::CachedLookup::CachedLookup(unsigned entries)
    : length_(entries != 0 ? entries : cpuCount()) {
  entries_ = std::make_unique<CacheEntry[]>(length_);
}

ChannelConfiguration::CachedLookup::~CachedLookup() { invalidate(); }

uint64_t ChannelConfiguration::CachedLookup::channelHash(const char* channel) {
  return textHash(channel);
}

ChannelConfiguration::CachedLookup::Results ChannelConfiguration::CachedLookup::lookup(const char* channel,
                                                                                      const char* caller,
                                                                                      SubscriptionType type,
                                                                                      uint64_t hash) {
  const uint32_t wanted = static_cast<uint32_t>(type);
  if (hash == 0) hash = channelHash(channel);
  const unsigned home = static_cast<unsigned>((hash + wanted) % length_);
  SubscriptionTable& input = configInput();
  SubscriptionTable& send = configSend();
  // The entry to use: the matching one, else the first empty one, else
  // (after a full turn) the home slot.
  CacheEntry* entry = &entries_[home];
  for (unsigned i = 0; i < length_; ++i) {
    CacheEntry& probe = entries_[(home + i) % length_];
    if (probe.empty) {
      entry = &probe;
      break;
    }
    // Names hold no NUL: the C comparison is the byte-wise one, and a hit
    // needs no length.
    if (probe.type == wanted && std::strcmp(probe.channel.c_str(), channel) == 0) {
      const bool inputValid =
          !searchesInput(type) || probe.inputGeneration == input.generation.load(std::memory_order_acquire);
      const bool sendValid =
          !searchesSend(type) || probe.sendGeneration == send.generation.load(std::memory_order_acquire);
      if (inputValid && sendValid) return probe.queueCount == 0 ? nullptr : &probe;
      entry = &probe;
      break;
    }
  }
  const std::string_view name(channel);
  unsigned oldCount = entry->queueCount;
  std::unique_ptr<QueueRef[]> old = detach(*entry);
  if (searchesSend(type)) channelLifecycleHooks.created(std::string(name), ChannelLifecycleHooks::TRANSPORTWARDS);
  {
    // The read locks keep every listed queue subscribed, and so alive,
    // until the entry holds its own references; input before send.
    std::shared_lock<std::shared_mutex> inputHeld(input.mutex, std::defer_lock);
    std::shared_lock<std::shared_mutex> sendHeld(send.mutex, std::defer_lock);
    QueueSet found;
    if (searchesInput(type)) {
      inputHeld.lock();
      getQueuesForChannelLocked(input, name, found, caller);
      entry->inputGeneration = input.generation.load(std::memory_order_acquire);
    }
    if (searchesSend(type)) {
      sendHeld.lock();
      getQueuesForChannelLocked(send, name, found, caller);
      entry->sendGeneration = send.generation.load(std::memory_order_acquire);
    }
    filterInternalIfMessageBusInSet(found);
    std::unique_ptr<QueueRef[]> queues;
    if (!found.empty()) {
      queues = std::make_unique<QueueRef[]>(found.size());
      for (size_t i = 0; i < found.size(); ++i) queues[i] = std::move(found[i]);
    }
    entry->channel.assign(name);
    entry->type = wanted;
    entry->queues = std::move(queues);
    entry->queueCount = static_cast<unsigned>(found.size());
    entry->empty = false;
    if (sendHeld.owns_lock()) sendHeld.unlock();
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
  ptr_t cache(new NonContextCache(), &deregisterNonContextCache);
  std::lock_guard<std::mutex> held(nonContextCaches().nonContextCachesMutex);
  nonContextCaches().caches.emplace(cache.get(), cache);
  return cache;
}

ChannelConfiguration::NonContextCache::~NonContextCache() = default;

ChannelConfiguration::NonContextCache::Stripe& ChannelConfiguration::NonContextCache::lockStripe() {
  // The seed of the vqtl text hash over the thread id's eight bytes.
  uint64_t id = Thread::getThreadID();
  const unsigned home = static_cast<unsigned>(vqtl::murmurHash64A(&id, sizeof id, 0x243fcaf1) % stripeCount_);
  for (unsigned i = 0; i < stripeCount_; ++i) {
    Stripe& stripe = stripes_[(home + i) % stripeCount_];
    if (stripe.mutex.try_lock()) return stripe;
  }
  stripes_[home].mutex.lock();
  return stripes_[home];
}

void ChannelConfiguration::NonContextCache::lookup(const char* channel, const char* caller, SubscriptionType type,
                                                   Results& out) {
  out.clear();
  lookup(channel, caller, type, [&](const QueueRef* queues, unsigned count) {
    for (unsigned i = 0; i < count; ++i) out.emplace_back(queues[i].get(), caller);
  });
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
    for (SubscriptionType type : {INPUT, SEND}) {
      SubscriptionTable& t = type == INPUT ? configInput() : configSend();
      uint64_t& seen = type == INPUT ? o.seenInputGeneration_ : o.seenSendGeneration_;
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
        std::lock_guard<std::mutex> listing(nonContextCaches().nonContextCachesMutex);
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
