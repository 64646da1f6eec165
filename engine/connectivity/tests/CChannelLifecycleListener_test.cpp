#include "connectivity/CChannelLifecycleListener.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/CPluginLibrary.h"
#include "testsupport/EngineLogScope.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using com::veloq::logging::LoggingService;
using com::veloq::zavuvivivu::testsupport::ConnectivityHostScope;
using com::veloq::zavuvivivu::testsupport::EngineLogScope;
using Texts = std::vector<std::string>;

// The plug-in's side: what its callbacks heard, and what they answer.
struct PluginListener {
  Texts heard;
  trw_error_t answer = 0;
};

trw_error_t record(const char* kind, const char* owner, trw_plugin_t listener, const char* channel, bool transport) {
  auto* plugin = static_cast<PluginListener*>(listener);
  plugin->heard.push_back(std::string(kind) + " " + owner + " " + channel + (transport ? " transport" : " host"));
  return plugin->answer;
}

trw_error_t created(const char* owner, trw_plugin_t listener, const char* channel, bool transport) {
  return record("created", owner, listener, channel, transport);
}

trw_error_t destroyed(const char* owner, trw_plugin_t listener, const char* channel, bool transport) {
  return record("destroyed", owner, listener, channel, transport);
}

trw_error_t deleted(trw_plugin_t listener) {
  auto* plugin = static_cast<PluginListener*>(listener);
  plugin->heard.push_back("deleted");
  return plugin->answer;
}

struct ListenerScope {
  EngineLogScope log{LoggingService::DEBUG};
  ConnectivityHostScope host;
  PluginListener plugin;
  std::unique_ptr<CChannelLifecycleListener> listener =
      std::make_unique<CChannelLifecycleListener>("mgr", &plugin, deleted, created, destroyed);
  Texts debugFailures() { return log.log.linesStartingWith("Connectivity plug-ins: Exception while"); }
};

TEST(CChannelLifecycleListenerTest, TheCallbacksHearTheChannelWithTrueForTowardsTheTransport) {
  ListenerScope scope;
  scope.listener->channelCreated("a", ChannelLifecycleListener::TRANSPORTWARDS);
  scope.listener->channelCreated("b", ChannelLifecycleListener::HOSTWARDS);
  scope.listener->channelDestroyed("b", ChannelLifecycleListener::HOSTWARDS);
  scope.listener.reset();
  EXPECT_EQ(scope.plugin.heard,
            (Texts{"created mgr a transport", "created mgr b host", "destroyed mgr b host", "deleted"}));
  EXPECT_TRUE(scope.debugFailures().empty());
}

TEST(CChannelLifecycleListenerTest, CallbacksThatReportFailureAreLoggedAtDebugAndNothingIsThrown) {
  ListenerScope scope;
  scope.plugin.answer = 1;
  scope.listener->channelCreated("a", ChannelLifecycleListener::TRANSPORTWARDS);
  scope.listener->channelDestroyed("a", ChannelLifecycleListener::TRANSPORTWARDS);
  scope.listener.reset();
  EXPECT_EQ(scope.debugFailures(),
            (Texts{"Connectivity plug-ins: Exception while calling onChannelCreated method on ChannelLifecycleListener",
                   "Connectivity plug-ins: Exception while calling onChannelDestroyed method on ChannelLifecycleListener",
                   "Connectivity plug-ins: Exception while deleting ChannelLifecycleListener"}));
  EXPECT_EQ(scope.log.log.linesAt(LoggingService::DEBUG).size(), scope.log.log.lines().size());
}

TEST(CChannelLifecycleListenerTest, AListenerRegisteredWithoutCallbacksIsToldNothingAndFailsNothing) {
  PluginListener plugin;
  {
    CChannelLifecycleListener listener(nullptr, &plugin, nullptr, nullptr, nullptr);
    listener.channelCreated("a", ChannelLifecycleListener::HOSTWARDS);
    listener.channelDestroyed("a", ChannelLifecycleListener::HOSTWARDS);
  }
  EXPECT_TRUE(plugin.heard.empty());
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
