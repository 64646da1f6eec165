/*
 * Runs processConfigFile on YAML maps and categorised files and checks its effects on the process:
 * environment variables, the dispatcher's bind addresses and the receivers' default limits. A
 * setting that has been used leaves the map, and a failure arrives as an exception whose text is
 * compared. The fixture resets the settings around each test, but environment variables stay set,
 * so the tests use variable names of their own. Log lines are mostly compared as a complete list,
 * so an extra message fails a test as well.
 */
#include "config/ProcessConfigFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "../../threads/tests/ProcessLogCapture.h"
#include "ConfigTestData.h"
#include "ConfigTestFiles.h"
#include "net/SocketConnectionDispatcher.h"
#include "transport/MessageReceiver_Proxy.h"
#include "vqcommon/vq_configfile.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace com::veloq {
namespace {

using tarnwell::connectivity::data_t;
using tarnwell::connectivity::map_t;
using testing::hasKey;
using testing::subMap;
using testing::yamlMap;
using Strings = std::vector<std::string>;

// Each "name=value" block handed to the environment stays there for good;
// setting a name a second time drops the first block, which LeakSanitizer
// would report at exit. A test that sets a name twice runs under this.
#if defined(__SANITIZE_ADDRESS__)
using EnvironmentSetTwice = __lsan::ScopedDisabler;
#else
struct EnvironmentSetTwice {
  EnvironmentSetTwice() {}  // user-provided, so an unused one draws no warning
};
#endif

// "<unset>" keeps a missing variable apart from an empty one, which the tests treat as a different
// result.
std::string env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "<unset>";
}

