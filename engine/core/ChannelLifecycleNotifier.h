// ChannelLifecycleNotifier: tells the connectivity host that a channel
// gained or lost a subscriber inside the engine (HOSTWARDS) or that a
// sender in the engine addresses a channel (TRANSPORTWARDS), so that
// transports can start or stop feeding it. The channel configuration calls
// the installed notifier; without one (no connectivity host) nothing is
// told.
//
// Thread safety: install while no subscription changes; the notifier's
// operations are called from any thread, never under a table lock.
#ifndef VQENGINE_CORE_CHANNELLIFECYCLENOTIFIER_H
#define VQENGINE_CORE_CHANNELLIFECYCLENOTIFIER_H

#include <atomic>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {

class ChannelLifecycleNotifier {
 public:
  enum Direction { HOSTWARDS, TRANSPORTWARDS };

  virtual ~ChannelLifecycleNotifier() = default;
  virtual void channelCreated(const std::string& channel, Direction direction) = 0;
  virtual void channelDestroyed(const std::string& channel, Direction direction) = 0;
  // Forgets what the notifier remembers of the channels it was told, so
  // that its listeners hear every channel in use again.
  virtual void flushCacheImpl() = 0;

  // The notifier the channel configuration tells; null: none.
  static std::atomic<ChannelLifecycleNotifier*> installed;

  static void created(const std::string& channel, Direction direction) {
    if (auto* n = installed.load(std::memory_order_acquire)) n->channelCreated(channel, direction);
  }
  static void destroyed(const std::string& channel, Direction direction) {
    if (auto* n = installed.load(std::memory_order_acquire)) n->channelDestroyed(channel, direction);
  }
  // The management request "flushChannelCache": the arguments are ignored,
  // the installed notifier's cache is emptied (nothing without one), and
  // the answer is the empty text.
  static std::string flushCache(const std::vector<std::string>& arguments);
};

}  // namespace com::veloq::zavuvivivu

#endif
