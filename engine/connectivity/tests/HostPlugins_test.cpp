/*
 * Checks how a host plug-in turns a configuration map into settings, which errors bad entries
 * raise, how reliability is set by direction, and what a chain hands the engine when it connects
 * through the plug-in. The settings tests configure a plug-in, then read its fields or the text of
 * the exception it throws. The connection tests put the plug-in into a chain with a silent
 * transport, call connectToHost and then startAll, and read the states that the callbacks stored.
 * They work on the singleton manager, which the fixture creates before a test and releases after
 * it.
 */
#include "connectivity/HostPlugins.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "connectivity/Chain.h"
#include "connectivity/EventConversion.h"
#include "connectivity/Message.h"
#include "message/EventSeq.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/EngineLogScope.h"
#include "testsupport/NoConnectionCallbacks.h"
#include "testsupport/RecordingEnvironment.h"

namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
namespace msg = com::veloq::message;
using com::veloq::IntrusivePtr;
using com::veloq::logging::LoggingService;
using com::veloq::zavuvivivu::testsupport::EngineLogScope;
using com::veloq::zavuvivivu::testsupport::NoConnectionCallbacks;
using com::veloq::zavuvivivu::testsupport::RecordingEnvironment;
using com::veloq::zavuvivivu::testsupport::SilentTransport;
using Texts = std::vector<std::string>;

// Drops the events it is given, so that HostPluginImpl can be instantiated and connected with no
// event conversion involved.
class QuietHostSide : public cx::HostSideMsglibBridgeBase {
 public:
  QuietHostSide(const IntrusivePtr<cx::MsglibSender>& sender, const std::shared_ptr<cx::HostPluginBase>& plugin,
                const std::string& chainId)
      : HostSideMsglibBridgeBase(new msg::EventSeq(0, 1, true), sender, plugin, chainId) {}
  void consumeEventsLocked(cx::Message*, cx::Message*) override {}
};

// Inherits the base constructors because HostPluginImpl builds the bridge itself. Messages are
// dropped; only the state of the connection is looked at.
class QuietReceiverBridge : public cx::MsgReceiverTransportSideBridgeBase {
 public:
  using MsgReceiverTransportSideBridgeBase::MsgReceiverTransportSideBridgeBase;
  void showMessage(const msg::Message&, bool) override {}
};

using StringPlugin = cx::HostPluginImpl<QuietHostSide, QuietReceiverBridge>;
using MapPlugin = cx::HostPluginImpl<QuietHostSide, QuietReceiverBridge, cx::EventMapHostPlugin>;

// The engine's receiver and sender that the connection calls hand back.
class EngineReceiver : public msg::MessageReceiverInterface {
 public:
  // The bodies can stay empty: the tests compare only this object's address with the pointer that
  // the chain kept.
  void showMessage(const msg::Message&, bool) override {}
  void transferMessage(msg::Message*, bool) override {}
  msg::ComponentIDTuple getComponentIDs() const override { return {}; }
};

class EngineSender : public msg::MessageSenderInterface {
 public:
  void sendAck(unsigned long, bool, unsigned long) override {}
  void sendError(unsigned long, ErrorLevel, const char*) override {}
  void addChannels(const std::vector<std::string>&) override {}
  void removeChannels(const std::vector<std::string>&) override {}
  void removeAllChannels() override {}
  msg::ComponentIDTuple getComponentIDs() const override { return {}; }
};

// Keeps the states of the connections the engine was asked to accept.
class ConnectingCallbacks : public NoConnectionCallbacks {
 public:
  msg::MessageReceiverInterface* senderConnected(IntrusivePtr<msg::MessageSenderRemoteInterface>,
                                                 ConnectedState& state) override {
    // Stored as a copy, since the tests read the state after the connection call has returned.
    senders.push_back(state);
    // The chain keeps this raw pointer, so the callbacks object has to outlive the chain's use of
    // it.
    return &receiver;
  }
  msg::MessageSenderInterface* receiverConnected(IntrusivePtr<msg::MessageReceiverRemoteInterface>,
                                                 ConnectedState& state) override {
    receivers.push_back(state);
    return &sender;
  }
  // Both lists grow with each connect in a test and are not cleared between them, so back() is the
  // connection made last.
  std::vector<ConnectedState> senders;
  std::vector<ConnectedState> receivers;
  EngineReceiver receiver;
  EngineSender sender;
};

