/*
 * Moves batches between a chain and the engine. Towards the host, batches queue until hostReady
 * and are then cut into numbered units for engineReceiver. Towards the transport, the receiver
 * base records the last sequence sent and the last handled, acknowledges to the engine and judges
 * from them whether the chain is slow. Both sides enter their quiescer before these calls to the
 * engine, so a disconnecting chain refuses new ones. Two small classes let plug-in threads delay
 * engine wake-ups and learn when their events are taken.
 */
#include "connectivity/MsgLibBridges.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "connectivity/HostTakenNotices.h"
#include "connectivity/HostWakeupDeferral.h"
#include "connectivity/Metadata.h"
#include "core/DeferredInputWakeups.h"
#include "execution/TakenNotice.h"
#include "logging/LoggingService.h"
#include "platform/Platform.h"

namespace com::tarnwell::connectivity10_11_1 {

using com::veloq::logging::LoggingService;

namespace {

// The engine shows a chain by its id, with the plug-in's description after it.
std::string processName(const Chain& chain, const std::string& description) {
  // Id "c1" with description "prices" gives "c1 (prices)".
  if (description.empty()) return chain.id;
  return chain.id + " (" + description + ")";
}

// The engine's side of a connection as a counted object, when it is one.
template <typename Side>
com::veloq::IntrusivePtr<com::veloq::RefCountedObject> counted(Side* side, const char* label) {
  return com::veloq::IntrusivePtr<com::veloq::RefCountedObject>(dynamic_cast<com::veloq::RefCountedObject*>(side),
                                                                label);
}

std::string addressOrUnknown(const std::string& address) {
  return address.empty() ? "(unknown)" : address;
}

// A chain leaves the engine only by being destroyed, whichever side asks.
void destroyChain(Chain* chain, bool clean, const char* reason) {
  ConnectivityManager::getSingleton(true)->destroyChainImpl(chain, clean, reason, true);
}

// A plug-in thread's span of kept wake-ups: the outermost holds the
// thread's deferral, whose end makes them.
class ThreadWakeupSpans final : public HostWakeupDeferral {
 public:
  // Spans nest: defer, defer, make, make takes depth through 1, 2, 1, 0, and only the last make
  // ends the deferral.
  void defer() override {
    if (depth++ == 0) span.emplace();
  }
  void make() override {
    // A make without a defer is ignored; without this test the unsigned depth would wrap to its
    // largest value.
    if (depth == 0) return;
    if (--depth == 0) span.reset();
  }

