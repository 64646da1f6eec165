// The engine's initialisation as the server calls it: the support lines,
// the refusals, the configuration's log settings issued as requests, the
// replay log's records and application event logging. Each engine life
// runs in a child process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/list_t.h"
#include "connectivity/map_t.h"
#include "compiler/TreeWalkers.h"
#include "connectivity/PluginHostClasses.h"
#include "core/ZavuvivivuImplementation.h"
#include "logging/LoggingService.h"
#include "logging/TreeLoggingService.h"
#include "types/NativeCompiler.h"
#include "persistence/PersistInterface.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/NoConnectionCallbacks.h"
#include "testsupport/ReplayLogFile.h"
#include "testsupport/ScratchDirectory.h"
#include "testsupport/RefusalOf.h"
#include "vqcommon/vq_library.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::EngineLifecycle;
namespace conn = com::tarnwell::connectivity10_11_1;
using Lines = std::vector<std::string>;

// The message initialize fails with, or "" when it succeeds.
std::string initializeFailure(EngineLifecycle& life) {
  try {
    life.initialize();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

bool hasLine(EngineLifecycle& life, const std::string& line) { return life.log().has(line); }

// The lines that hold text, in order.
Lines linesContaining(EngineLifecycle& life, const std::string& text) {
  Lines found;
  for (const std::string& line : life.log().lines()) {
    if (line.find(text) != std::string::npos) found.push_back(line);
  }
  return found;
}

// The lines that start with prefix, in order.
Lines linesStarting(EngineLifecycle& life, const std::string& prefix) {
  Lines found;
  for (const std::string& line : life.log().lines()) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

TEST(InitializeTest, WithoutThePythonOptionSupportIsAutomaticAndJavaIsDisabled) {
  VQ_ENGINE_LIFE({
    EngineLifecycle life;
    life.initialize();
    EXPECT_TRUE(hasLine(life, "Python support                         = automatic"));
    EXPECT_TRUE(hasLine(life, "Java support                           = disabled"));
    EXPECT_FALSE(EngineLifecycle::engine().isInitialized());
    EXPECT_EQ(EngineLifecycle::engine().getConfig(), &life.config());
    EXPECT_EQ(EngineLifecycle::engine().getEnvironment(), &life.environment());
    EXPECT_NE(ZavuvivivuImplementation::startTime, 0u);
  });
}

// The engine's messaging callbacks are the environment's: the connectivity
// chains reach the engine's messaging through them.
TEST(InitializeTest, TheConnectionCallbacksAreTheEnvironments) {
  VQ_ENGINE_LIFE({
    EngineLifecycle life;
    testsupport::NoConnectionCallbacks callbacks;
    life.environment().callbacks = &callbacks;
    life.initialize();
    EXPECT_EQ(EngineLifecycle::engine().getConnectionCallbacks(), &callbacks);
  });
}

TEST(InitializeTest, PythonSwitchedOffIsLoggedAsDisabledAndStartsNothing) {
  VQ_ENGINE_LIFE({
    EngineLifecycle life;
    life.config().pythonSupport = false;
    life.initialize();
    EXPECT_TRUE(hasLine(life, "Python support                         = disabled"));
  });
}

// Switched on, Python starts while the engine initialises: from the
// installation found, or not at all when there is none.
TEST(InitializeTest, PythonSwitchedOnStartsTheInterpreterFoundOrFailsWithoutOne) {
  VQ_ENGINE_LIFE({
    ::setenv("VQ_PYTHONHOME", "/nonexistent-python-home", 1);
    EngineLifecycle life;
    life.config().pythonSupport = true;
    EXPECT_EQ(initializeFailure(life),
              "Could not initialise the Python plugin. Set VQ_PYTHONHOME to the location of python\n");
    EXPECT_TRUE(hasLine(life, "Python support                         = enabled"));
  });
  VQ_ENGINE_LIFE({
    ::setenv("VQ_PYTHONHOME", "/usr", 1);
    EngineLifecycle life;
    life.config().pythonSupport = true;
    life.initialize();
    EXPECT_FALSE(linesContaining(life, "Initialized python interpreter version 3.11").empty());
  });
}

// Unset, Python starts with the first Python plug-in the configuration
// defines, once for all of them; the plug-ins' entries leave the section.
TEST(InitializeTest, PythonPluginsInTheConfigurationStartPythonOnce) {
  VQ_ENGINE_LIFE({
    ::setenv("VQ_PYTHONHOME", "/usr", 1);
    EngineLifecycle life;
    conn::map_t plugins;
    for (const char* name : {"p", "q"}) {
      conn::map_t entry;
      // A file the start can read (it refuses one it cannot); never imported.
      entry[conn::data_t("pythonFile")] = conn::data_t("/proc/self/exe");
      entry[conn::data_t("class")] = conn::data_t("P");
      plugins[conn::data_t(name)] = conn::data_t(std::move(entry));
    }
    life.config().configuration[conn::data_t("eplPlugins")] = conn::data_t(std::move(plugins));
    life.initialize();
    EXPECT_EQ(linesContaining(life, "Initialized python interpreter version").size(), 1u);
    EXPECT_EQ(linesContaining(life, "Creating Python plugin").size(), 2u);
  });
}

// Switched off, a Python plug-in in the configuration ends the start.
TEST(InitializeTest, APythonPluginWhilePythonIsSwitchedOffFailsTheStart) {
  VQ_ENGINE_LIFE({
    EngineLifecycle life;
    life.config().pythonSupport = false;
    conn::map_t entry;
    entry[conn::data_t("pythonFile")] = conn::data_t("p.py");
    conn::map_t plugins;
    plugins[conn::data_t("p")] = conn::data_t(std::move(entry));
    life.config().configuration[conn::data_t("eplPlugins")] = conn::data_t(std::move(plugins));
    EXPECT_EQ(initializeFailure(life), "Attempting to load a python pluging when python support is disabled: p");
  });
}

TEST(InitializeTest, JvmOptionsWithoutJavaAreRefused) {
  VQ_ENGINE_LIFE({
    EngineLifecycle life;
    life.config().jvmOptions.push_back("-Xmx64m");
    EXPECT_EQ(initializeFailure(life), "Cannot set JVM options if JVM is not enabled");
  });
}

// A connectivity plug-in with "libraryName" is native: it asks for no Java
// (one without it is a Java class; the Java layer's tests start the engine's virtual
// machine for it).
conn::map_t libraryConnectivityPlugin() {
  conn::map_t entry;
  entry[conn::data_t("class")] = conn::data_t("com.example.Codec");
  entry[conn::data_t("libraryName")] = conn::data_t("Codec");
  conn::map_t plugins;
  plugins[conn::data_t("codec")] = conn::data_t(std::move(entry));
  return plugins;
}

TEST(InitializeTest, AConnectivityPluginFromALibraryNeedsNoJava) {
  VQ_ENGINE_LIFE({
    EngineLifecycle life;
    life.config().configuration[conn::data_t("chainLinkPlugins")] = conn::data_t(libraryConnectivityPlugin());
    EXPECT_EQ(initializeFailure(life), "");
    EXPECT_TRUE(hasLine(life, "Java support                           = disabled"));
  });
}

// A misspelled top-level section ("chainLinkPlugin") is read by no
// component: the start is refused naming it, before a chain manager can
// fail for the plug-in that the section was meant to define.
TEST(InitializeTest, ASectionNoComponentReadsIsRefusedByNameBeforeTheChainsStart) {
  VQ_ENGINE_LIFE({
    EngineLifecycle life;
    conn::map_t manager;
    manager[conn::data_t("transport")] = conn::data_t("codec");
    conn::map_t managers;
    managers[conn::data_t("broker")] = conn::data_t(std::move(manager));
    life.config().configuration[conn::data_t("chainLinkPlugin")] = conn::data_t(libraryConnectivityPlugin());
    life.config().configuration[conn::data_t("dynamicChainManagers")] = conn::data_t(std::move(managers));
    const std::string failure = initializeFailure(life);
    EXPECT_EQ(failure.rfind("Unknown configuration element chainLinkPlugin/codec in config: ", 0), 0u) << failure;
    EXPECT_EQ(failure.find("dynamicChainManagers"), std::string::npos) << failure;
  });
}

TEST(InitializeTest, ASecondConnectivityManagerIsRefused) {
  VQ_ENGINE_LIFE({
    EngineLifecycle life;
    life.initialize();
    ASSERT_NE(EngineLifecycle::engine().getConnectivityManager(), nullptr);
    conn::map_t empty;
    try {
      ConnectivityManager::create(&life.environment(), empty);
      ADD_FAILURE() << "a second manager was made";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Cannot create more than one ConnectivityManager");
    }
  });
}

TEST(InitializeTest, TheOptionsReachTheEngineAndTheRequestTableIsFilled) {
  VQ_ENGINE_LIFE({
    EngineLifecycle life;
    life.config().setExternallyClocked();
    life.config().setInputQueueSize(77);
    life.config().setDisableOptimizations();
    life.config().setTimerFrequency(25);
    life.initialize();
    EXPECT_TRUE(ZavuvivivuImplementation::externalClock.load());
    EXPECT_EQ(ZavuvivivuImplementation::inputQueueSize.load(), 77u);
    EXPECT_TRUE(ZavuvivivuImplementation::nooptimize.load());
    EXPECT_EQ(ZavuvivivuImplementation::timerFrequency.load(), 25.0);
    EXPECT_FALSE(ZavuvivivuImplementation::llvmRuntimeEnabled.load());
    EXPECT_EQ(ZavuvivivuImplementation::requestLookup.count("applicationEventLogging"), 1u);
    EXPECT_EQ(ZavuvivivuImplementation::requestLookup.at("applicationEventLogging").level, LoggingService::INFO);
  });
}

TEST(InitializeTest, AnInvalidEncodingOfTheInitialisationListFailsInitialisation) {
  VQ_ENGINE_LIFE({
    EngineLifecycle life;
    life.config().initialEncoding = std::string("latin1");
    EXPECT_EQ(initializeFailure(life),
              "Configuration error: invalid encoding specified: 'latin1' must be 'UTF8' or 'Local'");
  });
}

TEST(InitializeTest, PersistenceSettingsSwitchTheStoreOn) {
  VQ_ENGINE_LIFE({
    EngineLifecycle life;
    testsupport::ScratchDirectory scratch("vq-store");
    life.config().persistenceConfig.enabled = true;
    life.config().persistenceConfig.storeLocation = scratch.path();
    life.initialize();
    EXPECT_TRUE(EngineLifecycle::engine().isPersistenceEnabled());
  });
}

// --- the eplLogging section ---

conn::map_t packageSettings(std::initializer_list<std::pair<const char*, const char*>> entries) {
  conn::map_t settings;
  for (const auto& [key, value] : entries) settings[conn::data_t(key)] = conn::data_t(value);
  return settings;
}

TEST(InitializeTest, EplLoggingEntriesBecomeRequestsOfTheRequesterConfigureAndAreConsumed) {
  VQ_ENGINE_LIFE({
    testsupport::ScratchDirectory scratch("vq-initialize");
    const std::string file = scratch.path() + "/p.log";
    EngineLifecycle life;
    conn::map_t section;
    section[conn::data_t(".root")] = conn::data_t("DEBUG");
    section[conn::data_t("com.p")] = conn::data_t(packageSettings({{"file", file.c_str()}, {"level", "WARN"}, {"x", "y"}}));
    life.config().configuration[conn::data_t("eplLogging")] = conn::data_t(std::move(section));
    life.initialize();
    // Packages come in the map's order; within one, the file comes first.
    Lines requests = linesStarting(life, "Request <");
    Lines package, root;
    for (const std::string& line : requests) (line.find(" com.p>") != std::string::npos ? package : root).push_back(line);
    EXPECT_EQ(root, Lines{"Request <setApplicationLogLevel DEBUG> received configure"});
    EXPECT_EQ(package, (Lines{"Request <setApplicationLogFile " + file + " com.p> received configure",
                              "Request <setApplicationLogLevel WARN com.p> received configure"}));
    EXPECT_EQ(ZavuvivivuImplementation::getApplicationLogLevel({"com.p"}), "WARN");
    const auto& left = conn::get<conn::map_t>(life.config().configuration.find(conn::data_t("eplLogging"))->second);
    EXPECT_TRUE(left.empty());
  });
}

struct BadSection {
  const char* what;
  std::function<conn::data_t()> section;
  const char* message;
};

class ConfigureFailureTest : public ::testing::TestWithParam<BadSection> {};

TEST_P(ConfigureFailureTest, AMalformedSectionFailsNamingTheDataType) {
  conn::map_t configuration;
  configuration[conn::data_t("eplLogging")] = GetParam().section();
  try {
    ZavuvivivuImplementation::configure(configuration);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), GetParam().message);
  }
}

conn::map_t oneEntry(const char* package, conn::data_t value) {
  conn::map_t section;
  section[conn::data_t(package)] = std::move(value);
  return section;
}

INSTANTIATE_TEST_SUITE_P(
    Sections, ConfigureFailureTest,
    ::testing::Values(
        BadSection{"list", [] { return conn::data_t(conn::list_t()); }, "eplLogging must be a map not a list"},
        BadSection{"string", [] { return conn::data_t("DEBUG"); }, "eplLogging must be a map not a string"},
        BadSection{"integer entry", [] { return conn::data_t(oneEntry("p", conn::data_t(int64_t{3}))); },
                   "packages must contain a map not a integer"},
        BadSection{"list entry", [] { return conn::data_t(oneEntry("p", conn::data_t(conn::list_t()))); },
                   "packages must contain a map not a list"},
        BadSection{"file", [] {
                     conn::map_t v;
                     v[conn::data_t("file")] = conn::data_t(int64_t{1});
                     return conn::data_t(oneEntry("p", conn::data_t(std::move(v))));
                   },
                   "file must be a string not a integer"},
        BadSection{"level", [] {
                     conn::map_t v;
                     v[conn::data_t("level")] = conn::data_t(true);
                     return conn::data_t(oneEntry("p", conn::data_t(std::move(v))));
                   },
                   "level must be a string not a boolean"}),
    [](const ::testing::TestParamInfo<BadSection>& info) {
      std::string name = info.param.what;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(ConfigureTest, AConfigurationWithoutTheSectionIsLeftAlone) {
  conn::map_t configuration;
  configuration[conn::data_t("other")] = conn::data_t("x");
  ZavuvivivuImplementation::configure(configuration);
  EXPECT_EQ(configuration.size(), 1u);
}

// --- the native compiler ---

// The native compiler's module, and LLVM with it, is loaded by the compiled
// runtime alone: an interpreted engine maps neither. Loaded, the module has
// installed its compiler and its code generator.
TEST(InitializeTest, OnlyTheCompiledRuntimeLoadsTheNativeCompilerAndLLVM) {
  for (const bool compiled : {false, true}) {
    VQ_ENGINE_LIFE({
      EngineLifecycle life;
      life.config().runtimeCompiled = compiled;
      life.initialize();
      EXPECT_EQ(vq_assertUnloadedLibrary(com::veloq::NativeCompiler::kModuleName), !compiled);
      EXPECT_EQ(vq_assertUnloadedLibrary(VQ_TEST_LLVM_LIBRARY), !compiled);
      com::veloq::NativeCompiler* compiler = com::veloq::NativeCompiler::loaded();
      EXPECT_EQ(compiler != nullptr, compiled);
      EXPECT_EQ(compiler != nullptr && compiler->initialised(), compiled);
      EXPECT_EQ(treeWalkers().rules.generateNative != nullptr, compiled);
    });
  }
}

// --- the replay and configuration logs ---

TEST(InitializeTest, ANegativeRecoveryTimeWritesNoRecordAndAPositiveOneDoes) {
  for (double recoveryTime : {-1.0, 1234.5}) {
    VQ_ENGINE_LIFE({
      testsupport::ScratchDirectory scratch("vq-initialize");
      EngineLifecycle life;
      life.config().inputLogFile = scratch.path() + "/input.log";
      life.initialize(recoveryTime);
      std::vector<std::string> tags;
      for (const auto& record : testsupport::ReplayLogFile::parse(
               testsupport::readFile(scratch.path() + "/input.log"))) {
        tags.push_back(record.tag);
      }
      const bool hasTime = std::find(tags.begin(), tags.end(), "RTIM") != tags.end();
      EXPECT_EQ(hasTime, recoveryTime >= 0);
      EXPECT_EQ(ZavuvivivuImplementation::recoveryTime, recoveryTime);
    });
  }
}

TEST(InitializeTest, ConfigurationFilesAreCopiedIntoBothLogsPropertiesFirst) {
  VQ_ENGINE_LIFE({
    testsupport::ScratchDirectory scratch("vq-initialize");
    const std::string properties = scratch.path() + "/a.properties";
    const std::string yaml = scratch.path() + "/b.yaml";
    std::ofstream(properties) << "k=v\xe9\n";
    std::ofstream(yaml) << "x: 1\n";
    EngineLifecycle life;
    life.config().inputLogFile = scratch.path() + "/input.log";
    life.config().configLogFile = scratch.path() + "/config.log";
    life.config().configFiles = {{properties}, {yaml}};
    life.initialize();
    for (const char* log : {"/input.log", "/config.log"}) {
      std::vector<testsupport::ReplayLogFile::Record> copied;
      for (auto& record : testsupport::ReplayLogFile::parse(testsupport::readFile(scratch.path() + log))) {
        if (record.tag == "PROP" || record.tag == "YAML") copied.push_back(record);
      }
      ASSERT_EQ(copied.size(), 2u) << log;
      EXPECT_EQ(copied[0].tag, "PROP");
      // Read as ISO-8859-1: the e-acute arrives in UTF-8.
      EXPECT_EQ(copied[0].text, "k=v\xc3\xa9\n");
      EXPECT_EQ(copied[0].second, properties);
      EXPECT_EQ(copied[1].tag, "YAML");
      EXPECT_EQ(copied[1].text, "x: 1\n");
    }
  });
}

// --- application event logging ---

TEST(ApplicationEventLoggingTest, SwitchesBothCategoriesAndSaysWhenNothingChanged) {
  VQ_ENGINE_LIFE({
    EngineLifecycle life;
    life.initialize();
    life.start();
    auto request = [](std::vector<std::string> args) {
      return EngineLifecycle::engine().doRequest("applicationEventLogging", args, "test");
    };
    EXPECT_EQ(request({"on"}), "Application event logging enabled");
    EXPECT_TRUE(life.tree().findLogger("veloq.applicationEvents")->isEnabled(LoggingService::DEBUG));
    EXPECT_TRUE(life.tree().findLogger("veloq.verboseGC")->isEnabled(LoggingService::DEBUG));
    EXPECT_EQ(request({"on", "ignored"}), "Application event logging already enabled");
    EXPECT_EQ(request({"off"}), "Application event logging disabled");
    EXPECT_FALSE(life.tree().findLogger("veloq.applicationEvents")->isEnabled(LoggingService::DEBUG));
    EXPECT_TRUE(life.tree().findLogger("veloq.verboseGC")->isEnabled(LoggingService::INFO));
    EXPECT_EQ(request({"off"}), "Application event logging already disabled");
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"yes"}, {"ON"}}) {
      const std::string given = args.empty() ? "" : " " + args[0];
      EXPECT_EQ(testsupport::refusalOf([&] { return request(args); }),
                "Request <applicationEventLogging" + given + "> refused: Usage: applicationEventLogging on | off");
    }
    life.release();
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
