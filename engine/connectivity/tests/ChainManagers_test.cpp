#include "connectivity/ChainManagers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/ConfigLogger.h"
#include "config/YAMLParser.h"
#include "connectivity/get.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/EngineLogScope.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using com::veloq::logging::LoggingService;
using com::veloq::zavuvivivu::testsupport::ConnectivityHostScope;
using com::veloq::zavuvivivu::testsupport::CPluginLibrary;
using com::veloq::zavuvivivu::testsupport::EngineLogScope;

map_t configMap(const std::string& text) {
  com::veloq::ConfigLogger logger(nullptr);
  data_t parsed = com::veloq::YAMLParser::parseString(text, logger);
  return std::move(get<map_t&>(parsed));
}

data_t yamlValue(const std::string& text) {
  com::veloq::ConfigLogger logger(nullptr);
  return com::veloq::YAMLParser::parseString(text, logger);
}

struct ManagerScope {
  ManagerScope() { library.clear(); }
  EngineLogScope log{LoggingService::DEBUG};
  ConnectivityHostScope host;
  CPluginLibrary library{VQ_TEST_PLUGIN_DIR};

  std::shared_ptr<ChainManagerC> make(const char* className, const std::string& managerConfig = "{}") {
    return std::make_shared<ChainManagerC>("m", "t", className, library.path, yamlValue(managerConfig),
                                           data_t(map_t()));
  }
};

TEST(ChainManagerCTest, IsMadeStartedShutDownOnceAndDestroyedOnce) {
  ManagerScope scope;
  auto manager = scope.make("Managed");
  EXPECT_EQ(manager->managerName, "m");
  EXPECT_EQ(manager->transportName, "t");
  manager->start();
  manager->shutdown();
  manager->shutdown();
  manager.reset();
  EXPECT_EQ(scope.library.calls(), "manager-create t.m;manager-start t.m;manager-shutdown t.m;manager-destroy t.m;");
}

TEST(ChainManagerCTest, IsDestroyedWithoutAShutdownToo) {
  ManagerScope scope;
  scope.make("Managed").reset();
  EXPECT_EQ(scope.library.calls(), "manager-create t.m;manager-destroy t.m;");
}

TEST(ChainManagerCTest, FailuresOfItsEntryPoints) {
  ManagerScope scope;
  try {
    scope.make("Managed", "{createNull: 1}");
    ADD_FAILURE() << "a null manager was taken";
  } catch (const CPluginBase::PluginInvocationException& e) {
    EXPECT_STREQ(e.what(), "Creating manager (manager.m) from Managed failed");
  }
  EXPECT_EQ(CPluginBase::dllMap.count("m"), 0u) << "the failed manager gave its library use back";
  auto failing = scope.make("Managed", "{startFails: 1, shutdownFails: 1}");
  try {
    failing->start();
    ADD_FAILURE() << "no throw";
  } catch (const CPluginBase::PluginInvocationException& e) {
    EXPECT_STREQ(e.what(), "Calling start on m failed");
  }
  failing->shutdown();
  const auto warnings = scope.log.log.linesAt(LoggingService::WARN);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Ignoring error from shutting down manager"), std::string::npos) << warnings[0];
}

TEST(ChainManagerCTest, LoggerNamesNameTheTransportThenTheManager) {
  const struct {
    const char* manager;
    const char* transport;
    const char* name;
  } cases[] = {{"m", "t", "t.m"}, {"t", "t", "t.manager"}};
  for (const auto& c : cases) EXPECT_EQ(ConnectivityManager::getManagerLoggerName(c.manager, c.transport), c.name);
}

// createManagers on a manager of its own (the process's one is the host).
std::string createManagersFailure(ManagerScope& scope, const std::string& yaml) {
  map_t config = configMap(yaml);
  ConnectivityManager manager(nullptr, config);
  try {
    manager.createManagers();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::string plugins(const CPluginLibrary& library) {
  const std::string entry =
      "{libraryName: vqtestplugins, directory: \"" + library.directory + "\", class: ";
  return "chainLinkPlugins:\n  t: " + entry + "Managed}\n";
}

TEST(CreateManagersTest, ConfigurationErrorsAreThrownUnlogged) {
  ManagerScope scope;
  // Each failure begins with the text given.
  const struct {
    const char* section;
    const char* failure;
  } cases[] = {
      {"dynamicChainManagers: {'': {transport: t}}\n", "Invalid manager name: ''"},
      {"dynamicChainManagers: {m: {managerConfig: {}}}\n",
       "Connectivity plug-ins: transport not specified for manager m"},
      {"dynamicChainManagers: {m: {transport: t, class: X}}\n",
       "Unknown configuration element class in dynamicChainManagers/m"},
      {"dynamicChainManagers: [1]\n",
       "Connectivity plug-ins: Invalid type list for dynamicChainManagers configuration, expecting a map."},
  };
  for (const auto& c : cases) {
    scope.log.log.clear();
    const std::string failure = createManagersFailure(scope, plugins(scope.library) + c.section);
    EXPECT_EQ(failure.substr(0, std::string(c.failure).size()), c.failure) << failure;
    EXPECT_TRUE(scope.log.log.linesAt(LoggingService::ERROR).empty()) << c.section;
  }
}

TEST(CreateManagersTest, ANullManagerIsLoggedAtDebugAndEndsTheStartup) {
  ManagerScope scope;
  EXPECT_EQ(createManagersFailure(scope, plugins(scope.library) + "dynamicChainManagers: {m: {transport: t, managerConfig: {createNull: 1}}}\n"),
            "Connectivity plug-ins startup failure");
  EXPECT_EQ(scope.log.log.linesStartingWith("Connectivity plug-ins: Exception while creating chain manager t.m: "),
            std::vector<std::string>{"Connectivity plug-ins: Exception while creating chain manager t.m: Creating "
                                     "manager (manager.m) from Managed failed"});
  EXPECT_TRUE(scope.log.log.linesAt(LoggingService::ERROR).empty());
}

TEST(CreateManagersTest, ManagersOwnTheirTransportAndItsDefinitions) {
  ManagerScope scope;
  map_t config = configMap(plugins(scope.library) +
                           "dynamicChains: {d1: [veloq.eventString, t]}\n"
                           "dynamicChainManagers:\n"
                           "  t: {transport: t, managerConfig: {password: hunter2}}\n"
                           "  other: {transport: n2}\n");
  get<map_t&>(config[data_t("chainLinkPlugins")])[data_t("n2")] =
      yamlValue("{libraryName: vqtestplugins, directory: \"" + scope.library.directory + "\", class: Managed}");
  ConnectivityManager manager(nullptr, config);
  manager.createManagers();
  ASSERT_EQ(manager.chainManagers.size(), 2u);
  EXPECT_EQ(manager.managedTransportNames, (std::set<std::string>{"n2", "t"}));
  EXPECT_EQ(manager.managedChainNames, std::set<std::string>{"d1"});
  EXPECT_TRUE(get<const map_t&>(manager.dynamicChainsByTransport[data_t("n2")]).empty());
  for (const auto& line : scope.log.log.linesAt(LoggingService::DEBUG)) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  }
  EXPECT_EQ(scope.log.log.linesStartingWith("Connectivity plug-ins: Created C++ manager t.manager"),
            std::vector<std::string>{"Connectivity plug-ins: Created C++ manager t.manager - Library = " +
                                     scope.library.path});
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
