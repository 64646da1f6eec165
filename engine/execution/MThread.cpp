/*
 * Keeps the bookkeeping of one monitor instance: its counts, dirty mark, stream network, channel
 * subscriptions and the checks made around a run. State changes reach the context through
 * registerDirty, which is held back until the instance is in its context. After a run, a
 * collection is considered first, and the instance is then shut down if neither a listener nor the
 * network can wake it. Subscription changes take the context's lock, while the other state relies
 * on a single thread using the instance.
 */
#include "execution/MThread.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "execution/Context.h"
#include "execution/MonitorRecord.h"
#include "execution/StreamNetwork.h"
#include "execution/StreamRuntime.h"
#include "execution/InterpreterServices.h"
#include "persistence/PersistInterface.h"
#include "platform/Pile.h"
#include "runtime/CategoryLogger.h"
#include "runtime/EngineLogger.h"
#include "runtime/MethodRuntimeError.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

std::atomic<uint32_t> MThread::nMThreads{0};
// Only the presence of a variable counts, so setting one to "0" also turns this on. It is read
// once, during static initialization.
bool MThread::alwaysGC = std::getenv("VELOQ_ALWAYSGC") != nullptr || std::getenv("VQ_ALWAYSGC") != nullptr;

namespace {

constexpr const char* kSubscriptionTag = "MThread::subscription";

}  // namespace

bool MThread::persistentMonitor(const MonitorRecord* monitor) {
  return monitor != nullptr && monitor->isPersistent() && persistence::PersistInterface::singleton != nullptr &&
         persistence::PersistInterface::singleton->isEnabled();
}

// notInContext_ keeps its default of true, so changes do not register the instance as dirty until
// addedToContext. countIn comes last because it needs monitorRecord_ and id_ to be set.
MThread::MThread(MonitorRecord* monitor, Context* context, uint64_t id)
    : monitor_(monitor != nullptr ? monitor->getMonitor() : nullptr), monitorRecord_(monitor), context_(context), id_(id), persistent_(persistentMonitor(monitor)),
      pile_(new Pile(0, 1)), previousPileSize_(kInitialPreviousPileSize) {
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "MThread::MThread(%p): recovered, %p (%s [%lu])", static_cast<void*>(monitor_),
              static_cast<void*>(this), describeMonitor().c_str(), static_cast<unsigned long>(id_));
  }
  countIn();
}

// countIn is not called, so counted_ and live_ stay false and id_ stays 0. heldByContext_ also
// stays false although notInContext_ is cleared.
MThread::MThread(MonitorRecord* monitor, Context* context, bool persistent)
    : monitor_(monitor != nullptr ? monitor->getMonitor() : nullptr), monitorRecord_(monitor), context_(context), persistent_(persistent), notInContext_(false),
      pile_(new Pile(kPileChunkSize, 1)) {}

void MThread::countIn() {
  nMThreads.fetch_add(1, std::memory_order_relaxed);
  if (monitorRecord_ != nullptr) monitorRecord_->instanceCreated();
  counted_ = true;
  live_ = true;
  // An instance's persistent id is its instance id.
  setObjId(id_);
}

std::string MThread::describeMonitor() const {
  return monitorRecord_ != nullptr ? monitorRecord_->getFullName() : std::string("<no monitor>");
}

std::string MThread::describe() const { return describeMonitor() + " [" + std::to_string(id_) + "]"; }

// Callers test isDirty first, so the context gets the instance once per dirty period. Without a
// context only the mark is set.
void MThread::registerDirty() {
  // The context's container writes its dirty instances at the next snapshot.
  if (context_ != nullptr) context_->addDirtyInstance(this);
  setDirty();
}

void MThread::addedToContext() {
  notInContext_ = false;
  heldByContext_ = true;
  // Catches up on changes made before the instance was placed, which containerNowDirty ignored.
  // notInContext_ is already false here, so later changes register by themselves.
  if (persistent_ && context_ != nullptr && !isDirty()) registerDirty();
}

void MThread::containerNowDirty() {
  if (notInContext_ || !persistent_) return;
  if (!isDirty()) registerDirty();
}

StreamNetwork* MThread::createEsqNetwork() {
  if (esqNetwork_ == nullptr) esqNetwork_ = streamRuntime().makeNetwork(*this);
  return esqNetwork_.get();
}

StreamNetwork* MThread::recoverEsqNetwork(std::shared_ptr<StreamNetwork> network) {
  // When a network exists already, the one passed in is not adopted and the existing one is
  // returned.
  if (esqNetwork_ == nullptr) esqNetwork_ = std::move(network);
  return esqNetwork_.get();
}

// Dereferences esqNetwork_ unchecked, so callers test it for null first, as nothingCanWake does.
bool MThread::esqNetworkDead() const { return esqNetwork_->sourceCount() == 0 && esqNetwork_->isIdle(); }

std::size_t MThread::getStreamEventListenerCount() const {
  return esqNetwork_ != nullptr ? esqNetwork_->sourceCount() : 0;
}