// Elements of an initializer_list are const and cannot be moved out, hence the explicit copy() of
// each. Lists nest: listOf({"a", listOf({"b"})}) holds a string followed by a list.
cx::list_t listOf(std::initializer_list<cx::data_t> values) {
  cx::list_t list;
  for (const auto& value : values) list.push_back(value.copy());
  return list;
}

// Lets a case table hold a function instead of a map, with a fresh map made at each call. The
// function must not be empty, as calling an empty std::function throws std::bad_function_call.
cx::map_t configOf(std::function<void(cx::map_t&)> fill) {
  cx::map_t config;
  fill(config);
  return config;
}

template <typename Plugin>
std::shared_ptr<Plugin> configured(const cx::map_t& config) {
  // The name follows from the plug-in type and the chain id is fixed to "c", which is why the
  // expected error texts below end in "chain c". What configure throws passes through to the
  // caller.
  auto plugin =
      std::make_shared<Plugin>(std::is_same_v<Plugin, MapPlugin> ? "veloq.eventMap" : "veloq.eventString", "c");
  plugin->configure(config);
  return plugin;
}

// Turns a std::runtime_error into its text. Other exception types pass through and fail the test,
// and the marker returned at the end keeps success apart from an exception with an empty text.
std::string failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(HostPluginSettings, TheChainIdIsSubscribedUnlessAListReplacesIt) {
  EngineLogScope log{LoggingService::INFO};
  struct Case {
    const char* what;
    std::function<void(cx::map_t&)> fill;
    Texts channels;
  };
  // An absent entry and an empty one differ: without the entry the chain id "c" is subscribed,
  // while an empty list leaves no channels at all.
  const std::vector<Case> cases = {
      {"no entry", [](cx::map_t&) {}, {"c"}},
      {"one string", [](cx::map_t& m) { m[cx::data_t("subscribeChannels")] = cx::data_t("a"); }, {"a"}},
      {"a list",
       [](cx::map_t& m) {
         // The empty string is kept as a channel of its own instead of being skipped; the
         // connection test below shows it logged as the wildcard channel.
         m[cx::data_t("subscribeChannels")] = listOf({"a", ""});
       },
       {"a", ""}},
      {"an empty list", [](cx::map_t& m) { m[cx::data_t("subscribeChannels")] = cx::list_t(); }, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(configured<StringPlugin>(configOf(c.fill))->subscribeChannels, c.channels) << c.what;
  }
}

TEST(HostPluginSettings, StringsAndBooleansAreRead) {
  EngineLogScope log{LoggingService::INFO};
  auto plugin = configured<MapPlugin>(configOf([](cx::map_t& m) {
    m[cx::data_t("defaultChannel")] = cx::data_t("in");
    m[cx::data_t("description")] = cx::data_t("d");
    m[cx::data_t("remoteAddress")] = cx::data_t("there");
    // Booleans are written as strings and read without regard to case: "TRUE", "True" and "false"
    // are all accepted here.
    m[cx::data_t("suppressLoopback")] = cx::data_t("TRUE");
    m[cx::data_t("defaultEventType")] = cx::data_t("Tick");
    m[cx::data_t("allowMissing")] = cx::data_t("True");
    // The default is true, as checked further down, so a false result proves that the entry was
    // read.
    m[cx::data_t("extraFields")] = cx::data_t("false");
  }));
  EXPECT_EQ(plugin->defaultChannel, "in");
  EXPECT_EQ(plugin->description, "d");
  EXPECT_EQ(plugin->remoteAddress, "there");
  EXPECT_TRUE(plugin->suppressLoopback);
  EXPECT_EQ(plugin->defaultEventType, "Tick");
  EXPECT_TRUE(plugin->allowMissing);
  EXPECT_FALSE(plugin->extraFields);

  auto defaults = configured<MapPlugin>(cx::map_t());
  EXPECT_TRUE(defaults->extraFields);
  EXPECT_FALSE(defaults->allowMissing);
  EXPECT_FALSE(defaults->suppressLoopback);
  // The category is "connectivity." followed by the plug-in name, a dot and the chain id.
  EXPECT_EQ(defaults->logger.category(), "connectivity.veloq.eventMap.c");
}

TEST(HostPluginSettings, BadEntriesNameWhatWasFound) {
  EngineLogScope log{LoggingService::INFO};
  const std::string channels =
      "Connectivity plug-ins: Invalid host plug-in channel configuration: "
      "found %s - only expecting a single channel "
      "string or list of strings for chain c";
  // Works on a copy of the pattern and replaces the two characters of "%s", so that
  // channelError("map") reads "found map - only expecting a single channel string or list of
  // strings for chain c".
  auto channelError = [&](const char* kind) {
    std::string text = channels;
    return text.replace(text.find("%s"), 2, kind);
  };
  struct Case {
    // Chooses the plug-in type. The string plug-in refuses defaultEventType as an unrecognized
    // property, so cases about the map plug-in's own entries have to run on that type.
    bool eventMap;
    std::function<void(cx::map_t&)> fill;
    std::string failure;
  };
  // Two rules are easy to miss in these cases. A real boolean is refused where a boolean is
  // expected, because only the strings true and false count. An unknown word is reported in lower
  // case, so "Maybe" comes back as "found maybe".
  const std::vector<Case> cases = {
      {false,
       [](cx::map_t& m) {
         // The list itself is acceptable; the failure comes from its second element, which is
         // reported as "sublist" and not as a list.
         m[cx::data_t("subscribeChannels")] = listOf({"a", listOf({"b"})});
       },
       channelError("sublist")},
      {false, [](cx::map_t& m) { m[cx::data_t("subscribeChannels")] = cx::map_t(); }, channelError("map")},
      {false, [](cx::map_t& m) { m[cx::data_t("subscribeChannels")] = listOf({cx::data_t(int64_t{3})}); },
       channelError("int")},
      {false, [](cx::map_t& m) { m[cx::data_t("subscribeChannels")] = cx::data_t(); }, channelError("null")},
      {false, [](cx::map_t& m) { m[cx::data_t("defaultChannel")] = cx::data_t(int64_t{5}); },
       "Invalid configuration for host plug-in: found int, expecting string "
       "for defaultChannel in chain c"},
      {false, [](cx::map_t& m) { m[cx::data_t("remoteAddress")] = cx::data_t(1.5); },
       "Invalid configuration for host plug-in: found float, expecting string "
       "for remoteAddress in chain c"},
      {false, [](cx::map_t& m) { m[cx::data_t("suppressLoopback")] = cx::data_t("yes"); },
       "Invalid configuration for host plug-in: found yes for configuration "
       "'suppressLoopback' expecting true or "
       "false in chain c"},
      {false, [](cx::map_t& m) { m[cx::data_t("suppressLoopback")] = cx::data_t(true); },
       "Invalid configuration for host plug-in: found bool, expecting boolean "
       "for suppressLoopback in chain c"},
      {false, [](cx::map_t& m) { m[cx::data_t("defaultEventType")] = cx::data_t("Tick"); },
       "Invalid configuration for host plug-in: unrecognized configuration "
       "property 'defaultEventType' in chain c"},
      {false, [](cx::map_t& m) { m[cx::data_t(int64_t{1})] = cx::data_t("x"); },
       "Expected string key, found int for host plug-in for chain c"},
      {true, [](cx::map_t& m) { m[cx::data_t("allowMissing")] = cx::data_t("Maybe"); },
       "Invalid configuration for host plug-in: found maybe for configuration "
       "'allowMissing' expecting true or false "
       "in chain c"},
      {true, [](cx::map_t& m) { m[cx::data_t("extraFields")] = cx::data_t(true); },
       "Invalid configuration for host plug-in: found bool, expecting string "
       "for extraFields in chain c"},
      {true, [](cx::map_t& m) { m[cx::data_t("allowMissing")] = cx::data_t(false); },
       "Invalid configuration for host plug-in: found bool, expecting boolean "
       "for allowMissing in chain c"},
  };
  for (const auto& c : cases) {
    // Built outside failureOf, so that an exception from filling the map cannot pass for one from
    // configure.
    const cx::map_t config = configOf(c.fill);
    // The casts to void give both branches of the conditional the same type, which two different
    // shared_ptr types would not have.
    EXPECT_EQ(
        failureOf([&] { c.eventMap ? (void)configured<MapPlugin>(config) : (void)configured<StringPlugin>(config); }),
        c.failure);
  }
}

TEST(HostPluginReliability, OnlyTheMapPluginTakesItAndByDirection) {
  EngineLogScope log{LoggingService::INFO};
  auto strings = configured<StringPlugin>(cx::map_t());
  // Refusal is an exception, not a silently ignored call, so a caller has to expect one from a
  // string plug-in.
  EXPECT_EQ(failureOf([&] { strings->enableReliability(cx::TOWARDS_HOST); }),
            "This host plug-in does not support reliable messaging");
  // The mask tells the engine which messages to deliver: this 1 and the map plug-in's 256 come
  // back as the receivers' deliveryFlags in the connection tests.
  EXPECT_EQ(strings->getAcceptedMessageTypeBitmask(), 1u);

  auto maps = configured<MapPlugin>(cx::map_t());
  EXPECT_EQ(maps->getAcceptedMessageTypeBitmask(), 256u);
  maps->enableReliability(cx::TOWARDS_TRANSPORT);
  EXPECT_TRUE(maps->reliableTowardsTransport);
  EXPECT_FALSE(maps->reliableTowardsHost);
  // The value 7 is not refused but sets the towards-host flag, which was still false on the line
  // before.
  maps->enableReliability(static_cast<cx::Direction>(7));
  EXPECT_TRUE(maps->reliableTowardsHost);
}

TEST(HostPluginReliability, APluginThreadMaySetItWhileAnEngineThreadReads) {
  EngineLogScope log{LoggingService::INFO};
  auto maps = configured<MapPlugin>(cx::map_t());
  // The loop after this line ends only when it sees the other thread's write, with no lock held. A
  // plain bool in place of the flag would be a data race, and the loop might never end.
  std::thread plugin([&] { maps->enableReliability(cx::TOWARDS_HOST); });
  while (!maps->reliableTowardsHost) std::this_thread::yield();
  plugin.join();
  EXPECT_FALSE(maps->reliableTowardsTransport);
}

// A started chain's connection to the engine through its host plug-in.
class HostPluginConnectionTest : public ::testing::Test {
 protected:
  // The callbacks go into the environment before the manager is created from it. The manager is
  // given the environment's address, so the environment must stay alive until release.
  HostPluginConnectionTest() {
    environment.callbacks = &callbacks;
    cx::map_t empty;
    cx::ConnectivityManager::create(&environment, empty);
  }
  ~HostPluginConnectionTest() override {
    // Released in the destructor's body, while the environment and callbacks members still exist.
    // The logger is static and outlasts the manager, so it is dropped separately.
    cx::ConnectivityManager::release();
    cx::ConnectivityManager::logger.reset();
  }

  // Connects and starts chain "c" with plugin, answering the chain's
  // INFO lines.
  Texts connect(const std::shared_ptr<cx::HostPluginBase>& plugin) {
    // Replaces the chain of an earlier connect. Transport and host plug-in are set before
    // connectToHost, and startAll follows it; the checks afterwards dereference both bridges.
    chain = std::make_shared<cx::Chain>("c");
    chain->transport = std::make_shared<SilentTransport>();
    chain->hostPlugin = plugin;
    chain->connectToHost();
    chain->startAll();
    // The pointers returned by the callbacks must have arrived in the bridges unchanged: the
    // receiver in the host side, the sender in the receiver bridge.
    EXPECT_EQ(chain->hostSideBridge->engineReceiver, &callbacks.receiver);
    EXPECT_EQ(static_cast<cx::MsgReceiverTransportSideBridgeBase&>(*chain->receiverBridge).engineSender.load(),
              &callbacks.sender);
    Texts lines;
    for (const auto& line : log.log.linesAt(LoggingService::INFO)) {
      // A match at position 0 means the line starts with the chain's category. The prefix is 23
      // characters long, so substr(23) leaves the bare message.
      if (line.rfind("<connectivity.chain.c> ", 0) == 0) lines.push_back(line.substr(23));
    }
    return lines;
  }

  // Declared first and therefore destroyed last, so logging is captured during the whole life of
  // the members below. The chain goes first, before the callbacks its bridges point to.
  EngineLogScope log{LoggingService::INFO};
  ConnectingCallbacks callbacks;
  RecordingEnvironment environment;
  // The chain connect made last.
  std::shared_ptr<cx::Chain> chain;
};

TEST_F(HostPluginConnectionTest, BothBridgesConnectQuietlyWithTheirMasksAndChannels) {
  auto plugin = configured<MapPlugin>(configOf([](cx::map_t& m) {
    m[cx::data_t("subscribeChannels")] = listOf({"a", ""});
  }));
  plugin->enableReliability(cx::TOWARDS_HOST);
  plugin->enableReliability(cx::TOWARDS_TRANSPORT);
  EXPECT_EQ(connect(plugin), (Texts{"Connectivity chain created, subscribed to [a,<wildcard "
                                    "channel>] (Bidirectional reliable "
                                    "messaging)"}));
  ASSERT_EQ(callbacks.senders.size(), 1u);
  EXPECT_TRUE(callbacks.senders[0].quiet);
  EXPECT_FALSE(callbacks.senders[0].disconnectWhenSlow);
  // Stays 1 although the plug-in's own mask is 256 and both directions are reliable; the mask
  // applies to the receiver's state only.
  EXPECT_EQ(callbacks.senders[0].deliveryFlags, 1u);
  EXPECT_TRUE(callbacks.senders[0].channels.empty());
  ASSERT_EQ(callbacks.receivers.size(), 1u);
  EXPECT_TRUE(callbacks.receivers[0].quiet);
  EXPECT_EQ(callbacks.receivers[0].deliveryFlags, 256u);
  // The chain's control channel is added behind the configured ones, and the log line above does
  // not mention it.
  EXPECT_EQ(callbacks.receivers[0].channels, (Texts{"a", "", "com.tarnwell.connectivity.chaincontrol.c"}));
}

TEST_F(HostPluginConnectionTest, TheCreatedLineNamesNoChannelsAndOneReliabilitySuffix) {
  struct Case {
    bool towardsHost;
    bool towardsTransport;
    const char* suffix;
  };
  const std::vector<Case> cases = {{false, false, ""},
                                   {true, false, " (Towards-host reliable messaging)"},
                                   {false, true, " (Towards-transport reliable messaging)"}};
  for (const auto& c : cases) {
    // One log serves all the cases. Without clearing it, connect would also return the lines of
    // earlier cases, and the comparison with a single line would fail.
    log.log.clear();
    auto plugin =
        configured<MapPlugin>(configOf([](cx::map_t& m) { m[cx::data_t("subscribeChannels")] = cx::list_t(); }));
    if (c.towardsHost) plugin->enableReliability(cx::TOWARDS_HOST);
    if (c.towardsTransport) plugin->enableReliability(cx::TOWARDS_TRANSPORT);
    EXPECT_EQ(connect(plugin),
              (Texts{std::string("Connectivity chain created, subscribed to no channels") + c.suffix}));
    // An empty subscription still leaves the control channel, so a chain "subscribed to no
    // channels" is nevertheless connected to one.
    EXPECT_EQ(callbacks.receivers.back().channels, (Texts{"com.tarnwell.connectivity.chaincontrol.c"}));
  }
  auto strings = configured<StringPlugin>(cx::map_t());
  // The returned lines are ignored, since the log still holds those of the last case.
  connect(strings);
  EXPECT_EQ(callbacks.receivers.back().deliveryFlags, 1u);
  EXPECT_EQ(callbacks.receivers.back().channels, (Texts{"c", "com.tarnwell.connectivity.chaincontrol.c"}));
}

TEST(HostPluginCreation, OnlyTheTwoNamesExactlyMakeAConfiguredPlugin) {
  EngineLogScope log{LoggingService::INFO};
  struct Case {
    const char* name;
    std::function<void(cx::map_t&)> fill;
    std::string failure;
  };
  auto eventType = [](cx::map_t& m) { m[cx::data_t("defaultEventType")] = cx::data_t("Tick"); };
  // Names are compared with regard to case, so "veloq.EventMap" is refused. The empty name is
  // refused as well and leaves two spaces in the text. The last case shows that configuration
  // errors pass through the factory.
  const std::vector<Case> cases = {
      {"veloq.eventString", {}, "(no failure)"},
      {"veloq.eventMap", eventType, "(no failure)"},
      {"veloq.EventMap", {}, "Unsupported host plug-in type veloq.EventMap in chain c"},
      {"veloq.interstitial", {}, "Unsupported host plug-in type veloq.interstitial in chain c"},
      {"", {}, "Unsupported host plug-in type  in chain c"},
      {"veloq.eventString", eventType,
       "Invalid configuration for host plug-in: unrecognized configuration property 'defaultEventType' in chain c"},
  };
  for (const auto& c : cases) {
    // An empty function marks a case without entries and is replaced by one that does nothing, as
    // configOf calls whatever it gets.
    const cx::map_t config = configOf(c.fill ? c.fill : [](cx::map_t&) {});
    // Declared outside the lambda so that it stays null when the factory throws; the category is
    // then checked only for plug-ins that were made.
    std::shared_ptr<cx::HostPluginBase> plugin;
    EXPECT_EQ(failureOf([&] { plugin = cx::HostPluginBase::createHostPlugin(c.name, "c", config); }), c.failure)
        << c.name;
    if (plugin) {
      EXPECT_EQ(plugin->logger.category(), std::string("connectivity.") + c.name + ".c");
    }
  }
  auto maps = std::dynamic_pointer_cast<cx::EventMapHostPlugin>(
      cx::HostPluginBase::createHostPlugin("veloq.eventMap", "c", configOf(eventType)));
  // Fatal on failure, because the next lines dereference the cast result.
  ASSERT_TRUE(maps);
  EXPECT_EQ(maps->defaultEventType, "Tick");
  EXPECT_EQ(maps->subscribeChannels, Texts{"c"});
}

TEST_F(HostPluginConnectionTest, EachPluginNameConnectsItsOwnPairOfBridges) {
  connect(cx::HostPluginBase::createHostPlugin("veloq.eventString", "c", cx::map_t()));
  EXPECT_NE(dynamic_cast<cx::HostSideMsglibBridge_Strings*>(chain->hostSideBridge.get()), nullptr);
  EXPECT_NE(dynamic_cast<cx::MsgReceiverTransportSideBridge_Strings*>(chain->receiverBridge.get()), nullptr);
  // The batch message's type belongs to the bridge pair: SEND_EVENTS for strings, an
  // application-specific type for maps.
  EXPECT_EQ(chain->hostSideBridge->batchMessage.type, msg::SEND_EVENTS);
  EXPECT_EQ(callbacks.receivers.back().deliveryFlags, 1u);

  connect(cx::HostPluginBase::createHostPlugin("veloq.eventMap", "c", cx::map_t()));
  EXPECT_NE(dynamic_cast<cx::HostSideMsglibBridge_Maps*>(chain->hostSideBridge.get()), nullptr);
  EXPECT_NE(dynamic_cast<cx::MsgReceiverTransportSideBridge_Maps*>(chain->receiverBridge.get()), nullptr);
  EXPECT_EQ(chain->hostSideBridge->batchMessage.type, msg::MESSAGETYPE_APPLICATION_SPECIFIC);
  EXPECT_EQ(callbacks.receivers.back().deliveryFlags, 256u);
  // Covers both connections made above: the plug-in's type does not change the sender's flags.
  for (const auto& state : callbacks.senders) EXPECT_EQ(state.deliveryFlags, 1u);
}

}  // namespace
