// ChannelLifecycleNotification: tells chain managers which channels the
// engine uses. The engine core reports that something in the engine
// subscribes to a channel (HOSTWARDS: events on it go towards the host) or
// sends to one (TRANSPORTWARDS); the notifier counts and filters those
// reports and tells every listener whose channel prefix matches. A listener
// that registers late hears the channels that already exist.
//
// HOSTWARDS creations and destructions are counted: listeners hear the first
// creation and the destruction that brings the count back to 0. A
// TRANSPORTWARDS channel is announced once for the notifier's life. Empty
// names and chain control channels ("com.tarnwell.connectivity.chaincontrol."
// followed by the chain id) reach nobody.
//
//   ChannelLifecycleNotifier::init();                  // engine initialisation
//   ChannelLifecycleNotifier::singleton->addListener(listener, "prices.");
//   ChannelLifecycleNotifier::created("prices.x", ChannelLifecycleNotifier::HOSTWARDS);
//   ChannelLifecycleNotifier::singleton->shutdown();   // engine release
//
// Thread safety: every operation may be called from any thread. Listeners
// are called on the reporting thread with no lock held; per channel name one
// delivery runs at a time and other reports of that name wait, as do all
// reports while a new listener hears its replay. A listener that reports the
// channel it is being told about on the same thread is warned about and
// ignored rather than left waiting for itself. A thread that runs an engine
// context declares itself possibly blocking before each wait and each
// listener call. After shutdown nothing happens and nothing waits. init
// replaces the notifier and must not race with reports. Reports may go on
// while the process exits.
#ifndef VQENGINE_CONNECTIVITY_CHANNELLIFECYCLENOTIFICATION_H
#define VQENGINE_CONNECTIVITY_CHANNELLIFECYCLENOTIFICATION_H

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace com::veloq::logging {
class CustomLogger;
}  // namespace com::veloq::logging

// Told of channels coming into and going out of use. Implementations report
// their own failures; an exception that still escapes is logged by the
// notifier.
class ChannelLifecycleListener {
 public:
  enum Direction { HOSTWARDS = 0, TRANSPORTWARDS = 1 };

  virtual ~ChannelLifecycleListener() = default;
  virtual void channelCreated(const std::string& channel, Direction direction) = 0;
  virtual void channelDestroyed(const std::string& channel, Direction direction) = 0;
};

class ChannelLifecycleNotifier {
 public:
  using Direction = ChannelLifecycleListener::Direction;
  static constexpr Direction HOSTWARDS = ChannelLifecycleListener::HOSTWARDS;
  static constexpr Direction TRANSPORTWARDS = ChannelLifecycleListener::TRANSPORTWARDS;

  // The process's notifier; empty before the first init. Never destroyed
  // at exit: a context's worker may still withdraw a subscription (and so
  // report a channel) after the last context woke the thread that ends the
  // process, so the notifier outlives every thread instead of shutdown
  // waiting for workers it does not know of.
  static std::unique_ptr<ChannelLifecycleNotifier>& singleton;

  // Installs a new notifier; the previous one is destroyed afterwards.
  static void init();

  // The engine core's reports, through the singleton (none: nothing).
  static void created(const std::string& channel, Direction direction);
  static void destroyed(const std::string& channel, Direction direction);

  // The management request "flushChannelCache": the arguments are ignored;
  // every listener hears every known channel again, counts unchanged. The
  // answer is the empty text.
  static std::string flushCache(const std::vector<std::string>& arguments);

  ChannelLifecycleNotifier();
  ~ChannelLifecycleNotifier();
  ChannelLifecycleNotifier(const ChannelLifecycleNotifier&) = delete;
  ChannelLifecycleNotifier& operator=(const ChannelLifecycleNotifier&) = delete;

  void channelCreated(const std::string& channel, Direction direction);
  void channelDestroyed(const std::string& channel, Direction direction);
  // The common path; reNotify delivers a creation without counting.
  void handleChannelLifecycle(const std::string& channel, Direction direction, bool creation, bool reNotify);
  // Registers listener for every channel beginning with channelPrefix (""
  // matches all) and replays the matching channels it has not heard under
  // an earlier prefix. A second registration under the same prefix does
  // nothing. The notifier keeps the listener until shutdown.
  void addListener(const std::shared_ptr<ChannelLifecycleListener>& listener, const std::string& channelPrefix);
  void flushCacheImpl();
  // Stops notification for good, once deliveries and replays running now
  // have ended, and lets the listeners go.
  void shutdown();

 private:
  using ListenerSet = std::set<std::shared_ptr<ChannelLifecycleListener>>;

  // Calls one listener, logging what it throws.
  void call(ChannelLifecycleListener& listener, const std::string& channel, Direction direction, bool creation);

  std::unordered_map<std::string, ListenerSet> listenersByPrefix;
  std::map<std::shared_ptr<ChannelLifecycleListener>, std::set<std::string>> prefixesByListener;
  std::unordered_map<std::string, uint64_t> hostwardsChannels;
  std::unordered_map<std::string, bool> transportwardsChannels;
  std::mutex mutex;
  // The thread delivering each channel now: a report of that name from the
  // same thread comes from one of its listeners.
  std::unordered_map<std::string, std::thread::id> channelsInProgress;
  std::condition_variable condition;
  uint64_t pendingListenerAdds = 0;
  bool shutDown = false;
  std::unique_ptr<com::veloq::logging::CustomLogger> logger;
};

#endif
