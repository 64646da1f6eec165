// ChannelLifecycleHooks: the one table through which the channel tables
// (execution/ChannelConfiguration.h) and the engine core reach the
// connectivity host's channel notifier, which lives in a layer above them.
// The connectivity layer fills the table when the engine library loads
// (connectivity/CoreHooksRegistration.cpp), so no lower layer names the
// notifier. Every entry starts as a no-op with the answer of an engine
// without a connectivity host, which is what a caller gets while nothing has
// filled it.
//
//   channelLifecycleHooks.created(name, ChannelLifecycleHooks::HOSTWARDS);
//
// Each entry keeps the contract and the threads of the notifier operation
// behind it (connectivity/ChannelLifecycleNotification.h); the comments give
// the caller's side.
//
// Thread safety: the entries are written before main starts (static
// initialisation of the engine library) and only read afterwards, from any
// thread.
#ifndef VQENGINE_EXECUTION_CHANNELLIFECYCLEHOOKS_H
#define VQENGINE_EXECUTION_CHANNELLIFECYCLEHOOKS_H

#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {

struct ChannelLifecycleHooks {
  // The notifier's directions, in its own numbering: events on a HOSTWARDS
  // channel go towards the host (something subscribes), a TRANSPORTWARDS one
  // is sent to.
  enum Direction { HOSTWARDS = 0, TRANSPORTWARDS = 1 };

  // Installs a new notifier (engine initialisation; must not race with
  // reports).
  void (*init)() = [] {};
  // Stops notification for good (engine release); nothing before init.
  void (*shutdown)() = [] {};
  // The channel tables' reports of a channel coming into and going out of
  // use; nothing before init or after shutdown.
  void (*created)(const std::string& channel, Direction direction) = [](const std::string&, Direction) {};
  void (*destroyed)(const std::string& channel, Direction direction) = [](const std::string&, Direction) {};
  // The management request "flushChannelCache": the answer is the empty text.
  std::string (*flushCache)(const std::vector<std::string>& arguments) = [](const std::vector<std::string>&) {
    return std::string();
  };
};

// The process-wide table.
extern ChannelLifecycleHooks channelLifecycleHooks;

}  // namespace com::veloq::zavuvivivu

#endif  // VQENGINE_EXECUTION_CHANNELLIFECYCLEHOOKS_H