bool MThread::nothingCanWake() const { return listeners_.size() == 0 && (esqNetwork_ == nullptr || esqNetworkDead()); }

// --- Channel subscriptions ---

void MThread::addChannelSubscription(const std::string& channel, bool recovering) {
  AutoMutex held(context_ != nullptr ? &context_->getLock() : nullptr);
  InterpreterServices::applicationLogMessage(applicationEventsLogger(), this, nullptr, nullptr,
                                     context_, "subscribing to %s", channel.c_str());
  auto it = channelSubscriptions_.find(channel);
  if (it == channelSubscriptions_.end()) {
    // The context stays while the subscription is made.
    if (context_ != nullptr) context_->incrRefCount(kSubscriptionTag);
    try {
      // The Subscription is built before the map gains an entry, so a throwing constructor leaves
      // the map unchanged and only the context's reference has to be given back.
      channelSubscriptions_.emplace(
          channel, std::make_pair(1UL, std::make_shared<ChannelConfiguration::Subscription>(channel, context_)));
    } catch (...) {
      if (context_ != nullptr) context_->decrRefCount(kSubscriptionTag);
      throw;
    }
    if (context_ != nullptr) context_->decrRefCount(kSubscriptionTag);
  } else {
    // Subscribing twice to one channel leaves a count of 2 and a single shared Subscription.
    ++it->second.first;
  }
  if (persistent_ && !recovering) queueChannelToPersist(channel);
}

void MThread::removeChannelSubscription(const std::string& channel) {
  AutoMutex held(context_ != nullptr ? &context_->getLock() : nullptr);
  auto it = channelSubscriptions_.find(channel);
  // Tested before anything is logged, counted or queued, so a failed call leaves the instance as
  // it was.
  if (it == channelSubscriptions_.end()) {
    throw MethodRuntimeError("Attempting to unsubscribe to channel \"" + channel + "\" which we are not subscribed to",
                             "IllegalStateException");
  }
  InterpreterServices::applicationLogMessage(applicationEventsLogger(), this, nullptr, nullptr,
                                     context_, "unsubscribing from %s", channel.c_str());
  // A count of 2 drops to 1 and keeps the entry; a count of 1 drops to 0 and erases it, releasing
  // the map's hold on the Subscription.
  if (--it->second.first == 0) channelSubscriptions_.erase(it);
  // Queued even when the entry is gone, because the next persist must then remove the channel's
  // row.
  if (persistent_) queueChannelToPersist(channel);
}

void MThread::queueChannelToPersist(const std::string& channel) {
  if (channelsToPersist_ == nullptr) channelsToPersist_ = std::make_unique<std::set<std::string>>();
  channelsToPersist_->insert(channel);
  // Outside a context the name just stays in the set, and addedToContext registers the instance
  // later. Being a set, it holds a channel once however often its count changes.
  if (!notInContext_ && !isDirty()) registerDirty();
}

std::vector<std::string> MThread::getChannelSubscriptionsLocked() const {
  std::vector<std::string> names;
  names.reserve(channelSubscriptions_.size());
  for (const auto& [channel, entry] : channelSubscriptions_) names.push_back(channel);
  return names;
}

unsigned long MThread::channelSubscriptionCount(const std::string& channel) {
  AutoMutex held(context_ != nullptr ? &context_->getLock() : nullptr);
  // Uses find because operator[] would insert an entry with count 0 and no Subscription.
  auto it = channelSubscriptions_.find(channel);
  return it == channelSubscriptions_.end() ? 0 : it->second.first;
}

// --- Around a run (the runs themselves are types/MThreadRuns.cpp) ---

void MThread::validInterpreterState(InterpreterState*) { ++executing_; }

void MThread::invalidInterpreterState(InterpreterState*) {
  // Stops at 0, since the unsigned count would otherwise wrap and isExecuting would stay true.
  if (executing_ != 0) --executing_;
}

bool MThread::yieldDue() {
  if (context_ == nullptr) return false;
  const uint32_t n = context_->advanceRescheduleCheck();
  const uint32_t m = context_->getRescheduleCheckMask();
  // The shifted mask makes this test pass more often than the one below. With a mask of 15, it
  // passes when n is a multiple of 4, while needsReschedule is asked only at multiples of 16.
  if ((n & (m >> 2)) == 0) context_->postIfNeeded(true);
  return (n & m) == 0 && context_->needsReschedule(this);
}

Result<bool> MThread::afterRun(bool forceGC) {
  // Must precede the shutdown check, which may destroy the instance. When the result is false, the
  // caller must not touch the instance again.
  gc(forceGC);
  return cleanShutdownIfNeeded();
}

Result<bool> MThread::cleanShutdownIfNeeded() {
  if (nothingCanWake()) return cleanShutdown(nullptr, false);
  return true;
}

// --- Roots ---

unsigned MThread::addVariable(ZavuvivivuType* type, MarkFunction mark, ZavuvivivuValue value) {
  return static_cast<unsigned>(variables_.add({type, mark, value}));
}

}  // namespace com::veloq::zavuvivivu
