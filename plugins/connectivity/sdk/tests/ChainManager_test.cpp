#include "connectivity/sdk/AbstractChainManager.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "PluginLogScope.h"
#include "SdkChainHost.h"
#include "connectivity/sdk/AbstractTransport.h"

namespace com::tarnwell::connectivity10_11_1::chainmanagers {
namespace {

using com::veloq::zavuvivivu::testsupport::PluginLogScope;
using com::veloq::zavuvivivu::testsupport::SdkChainHost;
using com::veloq::zavuvivivu::testsupport::StandInEnvironment;
using Texts = std::vector<std::string>;

class Transport : public AbstractSimpleTransport {
 public:
  Transport(const ManagedTransportConstructorParameters& p, const std::string& tag = "none", int number = 0)
      : AbstractSimpleTransport(p), tag(tag), number(number), defaultChannel(p.defaultChannel),
        subscribed(p.subscribeChannels.size()) {}
  void deliverMessageTowardsTransport(Message&) override {}
  const std::string tag;
  const int number;
  const std::string defaultChannel;
  const size_t subscribed;
};

class Manager : public AbstractChainManager<Transport> {
 public:
  explicit Manager(const ChainManagerConstructorParameters& p) : AbstractChainManager(p) {}
  using AbstractChainManager::chainDefinitions;
  using AbstractChainManager::host;
};

struct Listener : ChannelLifecycleListener {
  void onChannelCreated(const std::string& channel, Direction d) override {
    if (!failure.empty()) throw std::runtime_error(failure);
    events.push_back("created " + channel + " " + std::to_string(d));
  }
  void onChannelDestroyed(const std::string& channel, Direction d) override {
    if (throwInt) throw 3;
    events.push_back("destroyed " + channel + " " + std::to_string(d));
  }
  Texts events;
  std::string failure;
  bool throwInt = false;
};

list_t twoPlugins() {
  list_t list;
  list.push_back(data_t(map_t{{data_t("codec"), data_t(map_t())}}));
  list.push_back(data_t(map_t{{data_t("T"), data_t(map_t{{data_t("port"), data_t(1)}})}}));
  return list;
}

// A manager M over the stand-in host, whose chains' transports the factory
// makes directly, as the library's transport entry point would.
struct ManagerScope {
  explicit ManagerScope(const std::string& managerName = "M", const std::string& transportName = "M") {
    host.makeTransport = [this](void* factory, const std::string& chainId, const map_t& config,
                                const std::string& defaultChannel, const list_t& subscribe, void* chain) -> void* {
      ManagedTransportConstructorParameters p(manager->getTransportName(), chainId, config, &host, defaultChannel,
                                              subscribe, chain);
      return (*static_cast<ChainManagerHost<Transport>::TransportFactory*>(factory))(p);
    };
    host.onDestroy = [](void* transport) { delete static_cast<Transport*>(transport); };
    map_t definitions{{data_t("d"), data_t(twoPlugins())}};
    manager = std::make_unique<Manager>(
        ChainManagerConstructorParameters(map_t(), managerName, transportName, &host, definitions, nullptr));
  }
  template <typename Tuple = std::tuple<>>
  std::shared_ptr<Chain<Transport>> create(const std::string& id, Tuple args = {}) {
    list_t channels;
    channels.emplace_back("ch");
    return manager->host.createChainImpl(id, "dflt", channels, manager->chainDefinitions.at("d"), map_t(), args);
  }

  PluginLogScope log;
  StandInEnvironment environment;
  SdkChainHost host{&environment};
  std::unique_ptr<Manager> manager;
};

TEST(SdkChainManager, LogsUnderItsNameAndItsTransportOrManager) {
  EXPECT_EQ(ManagerScope("M", "M").manager->getLogger().getCategory(), "connectivity.M.manager");
  EXPECT_EQ(ManagerScope("M", "P").manager->getLogger().getCategory(), "connectivity.M.P");
}

TEST(SdkChainManager, CreatesStartsAndDestroysAChain) {
  ManagerScope s;
  auto chain = s.create("instance", std::make_tuple(std::string("extra"), 5));
  EXPECT_EQ(chain->getChainId(), "M-instance");
  Transport* transport = chain->getTransport();
  EXPECT_EQ(transport->tag, "extra");
  EXPECT_EQ(transport->number, 5);
  EXPECT_EQ(transport->getChainId(), "M-instance");
  EXPECT_EQ(transport->getPluginName(), "M");
  EXPECT_EQ(transport->defaultChannel, "dflt");
  EXPECT_EQ(transport->subscribed, 1u);
  chain->startImpl();
  chain->destroy();
  Texts calls = s.host.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].rfind("createChain M-instance manager=M channel=dflt subscribe=[ch] "
                           "definition=[{codec:{}},{T:{port:1}}] substitutions={}",
                           0),
            0u)
      << calls[0];
  EXPECT_EQ(calls[1], "startChain M-instance");
  EXPECT_EQ(calls[2].rfind("destroyChain M-instance clean=true reason=Chain::destroy called", 0), 0u) << calls[2];
  auto plain = s.create("plain");  // no extra arguments
  EXPECT_EQ(plain->getTransport()->tag, "none");
  plain->destroy();
}

