// The connectivity layer's entries in the tables through which the layers
// below reach it: the channel notifier (execution/ChannelLifecycleHooks.h)
// and the Java conversion (core/ConnectivityJavaHooks.h), filled when the
// engine library loads.
#include <string>
#include <vector>

#include "connectivity/ChannelLifecycleNotification.h"
#include "connectivity/java/JavaConversion.h"
#include "connectivity/java/JavaShims.h"
#include "core/ConnectivityJavaHooks.h"
#include "execution/ChannelLifecycleHooks.h"

namespace com::veloq::zavuvivivu {

namespace {

// The notifier's directions are the hooks' own, in the same numbering.
ChannelLifecycleNotifier::Direction direction(ChannelLifecycleHooks::Direction direction) {
  return direction == ChannelLifecycleHooks::HOSTWARDS ? ChannelLifecycleNotifier::HOSTWARDS
                                                       : ChannelLifecycleNotifier::TRANSPORTWARDS;
}

struct Registration {
  Registration() {
    ChannelLifecycleHooks& channels = channelLifecycleHooks;
    channels.init = &ChannelLifecycleNotifier::init;
    channels.shutdown = [] {
      if (ChannelLifecycleNotifier::singleton != nullptr) ChannelLifecycleNotifier::singleton->shutdown();
    };
    channels.created = [](const std::string& channel, ChannelLifecycleHooks::Direction to) {
      ChannelLifecycleNotifier::created(channel, direction(to));
    };
    channels.destroyed = [](const std::string& channel, ChannelLifecycleHooks::Direction to) {
      ChannelLifecycleNotifier::destroyed(channel, direction(to));
    };
    channels.flushCache = &ChannelLifecycleNotifier::flushCache;

    ConnectivityJavaHooks& java = connectivityJavaHooks;
    java.initJavaConversion = &com::tarnwell::connectivity10_11_1::initJavaConversion;
    java.javaObjectToData = &com::tarnwell::connectivity10_11_1::BaseJavaShim::convertJavaObjectToData;
  }
};

const Registration registration;

}  // namespace

}  // namespace com::veloq::zavuvivivu