 private:
  static thread_local unsigned depth;
  static thread_local std::optional<com::veloq::zavuvivivu::DeferredInputWakeups> span;
};

thread_local unsigned ThreadWakeupSpans::depth = 0;
thread_local std::optional<com::veloq::zavuvivivu::DeferredInputWakeups> ThreadWakeupSpans::span;

// A plug-in thread's span of followed events: the span holds one count of
// its own, each event followed one more, and the last released calls the
// plug-in's notice.
class PluginTakenNotice final : public com::veloq::zavuvivivu::TakenNotice {
 public:
  PluginTakenNotice(trw_taken_notice_t notice, void* context) : notice(notice), context(context) {}
  void hold() noexcept override { holds.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept override {
    // fetch_sub returns the count before it, so 1 marks the last release. With two followed events
    // the count is 3, and the third release calls the notice. The acquire-release order lets the
    // notice see what other threads did before their releases.
    if (holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    notice(context);
    delete this;
  }

 private:
  // Private, so objects must come from new and end through release.
  ~PluginTakenNotice() = default;

  const trw_taken_notice_t notice;
  void* const context;
  std::atomic<uint64_t> holds{1};
};

class ThreadTakenNotices final : public HostTakenNotices {
 public:
  void begin(trw_taken_notice_t notice, void* context) override {
    end();
    com::veloq::zavuvivivu::TakenNotice::setCurrent(new PluginTakenNotice(notice, context));
  }
  void end() override {
    com::veloq::zavuvivivu::TakenNotice* open = com::veloq::zavuvivivu::TakenNotice::current();
    if (open == nullptr) return;
    // Cleared before the release, which may delete the object. With no event followed, the count
    // drops from 1 to 0 and the notice runs inside this call.
    com::veloq::zavuvivivu::TakenNotice::setCurrent(nullptr);
    open->release();
  }
};

}  // namespace

void registerHostWakeupDeferral() {
  static ThreadWakeupSpans spans;
  HostWakeupDeferral::registerDeferral(&spans);
  static ThreadTakenNotices notices;
  HostTakenNotices::registerNotices(&notices);
}

MsglibSender::MsglibSender(Chain& chain, const HostPluginBase& hostPlugin)
    : chain(&chain),
      componentIds(chain.componentIds),
      description(hostPlugin.description),
      remoteAddress(hostPlugin.remoteAddress) {}

// The engine's receiver passes a text it still owns (its own string's
// characters), so freeing it here would free memory twice; the error is
// simply not needed by a chain.
void MsglibSender::sendError(unsigned long, ErrorLevel, const char*) {}

std::string MsglibSender::getRemoteAddress() const {
  return addressOrUnknown(remoteAddress);
}

void MsglibSender::disconnectFromRemote(bool clean, const char* reason, bool) {
  destroyChain(chain, clean, reason);
}

std::string MsglibSender::getRemoteProcessName() const {
  return processName(*chain, description);
}

com::veloq::IntrusivePtr<com::veloq::RefCountedObject> MsglibSender::getReceiverCallbackImpl() const {
  return counted(receiver, "getReceiverCallbackImpl");
}

void HostSideMsglibBridgeBase::sendBatchTowardsHost(Message* begin, Message* end) {
  auto& log = hostPlugin->logger;
  log.callLogger(LoggingService::DEBUG, "sendBatchTowardsHost(%lu)", static_cast<unsigned long>(end - begin));
  // The engine's workers are woken after the bridge's lock is let go: the
  // next hand-over does not wait while this thread wakes one.
  com::veloq::zavuvivivu::DeferredInputWakeups deferredWakeups;
  // Declared after deferredWakeups and so destroyed before it: the lock is released first, then
  // the wake-ups are made.
  std::unique_lock<com::veloq::Mutex> held(bridgeMutex, std::defer_lock);
  // Set only after the held batches went to the engine: a batch that sees
  // it comes after them.
  if (!hostIsReady.load(std::memory_order_acquire)) {
    held.lock();
    // Tested again under the lock, because hostReady may have finished while this thread waited
    // for it.
    if (!hostIsReady.load(std::memory_order_relaxed)) {
      log.callLogger(LoggingService::DEBUG, "Queued events for onApplicationInitialized");
      queuedMessages.insert(queuedMessages.end(), std::make_move_iterator(begin), std::make_move_iterator(end));
      return;
    }
  }
  log.callLogger(LoggingService::DEBUG, "Consuming events directly");
  // Only a thread that saw the flag without locking tries this. A false result must mean that
  // nothing was consumed, as the same batch then goes to consumeEventsLocked.
  if (!held.owns_lock() && consumeEventsConcurrently(begin, end)) return;
  if (!held.owns_lock()) held.lock();
  consumeEventsLocked(begin, end);
}

void HostSideMsglibBridgeBase::hostReady() {
  std::lock_guard<com::veloq::Mutex> held(bridgeMutex);
  consumeEventsLocked(queuedMessages.data(), queuedMessages.data() + queuedMessages.size());
  queuedMessages.clear();
  // Set last and under the lock: set earlier, a new batch could skip the lock and overtake the
  // queued ones.
  hostIsReady.store(true, std::memory_order_release);
}

void HostSideMsglibBridgeBase::disconnecting() {
  // Comes first because consumeInUnits uses engineReceiver inside a quiescer operation; the
  // pointers may go only when no such operation can start.
  quiescer.quiesce();
  engineReceiver = nullptr;
  sender = nullptr;
}

const char* HostSideMsglibBridgeBase::getChannel(const map_t& metadata) const {
  auto found = metadata.find(Metadata::DATA_CHANNEL);
  // The result points into the plug-in or the metadata, so it is valid only while these stay
  // unchanged.
  if (found == metadata.end()) return hostPlugin->defaultChannel.c_str();
  const data_t& channel = found->second;
  if (channel.type() != trw_string && channel.type() != trw_borrowed_string) {
    throw std::runtime_error("trw.channel must be a string");
  }
  return channel.raw().payload.string;
}

void HostSideMsglibBridgeBase::consumeInUnits(com::veloq::message::Message& unit, Message* begin, Message* end,
                                              const std::function<uint64_t(Message*, Message*)>& convertUnit,
                                              const std::function<void()>& emptyBody) {
  for (Message* first = begin; first != end;) {
    // With a unit size of 1000, 2500 messages go as 1000, 1000 and 500; an empty batch shows
    // nothing.
    Message* last = first + std::min<ptrdiff_t>(kUnitSize, end - first);
    // One operation per unit, held until the end of the loop's round, so it covers showMessage. A
    // refusal drops the rest of the batch.
    std::optional<com::veloq::Quiescer::AutoOperation> operation;
    try {
      operation.emplace(quiescer);
    } catch (const com::veloq::Quiescer::AutoOperation::Exception&) {
      emptyBody();
      return;
    }
    const uint64_t events = convertUnit(first, last);
    // The atomic add reserves a range no other thread gets: with the counter at 11 and 3 events
    // the unit spans 11 to 13. With no events, last is one below first and the unit is still
    // shown.
    unit.first = nextEventNumber_.fetch_add(events, std::memory_order_relaxed);
    unit.last = unit.first + events - 1;
    engineReceiver->showMessage(unit, false);
    emptyBody();
    first = last;
  }
}

MsgReceiverTransportSideBridgeBase::MsgReceiverTransportSideBridgeBase(
    Chain& chain, const std::shared_ptr<HostPluginBase>& hostPlugin)
    : chain(&chain),
      componentIds(chain.componentIds),
      transportSide(chain.firstTowardsTransport()),
      suppressLoopback(hostPlugin->suppressLoopback),
      description(hostPlugin->description),
      remoteAddress(hostPlugin->remoteAddress),
      hostPlugin(hostPlugin) {}

void MsgReceiverTransportSideBridgeBase::transferMessage(com::veloq::message::Message* message, bool ackRequested) {
  // Takes ownership, so the message is freed even when showMessage throws.
  std::unique_ptr<com::veloq::message::Message> owned(message);
  showMessage(*owned, ackRequested);
}

std::string MsgReceiverTransportSideBridgeBase::getRemoteAddress() const {
  return addressOrUnknown(remoteAddress);
}

void MsgReceiverTransportSideBridgeBase::disconnectFromRemote(bool clean, const char* reason, bool) {
  destroyChain(chain, clean, reason);
}

std::string MsgReceiverTransportSideBridgeBase::getRemoteProcessName() const {
  return processName(*chain, description);
}

bool MsgReceiverTransportSideBridgeBase::isSlow() {
  const uint64_t handled = handledSequence;
  const uint64_t sent = sentSequence;
  const double took = Platform::sysTimeFloat() - lastReceivedTime;
  // Both conditions are needed: 4 handled of 5 sent is slow only once the threshold has passed
  // since the last arrival, and 5 of 5 never is. Each new batch restarts the time.
  const bool slow = handled < sent && took > SLOW_TIME_THRESHOLD;
  chain->logger.callLogger(LoggingService::TRACE, "handled=%lu, sent=%lu, took %fs, is slow = %s",
                           static_cast<unsigned long>(handled), static_cast<unsigned long>(sent), took,
                           slow ? "true" : "false");
  return slow;
}

com::veloq::IntrusivePtr<com::veloq::RefCountedObject> MsgReceiverTransportSideBridgeBase::getSenderCallbackImpl()
    const {
  return counted(engineSender.load(), "getSenderCallbackImpl");
}

void MsgReceiverTransportSideBridgeBase::messageReceivedFromZavuvivivu(uint64_t sequence) {
  std::lock_guard<com::veloq::Mutex> held(quiescer);
  // Time and sequence change under one lock, so checkIfSlow never sees the one without the other.
  lastReceivedTime = Platform::sysTimeFloat();
  sentSequence = sequence;
}

// When the quiescer refuses the operation, its exception leaves the method before handledSequence
// moves.
void MsgReceiverTransportSideBridgeBase::messageHandledByChain(uint64_t sequence) {
  if (com::veloq::message::MessageSenderInterface* sender = engineSender.load()) {
    // Refused once the chain has begun to disconnect, before the sender goes.
    com::veloq::Quiescer::AutoOperation operation(quiescer);
    sender->sendAck(sequence, false, 0);
  }
  std::lock_guard<com::veloq::Mutex> held(quiescer);
  handledSequence = sequence;
}

void MsgReceiverTransportSideBridgeBase::checkIfSlow() {
  std::lock_guard<com::veloq::Mutex> held(quiescer);
  const bool slow = isSlow();
  // Logs on a change only: slow, slow, fine gives one WARN, nothing, one INFO.
  if (slow == reportedSlow) return;
  if (slow) {
    chain->logger.callLogger(LoggingService::WARN, "Chain is slow: has not handled a batch of events in %fs",
                             SLOW_TIME_THRESHOLD);
  } else {
    chain->logger.callLogger(LoggingService::INFO, "Chain is no longer slow");
  }
  reportedSlow = slow;
}

}  // namespace com::tarnwell::connectivity10_11_1