// The working directory and HOME for one test.
class ScopedPlace {
 public:
  // The old directory is saved in the initialiser, before it changes. Moving both places keeps a
  // configuration file in the real working directory or home from changing a result.
  explicit ScopedPlace(const std::string& dir) : before_(std::filesystem::current_path()) {
    if (const char* home = getenv("HOME")) home_ = home;
    std::filesystem::current_path(dir);
    setenv("HOME", dir.c_str(), 1);
  }
  // An absent HOME is removed again rather than left empty. A ScopedPlace local to a test ends
  // before the fixture's files do, so the process has left the scratch directory by the time it is
  // deleted.
  ~ScopedPlace() {
    std::filesystem::current_path(before_);
    if (home_) {
      setenv("HOME", home_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::filesystem::path before_;
  std::optional<std::string> home_;
};

// The dispatcher and the receivers' defaults are process-wide, as is the
// default categorised file: every test starts from, and leaves, a clean
// state. The dispatcher is made after the log capture is installed, so its
// warnings arrive there too.
class ProcessConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SocketConnectionDispatcher::getSingleton();
    clean();
  }
  void TearDown() override { clean(); }
  // Runs before each test as well as after it, so settings left by tests outside this fixture do
  // no harm either. The two receiver defaults are plain variables and are written back by value,
  // so these numbers have to follow any change of the defaults.
  static void clean() {
    VQ_ConfigFile_Unload();
    SocketConnectionDispatcher::resetConfiguration();
    transport::MessageReceiver_Proxy::default_maxOutstandingTime = 10.0f;
    transport::MessageReceiver_Proxy::default_maxOutstandingMemory = 10485760;
  }

  // The map is taken by reference so that a test can check what is left in it after the failure.
  std::string errorOf(const char* configFile, map_t& configuration) {
    return testing::errorOf([&] { processConfigFile(configFile, configuration); });
  }

  // Initialised while the fixture is constructed, which is before SetUp makes the dispatcher.
  testing::CapturingLogger& log = testing::processLogCapture();
  ConfigTestFiles files;
};

TEST_F(ProcessConfigFileTest, WithoutFileOrEnvironmentOnlyTheSettingsAreHandedOn) {
  map_t configuration = yamlMap(
      "server:\n  bindAddress: 127.0.0.1:7001\n"
      "messaging:\n  maxOutstandingSecs: 3\n"
      "other: x\n");
  // A null name means that no categorised file was asked for: nothing is searched for and no
  // deprecation warning is logged. An empty name behaves differently, as a later test shows.
  processConfigFile(nullptr, configuration);
  ASSERT_EQ(SocketConnectionDispatcher::getBindAddresses().size(), 1u);
  // sin_port is in network byte order, so it is converted before the comparison.
  EXPECT_EQ(ntohs(SocketConnectionDispatcher::getBindAddresses()[0].sin_port), 7001);
  EXPECT_FLOAT_EQ(transport::MessageReceiver_Proxy::default_maxOutstandingTime, 3.0f);
  // Only the settings that were handed on are taken out of their sections; a key that nobody here
  // uses, such as other, stays.
  EXPECT_FALSE(hasKey(subMap(configuration, "server"), "bindAddress"));
  EXPECT_FALSE(hasKey(subMap(configuration, "messaging"), "maxOutstandingSecs"));
  EXPECT_TRUE(hasKey(configuration, "other"));
  EXPECT_FALSE(VQ_ConfigFile_IsLoaded());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ProcessConfigFileTest, EnvironmentSectionSetsTextValuesAndIsRemoved) {
  // The YAML scalars arrive as strings, so 1 and true reach the environment just as written, and
  // '' sets an empty variable instead of removing it.
  map_t configuration = yamlMap(
      "environment:\n"
      "  VQ_ENVCFG_NUMBER: 1\n"
      "  VQ_ENVCFG_EQUALS: x=y\n"
      "  VQ_ENVCFG_BOOL: true\n"
      "  VQ_ENVCFG_EMPTY: ''\n"
      "other: x\n");
  processConfigFile(nullptr, configuration);
  EXPECT_EQ(env("VQ_ENVCFG_NUMBER"), "1");
  EXPECT_EQ(env("VQ_ENVCFG_EQUALS"), "x=y");
  EXPECT_EQ(env("VQ_ENVCFG_BOOL"), "true");
  EXPECT_EQ(env("VQ_ENVCFG_EMPTY"), "");
  EXPECT_FALSE(hasKey(configuration, "environment"));
  EXPECT_TRUE(hasKey(configuration, "other"));
}

TEST_F(ProcessConfigFileTest, MalformedEnvironmentSectionIsAnErrorAndStays) {
  struct Case {
    const char* yaml;
    bool integerKey;  // adds the pair 5: x to the section
    const char* error;
  };
  // A key without a value is parsed as an empty map, hence "not a map" in the first case. A name
  // with '=' must be refused because the environment splits an entry at its first '=':
  // "VQ_ENVCFG_A=B" with value x would set VQ_ENVCFG_A to "B=x".
  const Case cases[] = {
      {"environment:\n  VQ_ENVCFG_NOVALUE:\n", false,
       "Configuration error: environment values must be a string not a map"},
      {"environment:\n  VQ_ENVCFG_LISTVALUE: [a]\n", false,
       "Configuration error: environment values must be a string not a list"},
      {"environment:\n  - VQ_ENVCFG_INLIST\n", false, "Configuration error: environment must be a map not a list"},
      {"environment: text\n", false, "Configuration error: environment must be a map not a string"},
      {"environment: {}\n", true, "Configuration error: environment keys must be a string not a int"},
      {"environment:\n  'VQ_ENVCFG_A=B': x\n", false,
       "Configuration error: invalid environment variable name \"VQ_ENVCFG_A=B\""},
      {"environment:\n  '': x\n", false, "Configuration error: invalid environment variable name \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    map_t configuration = yamlMap(c.yaml);
    // Parsed YAML has only string keys here, so the integer key has to be added by hand.
    if (c.integerKey) subMap(configuration, "environment")[data_t(5)] = data_t("x");
    EXPECT_EQ(errorOf(nullptr, configuration), c.error);
    EXPECT_TRUE(hasKey(configuration, "environment"));
  }
  EXPECT_EQ(env("VQ_ENVCFG_A"), "<unset>");
}

TEST_F(ProcessConfigFileTest, CategorisedFileSetsVariablesAndIsHandedOn) {
  // A line is split at its first '=', so "a=b" is kept as a value, and a line without '=' sets an
  // empty variable. The time limit is called MaxOutstandingTime in this format, but
  // maxOutstandingSecs in YAML.
  std::string path = files.write("veloq.conf",
                                 "[Environment]\n"
                                 "VQ_ENVCFG_PATH_EXTRA=a=b\n"
                                 "VQ_ENVCFG_FLAG\n"
                                 "[Server]\n"
                                 "BindAddress=127.0.0.1:7002\n"
                                 "[Messaging]\n"
                                 "MaxOutstandingTime=3\n");
  map_t configuration;
  processConfigFile(path.c_str(), configuration);
  EXPECT_EQ(env("VQ_ENVCFG_PATH_EXTRA"), "a=b");
  EXPECT_EQ(env("VQ_ENVCFG_FLAG"), "");
  ASSERT_EQ(SocketConnectionDispatcher::getBindAddresses().size(), 1u);
  EXPECT_EQ(ntohs(SocketConnectionDispatcher::getBindAddresses()[0].sin_port), 7002);
  EXPECT_FLOAT_EQ(transport::MessageReceiver_Proxy::default_maxOutstandingTime, 3.0f);
  // The file stays loaded in the process-wide slot after the call, until clean unloads it.
  EXPECT_NE(VQ_ConfigFile_Get(), nullptr);
  EXPECT_EQ(log.lines(), (Strings{"WARN -Xconfig is deprecated, please use --config instead",
                                  "DEBUG processConfigFile: Using Veloq configuration file \"" + path + "\""}));
}

TEST_F(ProcessConfigFileTest, YamlValueWinsOverTheFileAndLaterEntriesWin) {
  // Must exist before the call, since it covers only blocks allocated during its lifetime. Both
  // names are given two values in this test.
  EnvironmentSetTwice setTwice;
  std::string path = files.write("veloq.conf",
                                 "[Environment]\n"
                                 "VQ_ENVCFG_BOTH=file\n"
                                 "VQ_ENVCFG_TWICE=first\n"
                                 "VQ_ENVCFG_TWICE=second\n");
  map_t configuration = yamlMap("environment:\n  VQ_ENVCFG_BOTH: yaml\n");
  processConfigFile(path.c_str(), configuration);
  EXPECT_EQ(env("VQ_ENVCFG_BOTH"), "yaml");
  EXPECT_EQ(env("VQ_ENVCFG_TWICE"), "second");
}

TEST_F(ProcessConfigFileTest, NamedFileThatCannotBeReadIsAnErrorWithoutFallback) {
  // A default file that a fallback would find.
  files.write(".veloq.conf", "[Environment]\nVQ_ENVCFG_FALLBACK=1\n");
  // With a default file in the working directory, a fallback would show up as VQ_ENVCFG_FALLBACK
  // being set.
  ScopedPlace place(files.dir());
  const std::string missing = files.path("missing.conf");
  const std::pair<std::string, std::string> cases[] = {
      {missing, "Cannot open configuration file \"" + missing + "\": No such file or directory"},
      {files.dir(), "Error reading configuration file \"" + files.dir() + "\": Is a directory"},
  };
  for (const auto& [name, error] : cases) {
    SCOPED_TRACE(name);
    log.clear();
    map_t configuration = yamlMap("environment:\n  VQ_ENVCFG_AFTER: x\n");
    EXPECT_EQ(errorOf(name.c_str(), configuration), error);
    EXPECT_FALSE(VQ_ConfigFile_IsLoaded());
    EXPECT_EQ(log.lines(), Strings{"WARN -Xconfig is deprecated, please use --config instead"});
    // The file is read before the YAML section is applied, so a failed file leaves the section in
    // the map and VQ_ENVCFG_AFTER unset.
    EXPECT_TRUE(hasKey(configuration, "environment"));
  }
  EXPECT_EQ(env("VQ_ENVCFG_FALLBACK"), "<unset>");
  EXPECT_EQ(env("VQ_ENVCFG_AFTER"), "<unset>");
}

TEST_F(ProcessConfigFileTest, UnnamedFileIsSearchedForAndMayBeAbsent) {
  ScopedPlace place(files.dir());
  map_t configuration;
  // An empty name still counts as use of the old option, hence the warning, but it starts a
  // search. Finding nothing is only a debug message, unlike a named file that is missing.
  processConfigFile("", configuration);
  EXPECT_EQ(log.lines(), (Strings{"WARN -Xconfig is deprecated, please use --config instead",
                                  "DEBUG processConfigFile: No Veloq configuration file found"}));
  EXPECT_FALSE(VQ_ConfigFile_IsLoaded());

  // The same call now finds the file through the working directory, which is why the log shows a
  // relative name.
  files.write(".veloq.conf", "[Environment]\nVQ_ENVCFG_FOUND=yes\n");
  log.clear();
  processConfigFile("", configuration);
  EXPECT_EQ(log.lines(), (Strings{"WARN -Xconfig is deprecated, please use --config instead",
                                  "DEBUG processConfigFile: Using Veloq configuration file \".veloq.conf\""}));
  EXPECT_EQ(env("VQ_ENVCFG_FOUND"), "yes");
}

TEST_F(ProcessConfigFileTest, ErrorsOfTheSettingsOwnersPropagate) {
  // processConfigFile passes these exceptions on with their text unchanged. With a null file name,
  // the YAML map is the only source of settings.
  const std::pair<const char*, const char*> cases[] = {
      {"server: text\n", "Configuration error: server must be a map not string"},
      {"server:\n  allowClient: {a: b}\n",
       "server configuration allowClient must be a string or a list of string not map"},
      {"messaging:\n  maxOutstandingKb: many\n", "server configuration maxOutstandingKb must be an integer"},
  };
  for (const auto& [yaml, error] : cases) {
    SCOPED_TRACE(yaml);
    map_t configuration = yamlMap(yaml);
    EXPECT_EQ(errorOf(nullptr, configuration), error);
  }
}

}  // namespace
}  // namespace com::veloq
