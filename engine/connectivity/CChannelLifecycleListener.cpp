#include "connectivity/CChannelLifecycleListener.h"

#include "connectivity/ManagerLog.h"

namespace com::tarnwell::connectivity10_11_1 {

using com::veloq::logging::LoggingService;

CChannelLifecycleListener::CChannelLifecycleListener(const char* ownerName, trw_plugin_t listener,
                                                     trw_listener_deleter_t deleter,
                                                     trw_channel_callback_t onChannelCreated,
                                                     trw_channel_callback_t onChannelDestroyed)
    : ownerName(ownerName != nullptr ? ownerName : ""),
      listener(listener),
      deleter(deleter),
      onChannelCreated(onChannelCreated),
      onChannelDestroyed(onChannelDestroyed) {}

CChannelLifecycleListener::~CChannelLifecycleListener() {
  if (deleter != nullptr && deleter(listener) != 0) {
    internal::logThroughManager(LoggingService::DEBUG,
                                "Connectivity plug-ins: Exception while deleting ChannelLifecycleListener");
  }
}

void CChannelLifecycleListener::channelCreated(const std::string& channel, Direction direction) {
  notify(onChannelCreated, channel, direction,
         "Connectivity plug-ins: Exception while calling onChannelCreated method on ChannelLifecycleListener");
}

void CChannelLifecycleListener::channelDestroyed(const std::string& channel, Direction direction) {
  notify(onChannelDestroyed, channel, direction,
         "Connectivity plug-ins: Exception while calling onChannelDestroyed method on ChannelLifecycleListener");
}

void CChannelLifecycleListener::notify(trw_channel_callback_t callback, const std::string& channel,
                                       Direction direction, const char* failure) {
  if (callback != nullptr && callback(ownerName.c_str(), listener, channel.c_str(), direction == TRANSPORTWARDS) != 0) {
    internal::logThroughManager(LoggingService::DEBUG, failure);
  }
}

}  // namespace com::tarnwell::connectivity10_11_1
