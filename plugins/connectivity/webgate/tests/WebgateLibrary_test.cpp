// The built plug-in library as the engine binds it: its exported entries
// and a chain manager made and refused through the engine's ChainManagerC.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "LibrarySymbols.h"
#include "PluginLogScope.h"
#include "WebgateHarness.h"
#include "connectivity/ChainManagers.h"
#include "testsupport/CPluginLibrary.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using com::veloq::zavuvivivu::testsupport::PluginLogScope;
using com::veloq::zavuvivivu::testsupport::StandInEnvironment;

// The engine's connectivity host over a stand-in environment, which keeps
// the managers' status items.
struct EngineHost {
  EngineHost() {
    map_t empty;
    ConnectivityManager::create(&environment, empty);
  }
  ~EngineHost() {
    ConnectivityManager::release();
    ConnectivityManager::logger.reset();
  }
  StandInEnvironment environment;
};

TEST(WebgateLibrary, ExportsTheChainManagerFamilyOnly) {
  std::set<std::string> symbols = com::veloq::zavuvivivu::testsupport::exportedSymbols(VQ_PLUGIN_LIBRARY);
  for (const std::string& symbol : symbols) {
    EXPECT_TRUE(std::regex_match(symbol, std::regex("_?trw_[A-Za-z_]+_HTTPServerManager"))) << symbol;
  }
  EXPECT_EQ(symbols.count("trw_chainmanager_create_HTTPServerManager"), 1u);
  EXPECT_EQ(symbols.count("trw_chainmanager_createTransport_HTTPServerManager"), 1u);
}

data_t definitions() {
  list_t chain;
  chain.push_back(data_t(map_t{{data_t("hostEnd"), data_t(map_t())}}));
  chain.push_back(data_t(
      map_t{{data_t("webgate"), data_t(plugins::testing::yaml("{allowedMethods: GET, automaticResponses: true}"))}}));
  return data_t(map_t{{data_t("web"), data_t(std::move(chain))}});
}

TEST(WebgateLibrary, TheEngineMakesTheManagerAndReportsItsConfigurationErrors) {
  PluginLogScope log;
  EngineHost host;
  auto made = std::make_unique<ChainManagerC>("web", "webgate", "HTTPServerManager", VQ_PLUGIN_LIBRARY,
                                              data_t(plugins::testing::yaml("port: 8080")), definitions());
  EXPECT_EQ(host.environment.statuses().at("user-web.status"), "STARTING");
  made.reset();
  struct Case {
    const char* config;
    const char* logged;
  } cases[] = {
      {"{}", "HTTPServer manager missing required configuration element port"},
      {"{port: 8080, maxConnections: 0}",
       "HTTPServer manager configuration maxConnections must be between 2 and 2147483647, not \"0\""}};
  for (const Case& c : cases) {
    log.clear();
    try {
      ChainManagerC refused("web", "webgate", "HTTPServerManager", VQ_PLUGIN_LIBRARY,
                            data_t(plugins::testing::yaml(c.config)), definitions());
      ADD_FAILURE() << c.config;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Creating manager (manager.web) from HTTPServerManager failed");
    }
    auto lines = log.all();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(c.logged) != std::string::npos;
    })) << c.logged;
  }
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
