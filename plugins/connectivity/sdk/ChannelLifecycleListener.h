// ChannelLifecycleListener: what a chain manager registers with the host
// (ChainManagerHost::addChannelLifecycleListener) to hear of channels under
// a name prefix coming into use in a direction (onChannelCreated) and going
// out of use (onChannelDestroyed). The manager owns the listener and keeps
// it alive for as long as the host may call it.
//
// Thread safety: called on the host's threads, and for the channels already
// in use on the registering thread before the registration returns, so an
// implementation must be safe to call from several threads. What it throws
// is logged and never reaches the host.
#ifndef VQ_CONNECTIVITY_SDK_CHANNELLIFECYCLELISTENER_H
#define VQ_CONNECTIVITY_SDK_CHANNELLIFECYCLELISTENER_H

#include <string>

#include "connectivity/Direction.h"

namespace com::tarnwell::connectivity10_11_1::chainmanagers {

class ChannelLifecycleListener {
 public:
  virtual ~ChannelLifecycleListener() {}
  virtual void onChannelCreated(const std::string& channel, Direction direction) = 0;
  virtual void onChannelDestroyed(const std::string& channel, Direction direction) = 0;
};

}  // namespace com::tarnwell::connectivity10_11_1::chainmanagers

#endif