TEST(SdkChainManager, ADestroyedChainRefusesEverythingWithoutAskingTheHost) {
  ManagerScope s;
  auto chain = s.create("c");
  chain->destroy();
  s.host.clearCalls();
  struct Case {
    std::function<void()> call;
    std::string expected;
  } cases[] = {
      {[&] { chain->destroy(); }, "destroy() already called on Chain"},
      {[&] { chain->getTransport(); }, "Cannot call getTransport after chain has been destroyed"},
      {[&] { chain->startImpl(); }, "An error occurred while starting chain \"M-c\" for manager \"M\""},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.expected;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.expected);
    }
  }
  EXPECT_TRUE(s.host.calls().empty());
}

TEST(SdkChainManager, HostRefusalsBecomeTheChainErrors) {
  ManagerScope s;
  s.host.failCreate = "Cannot create a chain instance with duplicate id";
  try {
    s.create("instance");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "An error occurred while creating chain M-instance for manager \"M\"");
  }
  s.host.failCreate.clear();
  auto chain = s.create("x");
  s.host.failStart = "no";
  EXPECT_THROW(chain->startImpl(), std::runtime_error);
  s.host.failDestroy = "no";
  try {
    chain->destroy();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "An error occurred while destroying chain \"M-x\" for manager \"M\"");
  }
  EXPECT_THROW(chain->getTransport(), std::runtime_error);  // destroyed all the same
}

TEST(SdkChainManager, ListenersHearOfChannelsByDirection) {
  ManagerScope s;
  Listener listener;
  try {
    s.manager->host.addChannelLifecycleListener(nullptr, "");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Null ChannelLifecycleListener passed to addChannelLifecycleListener for chain manager \"M\"");
  }
  EXPECT_TRUE(s.host.calls().empty());
  s.manager->host.addChannelLifecycleListener(&listener, "mqtt:");
  EXPECT_EQ(s.host.calls(), Texts{"addChannelListener connectivity.M.manager prefix=mqtt:"});
  s.host.announceChannel("mqtt:a", false);
  s.host.announceChannel("mqtt:b", true);
  EXPECT_EQ(ChainManagerHost<Transport>::callOnChannelDestroyed("connectivity.M.manager", &listener, "mqtt:a", true),
            0);
  EXPECT_EQ(listener.events, (Texts{"created mqtt:a 1", "created mqtt:b 2", "destroyed mqtt:a 2"}));
  EXPECT_EQ(ChainManagerHost<Transport>::deleteChannelLifecycleListener(&listener), 0);
  s.host.failListener = true;
  Listener refused;
  try {
    s.manager->host.addChannelLifecycleListener(&refused, "");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "An error occurred while adding channel listener for manager \"M\"");
  }
}

TEST(SdkChainManager, WhatAListenerThrowsIsLoggedAndAnsweredWithOne) {
  ManagerScope s;
  Listener listener;
  listener.failure = "x";
  listener.throwInt = true;
  using Host = ChainManagerHost<Transport>;
  EXPECT_EQ(Host::callOnChannelCreated("connectivity.M.manager", &listener, "c", false), 1);
  EXPECT_EQ(Host::callOnChannelDestroyed("connectivity.M.manager", &listener, "c", false), 1);
  EXPECT_EQ(Host::callOnChannelCreated("connectivity.M.manager", &listener, nullptr, false), 1);
  Texts errors = s.log.at(TRW_LOG_ERROR);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0],
            "<connectivity.M.manager> Exception while calling onChannelCreated method on ChannelLifecycleListener: x");
  EXPECT_EQ(errors[1],
            "<connectivity.M.manager> Exception while calling onChannelDestroyed method on ChannelLifecycleListener: "
            "Unknown exception");
}

TEST(SdkChainManager, DefinitionsAreConvertedAtConstruction) {
  ManagerScope s;
  EXPECT_EQ(s.manager->chainDefinitions.size(), 1u);
  PluginLogScope log;
  StandInEnvironment environment;
  SdkChainHost host(&environment);
  list_t single;
  single.push_back(data_t(map_t{{data_t("T"), data_t(map_t())}}));
  map_t bad{{data_t("d"), data_t(std::move(single))}};
  EXPECT_THROW(Manager(ChainManagerConstructorParameters(map_t(), "M", "T", &host, bad, nullptr)), std::runtime_error);
  Manager none(ChainManagerConstructorParameters(map_t(), "M", "T", &host, map_t(), nullptr));
  EXPECT_TRUE(none.chainDefinitions.empty());
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::chainmanagers
