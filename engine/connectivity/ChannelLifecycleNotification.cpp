#include "connectivity/ChannelLifecycleNotification.h"

#include <exception>
#include <optional>

#include "connectivity/EngineLoggingTree.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "execution/Context.h"
#include "logging/CustomLogger.h"

namespace {

using com::veloq::logging::LoggingService;
using com::veloq::zavuvivivu::SchedulableQueue;
using com::veloq::zavuvivivu::ZavuvivivuImplementation;

constexpr const char* kControlChannelPrefix = "com.tarnwell.connectivity.chaincontrol.";

// Replays that run on this thread: a report made from inside a replayed
// listener must not wait for the replay that calls it.
thread_local int replaysOnThisThread = 0;

const char* directionName(ChannelLifecycleListener::Direction direction) {
  return direction == ChannelLifecycleListener::HOSTWARDS ? "HOSTWARDS" : "TRANSPORTWARDS";
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The scope in which a thread that runs an engine context may block, opened
// the first time the report may block: a report that counting absorbs never
// needs it.
class MayBlock {
 public:
  void beforeBlocking() {
    if (!looked_) {
      looked_ = true;
      SchedulableQueue* context = ZavuvivivuImplementation::PerThread::getContext();
      if (context != nullptr) caller_.emplace(context, false);
    }
    if (caller_) caller_->maybeBlocking();
  }

 private:
  bool looked_ = false;
  std::optional<SchedulableQueue::AutoThreadNonpreemptiveCaller> caller_;
};

}  // namespace

// Leaked on purpose (see the header): the static destructors must not take
// the notifier from a worker that still reports.
std::unique_ptr<ChannelLifecycleNotifier>& ChannelLifecycleNotifier::singleton =
    *new std::unique_ptr<ChannelLifecycleNotifier>;

void ChannelLifecycleNotifier::init() {
  std::unique_ptr<ChannelLifecycleNotifier> previous = std::exchange(singleton, std::make_unique<ChannelLifecycleNotifier>());
}

void ChannelLifecycleNotifier::created(const std::string& channel, Direction direction) {
  if (ChannelLifecycleNotifier* notifier = singleton.get()) notifier->channelCreated(channel, direction);
}

void ChannelLifecycleNotifier::destroyed(const std::string& channel, Direction direction) {
  if (ChannelLifecycleNotifier* notifier = singleton.get()) notifier->channelDestroyed(channel, direction);
}

std::string ChannelLifecycleNotifier::flushCache(const std::vector<std::string>&) {
  if (ChannelLifecycleNotifier* notifier = singleton.get()) notifier->flushCacheImpl();
  return "";
}

ChannelLifecycleNotifier::ChannelLifecycleNotifier()
    : logger(std::make_unique<com::veloq::logging::CustomLogger>(
          "CHANNEL_LIFECYCLE", com::tarnwell::connectivity10_11_1::internal::engineLoggingTree(), "")) {}

ChannelLifecycleNotifier::~ChannelLifecycleNotifier() = default;

void ChannelLifecycleNotifier::channelCreated(const std::string& channel, Direction direction) {
  handleChannelLifecycle(channel, direction, true, false);
}

void ChannelLifecycleNotifier::channelDestroyed(const std::string& channel, Direction direction) {
  handleChannelLifecycle(channel, direction, false, false);
}

void ChannelLifecycleNotifier::call(ChannelLifecycleListener& listener, const std::string& channel,
                                    Direction direction, bool creation) {
  try {
    if (creation) {
      listener.channelCreated(channel, direction);
    } else {
      listener.channelDestroyed(channel, direction);
    }
  } catch (const std::exception& e) {
    logger->callLogger(LoggingService::WARN, "Caught exception in ChannelLifecycleListener: %s", e.what());
  } catch (...) {
    logger->callLogger(LoggingService::WARN, "Caught exception in ChannelLifecycleListener: %s", "Unknown exception");
  }
}

void ChannelLifecycleNotifier::handleChannelLifecycle(const std::string& channel, Direction direction, bool creation,
                                                      bool reNotify) {
  if (channel.empty() || startsWith(channel, kControlChannelPrefix)) return;
  std::unique_lock<std::mutex> locked(mutex);
  if (shutDown) return;
  logger->callLogger(LoggingService::TRACE, "handleChannelLifecycle(channel=%s, direction=%s, creation=%s)",
                     channel.c_str(), directionName(direction), creation ? "true" : "false");
  MayBlock scope;
  const std::thread::id self = std::this_thread::get_id();
  for (;;) {
    auto inProgress = channelsInProgress.find(channel);
    if (inProgress != channelsInProgress.end() && inProgress->second == self) {
      logger->callLogger(LoggingService::WARN, "Channel \"%s\" reported again from its own listener; ignored",
                         channel.c_str());
      return;
    }
    const bool replayPending = pendingListenerAdds != 0 && replaysOnThisThread == 0;
    if (inProgress == channelsInProgress.end() && !replayPending) break;
    logger->callLogger(LoggingService::DEBUG, "Caching channel \"%s\" in progress, waiting until it is finished",
                       channel.c_str());
    scope.beforeBlocking();
    condition.wait(locked);
    if (shutDown) return;
  }

  if (!reNotify) {
    if (direction == TRANSPORTWARDS) {
      if (creation && !transportwardsChannels.emplace(channel, true).second) return;
    } else if (creation) {
      if (hostwardsChannels[channel]++ != 0) return;
    } else {
      auto count = hostwardsChannels.find(channel);
      if (count == hostwardsChannels.end()) return;
      if (--count->second != 0) return;
      hostwardsChannels.erase(count);
    }
  }

  channelsInProgress.emplace(channel, self);
  ListenerSet listeners;
  for (const auto& [prefix, registered] : listenersByPrefix) {
    if (startsWith(channel, prefix)) listeners.insert(registered.begin(), registered.end());
  }
  locked.unlock();
  for (const auto& listener : listeners) {
    scope.beforeBlocking();
    call(*listener, channel, direction, creation);
  }
  locked.lock();
  channelsInProgress.erase(channel);
  locked.unlock();
  condition.notify_all();
}

void ChannelLifecycleNotifier::addListener(const std::shared_ptr<ChannelLifecycleListener>& listener,
                                           const std::string& channelPrefix) {
  std::vector<std::pair<std::string, Direction>> replay;
  {
    std::lock_guard<std::mutex> locked(mutex);
    if (shutDown) return;
    ListenerSet& registered = listenersByPrefix[channelPrefix];
    if (!registered.insert(listener).second) return;
    ++pendingListenerAdds;
    std::set<std::string>& earlier = prefixesByListener[listener];
    auto heardBefore = [&earlier](const std::string& channel) {
      for (const std::string& prefix : earlier) {
        if (startsWith(channel, prefix)) return true;
      }
      return false;
    };
    for (const auto& [channel, count] : hostwardsChannels) {
      if (count > 0 && startsWith(channel, channelPrefix) && !heardBefore(channel)) replay.emplace_back(channel, HOSTWARDS);
    }
    for (const auto& entry : transportwardsChannels) {
      const std::string& channel = entry.first;
      if (startsWith(channel, channelPrefix) && !heardBefore(channel)) replay.emplace_back(channel, TRANSPORTWARDS);
    }
    earlier.insert(channelPrefix);
  }
  ++replaysOnThisThread;
  for (const auto& [channel, direction] : replay) call(*listener, channel, direction, true);
  --replaysOnThisThread;
  {
    std::lock_guard<std::mutex> locked(mutex);
    --pendingListenerAdds;
  }
  condition.notify_all();
}

void ChannelLifecycleNotifier::flushCacheImpl() {
  logger->callLogger(LoggingService::INFO, "Re-notifying subscribers of existant channels");
  std::vector<std::string> hostwards;
  std::vector<std::string> transportwards;
  {
    std::unique_lock<std::mutex> locked(mutex);
    if (shutDown) return;
    condition.wait(locked, [this] { return pendingListenerAdds == 0 || replaysOnThisThread != 0; });
    for (const auto& entry : hostwardsChannels) hostwards.push_back(entry.first);
    for (const auto& entry : transportwardsChannels) transportwards.push_back(entry.first);
  }
  for (const std::string& channel : hostwards) {
    logger->callLogger(LoggingService::DEBUG, "Notify HOSTWARDS channel %s", channel.c_str());
    handleChannelLifecycle(channel, HOSTWARDS, true, true);
  }
  for (const std::string& channel : transportwards) {
    logger->callLogger(LoggingService::DEBUG, "Notify TRANSPORTWARDS channel %s", channel.c_str());
    handleChannelLifecycle(channel, TRANSPORTWARDS, true, true);
  }
}

void ChannelLifecycleNotifier::shutdown() {
  std::map<std::shared_ptr<ChannelLifecycleListener>, std::set<std::string>> released;
  std::unordered_map<std::string, ListenerSet> releasedByPrefix;
  {
    std::unique_lock<std::mutex> locked(mutex);
    shutDown = true;
    condition.notify_all();
    condition.wait(locked, [this] { return pendingListenerAdds == 0 && channelsInProgress.empty(); });
    released.swap(prefixesByListener);
    releasedByPrefix.swap(listenersByPrefix);
    hostwardsChannels.clear();
    transportwardsChannels.clear();
  }
}
