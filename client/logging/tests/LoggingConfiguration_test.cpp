// The logging configuration readers: the "zavuvivivuLogging" section and the
// command-line settings, in the static form (records and VQ_LOG_ variables)
// and the tree form (node thresholds and files).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "../../config/tests/ConfigTestData.h"
#include "../../threads/tests/RandomPause.h"
#include "LogTestFiles.h"
#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "logging/AbstractLoggingService.h"
#include "logging/DefaultLoggingService.h"
#include "logging/LogfileName.h"
#include "logging/TreeLoggingService.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace com::veloq::logging {
namespace {

using tarnwell::connectivity::data_t;
using tarnwell::connectivity::list_t;
using tarnwell::connectivity::map_t;
using testing::errorOf;

constexpr const char* kSection = "zavuvivivuLogging";
constexpr const char* kValueError = "Configuration error: zavuvivivuLogging values must be a string or a map, not a ";
constexpr const char* kLevelError =
    "Configuration error: zavuvivivuLogging levels must be TRACE, DEBUG, INFO, WARN, ERROR, FATAL, CRIT or OFF not ";

void addEntries(map_t&) {}
template <typename Value, typename... Rest>
void addEntries(map_t& map, const char* key, Value&& value, Rest&&... rest) {
  map[data_t(key)] = data_t(std::forward<Value>(value));
  addEntries(map, std::forward<Rest>(rest)...);
}

// A map of the given keys and values, as the configuration loader builds it.
template <typename... Entries>
map_t mapOf(Entries&&... entries) {
  map_t map;
  addEntries(map, std::forward<Entries>(entries)...);
  return map;
}

// A whole configuration: the logging section beside a section of another
// component, which the readers must leave alone.
map_t configWith(data_t section) {
  map_t config = mapOf("server", mapOf("port", "4711"));
  config[data_t(kSection)] = std::move(section);
  return config;
}

bool hasSection(const map_t& config) { return config.find(data_t(kSection)) != config.end(); }

// The messages of the log lines in the file at path.
std::vector<std::string> messagesIn(const std::string& path) {
  std::vector<std::string> messages;
  for (const std::string& line : readLines(path)) messages.push_back(messageOf(line));
  return messages;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The variable the static form exports for category, or "<unset>".
std::string exported(const std::string& category) {
  const char* value = std::getenv(("VQ_LOG_" + category).c_str());
  return value != nullptr ? value : "<unset>";
}

using Records = std::map<std::string, std::pair<std::string, std::string>>;

// configuredLogLevels as (level text, file text) by category.
Records records() {
  Records out;
  for (const auto& [category, configuration] : AbstractLoggingService::configuredLogLevels) {
    out[category] = {configuration.level, configuration.file};
  }
  return out;
}

// Unsets every VQ_LOG_ variable. The static form sets them with putenv,
// which hands its block to the environment for good; once the variable is
// unset nothing points at the block, and that is meant.
void unsetLogVariables() {
  std::vector<std::string> names;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (!text.starts_with("VQ_LOG_")) continue;
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(*entry);
#endif
    names.emplace_back(text.substr(0, text.find('=')));
  }
  for (const std::string& name : names) unsetenv(name.c_str());
}

// The configuration state is process-wide: every test starts from the
// state of a fresh process and leaves it so.
class LoggingConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override { resetProcessState(); }
  void TearDown() override { resetProcessState(); }

  static void resetProcessState() {
    AbstractLoggingService::defaultLogLevel = LoggingService::INFO;
    AbstractLoggingService::setDefaultLogLevel = false;
    AbstractLoggingService::configuredLogLevels.clear();
    unsetLogVariables();
  }

  // The node's own threshold, -1 when it inherits.
  int ownThreshold(const std::string& category) { return tree.findLogger(category)->ownThreshold(); }

  TreeLoggingService tree;
  LogTestFiles files;
};

// ---- The section: shape and value errors ----

TEST_F(LoggingConfigurationTest, AbsentSectionChangesNothing) {
  AbstractLoggingService::defaultLogLevel = LoggingService::WARN;
  map_t config = mapOf("server", mapOf("port", "4711"));
  EXPECT_EQ(AbstractLoggingService::configure(config), LoggingService::WARN);
  EXPECT_EQ(tree.configure(config), LoggingService::WARN);
  EXPECT_EQ(config.size(), 1u);
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(tree.ownThreshold(), LoggingService::WARN);
}

// A value of a kind the data model does not define.
data_t valueOfUnknownKind() {
  trw_underlying_data_t raw{};
  raw.tag = 42;
  return data_t(std::move(raw));
}

TEST_F(LoggingConfigurationTest, MalformedSectionsFailAndStayInTheConfiguration) {
  struct Case {
    const char* name;
    std::function<data_t()> section;
    std::string staticError;
    std::string treeError;
  };
  const std::string bothLevelElement =
      "Configuration error: zavuvivivuLogging values must be a string or contain a level element";
  const Case cases[] = {
      {"list section", [] { return data_t(list_t()); },
       "Configuration error: zavuvivivuLogging must be a map not a list",
       "Configuration error: zavuvivivuLogging must be a map not a list"},
      {"string section", [] { return data_t("DEBUG"); },
       "Configuration error: zavuvivivuLogging must be a map not a string",
       "Configuration error: zavuvivivuLogging must be a map not a string"},
      {"integer key",
       [] {
         map_t section;
         section[data_t(5)] = data_t("DEBUG");
         return data_t(std::move(section));
       },
       "Configuration error: zavuvivivuLogging keys must be a string not a int",
       "Configuration error: zavuvivivuLogging keys must be a string not a int"},
      {"integer value", [] { return data_t(mapOf("a", 5)); }, std::string(kValueError) + "integer",
       std::string(kValueError) + "integer"},
      {"null value", [] { return data_t(mapOf("a", data_t())); }, std::string(kValueError) + "empty",
       std::string(kValueError) + "empty"},
      {"boolean value", [] { return data_t(mapOf("a", true)); }, std::string(kValueError) + "boolean",
       std::string(kValueError) + "boolean"},
      {"double value", [] { return data_t(mapOf("a", 0.5)); }, std::string(kValueError) + "double",
       std::string(kValueError) + "double"},
      {"list value", [] { return data_t(mapOf("a", list_t())); }, std::string(kValueError) + "list",
       std::string(kValueError) + "list"},
      {"unknown kind", [] { return data_t(mapOf("a", valueOfUnknownKind())); }, std::string(kValueError) + "Unknown",
       std::string(kValueError) + "Unknown"},
      {"misspelt key", [] { return data_t(mapOf("a", mapOf("lvl", "DEBUG"))); }, bothLevelElement,
       "Unknown configuration element lvl in zavuvivivuLogging; did you mean level?"},
      {"empty map", [] { return data_t(mapOf("a", mapOf())); }, bothLevelElement,
       "Configuration error: zavuvivivuLogging values must be a string or contain a level or file element"},
      {"empty level text", [] { return data_t(mapOf("a", "")); }, kLevelError,
       "Configuration error: zavuvivivuLogging values must be a string or contain a level or file element"},
      {"level not a string", [] { return data_t(mapOf("a", mapOf("level", 7))); },
       "Configuration error: zavuvivivuLogging level must be a string not a int",
       "zavuvivivuLogging configuration level must be a string"},
      {"file not a string", [] { return data_t(mapOf("a", mapOf("level", "DEBUG", "file", 7))); },
       "Configuration error: setting the log file for a zavuvivivuLogging category is unsupported",
       "zavuvivivuLogging configuration file must be a string"},
      // A valid tree entry (see TreeSectionGivesLevelsAndFiles).
      {"root file", [] { return data_t(mapOf(".root", mapOf("file", "/tmp/x.log"))); },
       "Configuration error: setting the log file for a zavuvivivuLogging category is unsupported", ""},
      {"unknown level", [] { return data_t(mapOf("a", "verbose")); }, std::string(kLevelError) + "verbose",
       std::string(kLevelError) + "verbose"},
      {"unknown root level", [] { return data_t(mapOf(".root", mapOf("level", "none"))); },
       std::string(kLevelError) + "none", std::string(kLevelError) + "none"},
  };
  for (const Case& c : cases) {
    {
      map_t config = configWith(c.section());
      EXPECT_EQ(errorOf([&] { AbstractLoggingService::configure(config); }), c.staticError) << c.name;
      EXPECT_TRUE(hasSection(config)) << c.name;
    }
    if (!c.treeError.empty()) {
      map_t config = configWith(c.section());
      EXPECT_EQ(errorOf([&] { tree.configure(config); }), c.treeError) << c.name;
      EXPECT_TRUE(hasSection(config)) << c.name;
    }
    EXPECT_EQ(AbstractLoggingService::defaultLogLevel, LoggingService::INFO) << c.name;
    EXPECT_TRUE(records().empty()) << c.name;
    EXPECT_EQ(exported("a"), "<unset>") << c.name;
  }
}

TEST_F(LoggingConfigurationTest, EntriesBeforeAnErrorKeepTheirEffect) {
  const std::map<std::string, std::string> texts = {
      {".root", "debug"}, {"c1", "warn"}, {"c2", "error"}, {"c3", "trace"}, {"c4", "crit"}, {"c5", "off"}};
  const std::map<std::string, int> levels = {{".root", LoggingService::DEBUG}, {"c1", LoggingService::WARN},
                                             {"c2", LoggingService::ERROR},    {"c3", LoggingService::TRACE},
                                             {"c4", LoggingService::CRIT},     {"c5", LoggingService::OFF}};
  auto makeConfig = [&] {
    map_t section;
    for (const auto& [category, text] : texts) section[data_t(category)] = data_t(text);
    section[data_t("bad")] = data_t(5);
    return configWith(data_t(std::move(section)));
  };
  // The section is read in the map's order: the entries before the bad one
  // take effect, the ones after it do not.
  std::map<std::string, bool> applied;
  {
    map_t config = makeConfig();
    bool beforeBad = true;
    for (const map_t::pair& entry : tarnwell::connectivity::get<map_t>(config.find(data_t(kSection))->second)) {
      std::string category = tarnwell::connectivity::get<std::string>(entry.first);
      if (category == "bad") {
        beforeBad = false;
      } else {
        applied[category] = beforeBad;
      }
    }
  }
  long before = std::count_if(applied.begin(), applied.end(), [](const auto& a) { return a.second; });
  ASSERT_TRUE(before > 0 && before < static_cast<long>(applied.size()))
      << "choose names that put the bad entry between others";

  map_t config = makeConfig();
  EXPECT_EQ(errorOf([&] { AbstractLoggingService::configure(config); }), std::string(kValueError) + "integer");
  EXPECT_TRUE(hasSection(config));
  for (const auto& [category, done] : applied) {
    if (category == ".root") {
      EXPECT_EQ(AbstractLoggingService::defaultLogLevel, done ? LoggingService::DEBUG : LoggingService::INFO);
    } else {
      EXPECT_EQ(exported(category), done ? texts.at(category) : "<unset>") << category;
      EXPECT_EQ(records().count(category), done ? 1u : 0u) << category;
    }
  }

  resetProcessState();
  config = makeConfig();
  EXPECT_EQ(errorOf([&] { tree.configure(config); }), std::string(kValueError) + "integer");
  EXPECT_TRUE(hasSection(config));
  for (const auto& [category, done] : applied) {
    if (category == ".root") {
      EXPECT_EQ(tree.ownThreshold(), done ? LoggingService::DEBUG : LoggingService::WARN);
    } else {
      EXPECT_EQ(ownThreshold(category), done ? levels.at(category) : -1) << category;
      EXPECT_EQ(records().count(category), done ? 1u : 0u) << category;
    }
  }
}

// ---- The section, read without errors ----

TEST_F(LoggingConfigurationTest, StaticSectionRecordsAndExportsCategories) {
  map_t config = configWith(data_t(mapOf(".root", mapOf("level", "w", "colour", "blue"),  // other keys ignored
                                         "x", mapOf("level", "Trace"), "y", data_t::borrowed("off"))));
  EXPECT_EQ(AbstractLoggingService::configure(config), LoggingService::WARN);
  EXPECT_EQ(AbstractLoggingService::defaultLogLevel, LoggingService::WARN);
  EXPECT_FALSE(AbstractLoggingService::setDefaultLogLevel);
  EXPECT_EQ(records(), (Records{{"x", {"Trace", ""}}, {"y", {"off", ""}}}));
  EXPECT_EQ(exported("x"), "Trace");
  EXPECT_EQ(exported("y"), "off");
  EXPECT_EQ(exported(".root"), "<unset>");
  EXPECT_FALSE(hasSection(config));
  EXPECT_EQ(config.size(), 1u);
}

TEST_F(LoggingConfigurationTest, ExportedTextIsExactAndKeptAgainstLaterSections) {
  map_t first = configWith(data_t(mapOf("a.b", "debug")));
  AbstractLoggingService::configure(first);
  EXPECT_EQ(exported("a.b"), "debug");
  EXPECT_FALSE(hasSection(first));

  map_t second = configWith(data_t(mapOf("a.b", "TRACE")));
  AbstractLoggingService::configure(second);
  EXPECT_EQ(exported("a.b"), "debug");
  EXPECT_EQ(records(), (Records{{"a.b", {"debug", ""}}}));
  EXPECT_FALSE(hasSection(second));
}

TEST_F(LoggingConfigurationTest, TreeSectionGivesLevelsAndFiles) {
  const std::string topFile = files.path("top.log");
  const std::string aFile = files.path("a.log");
  const std::string bFile = files.path("b.log");
  map_t config = configWith(data_t(mapOf(".root", mapOf("level", "error", "file", topFile),  //
                                         "a", mapOf("level", "DEBUG", "file", aFile),        //
                                         "b", mapOf("file", bFile), "c", data_t::borrowed("trace"))));
  EXPECT_EQ(tree.configure(config), LoggingService::ERROR);
  EXPECT_FALSE(hasSection(config));
  EXPECT_EQ(config.size(), 1u);
  EXPECT_FALSE(AbstractLoggingService::setDefaultLogLevel);

  EXPECT_EQ(tree.ownThreshold(), LoggingService::ERROR);
  EXPECT_EQ(ownThreshold("a"), LoggingService::DEBUG);
  EXPECT_EQ(ownThreshold("b"), -1);
  EXPECT_EQ(ownThreshold("c"), LoggingService::TRACE);
  EXPECT_EQ(tree.getFilename(), topFile);
  EXPECT_EQ(tree.findLogger("a.x")->getFilename(), aFile);
  EXPECT_EQ(tree.findLogger("b")->getFilename(), bFile);
  EXPECT_EQ(tree.findLogger("c")->getFilename(), topFile);
  EXPECT_EQ(records(), (Records{{"a", {"DEBUG", aFile}}, {"b", {"", bFile}}, {"c", {"trace", ""}}}));

  // a's subtree logs at DEBUG into a's own file; b follows the top's ERROR.
  EXPECT_TRUE(tree.findLogger("a.x")->logDebug("debug from %s", "a.x"));
  EXPECT_FALSE(tree.findLogger("b")->logWarn("not enabled"));
  EXPECT_TRUE(tree.findLogger("b")->logError("error from b"));
  EXPECT_TRUE(tree.findLogger("c")->logError("error from c"));
  EXPECT_TRUE(contains(messagesIn(aFile), "debug from a.x"));
  EXPECT_TRUE(contains(messagesIn(bFile), "error from b"));
  std::vector<std::string> top = messagesIn(topFile);
  EXPECT_TRUE(contains(top, "error from c"));
  EXPECT_FALSE(contains(top, "debug from a.x"));
  EXPECT_FALSE(contains(top, "error from b"));
}

// ---- Command line first, then the section ----

TEST_F(LoggingConfigurationTest, CommandLineWinsOverTheSection) {
  const std::vector<std::string> commandLine = {".root=ERROR", "a=DEBUG"};
  auto section = [] { return configWith(data_t(mapOf(".root", "INFO", "a", "TRACE", "b", "WARN"))); };
  const Records expected = {{"a", {"DEBUG", ""}}, {"b", {"WARN", ""}}};

  EXPECT_EQ(AbstractLoggingService::configure(commandLine), LoggingService::ERROR);
  map_t config = section();
  EXPECT_EQ(AbstractLoggingService::configure(config), LoggingService::ERROR);
  EXPECT_TRUE(AbstractLoggingService::setDefaultLogLevel);
  EXPECT_EQ(records(), expected);
  EXPECT_EQ(exported("a"), "DEBUG");
  EXPECT_EQ(exported("b"), "WARN");

  resetProcessState();
  EXPECT_EQ(tree.configure(commandLine), LoggingService::ERROR);
  config = section();
  EXPECT_EQ(tree.configure(config), LoggingService::ERROR);
  EXPECT_EQ(AbstractLoggingService::defaultLogLevel, LoggingService::ERROR);
  EXPECT_EQ(records(), expected);
  EXPECT_EQ(tree.ownThreshold(), LoggingService::ERROR);
  EXPECT_EQ(ownThreshold("a"), LoggingService::DEBUG);
  EXPECT_EQ(ownThreshold("b"), LoggingService::WARN);
  // The tree form exports nothing.
  EXPECT_EQ(exported("a"), "<unset>");
}

// Texts the command line overrides: the static form checks every level
// text, the tree form skips what it does not use (but still the shape).
TEST_F(LoggingConfigurationTest, OverriddenTextsAreCheckedOnlyByTheStaticForm) {
  struct Case {
    const char* name;
    std::function<data_t()> section;
    std::string staticError;
    std::string treeError;
  };
  const Case cases[] = {
      {"root level", [] { return data_t(mapOf(".root", "bogus")); }, std::string(kLevelError) + "bogus", "<no error>"},
      {"category level", [] { return data_t(mapOf("a", mapOf("level", "bogus"))); },
       std::string(kLevelError) + "bogus", "<no error>"},
      {"misspelt key", [] { return data_t(mapOf("a", mapOf("lvl", "bogus"))); },
       "Configuration error: zavuvivivuLogging values must be a string or contain a level element",
       "Unknown configuration element lvl in zavuvivivuLogging; did you mean level?"},
  };
  for (const Case& c : cases) {
    resetProcessState();
    AbstractLoggingService::configure({".root=ERROR", "a=DEBUG"});
    map_t config = configWith(c.section());
    EXPECT_EQ(errorOf([&] { AbstractLoggingService::configure(config); }), c.staticError) << c.name;

    resetProcessState();
    TreeLoggingService own;
    own.configure({".root=ERROR", "a=DEBUG"});
    config = configWith(c.section());
    EXPECT_EQ(errorOf([&] { own.configure(config); }), c.treeError) << c.name;
    EXPECT_EQ(own.ownThreshold(), LoggingService::ERROR) << c.name;
    EXPECT_EQ(own.findLogger("a")->ownThreshold(), LoggingService::DEBUG) << c.name;
  }
}

TEST_F(LoggingConfigurationTest, TreeRootFileAppliesWhenTheCommandLineSetTheLevel) {
  const std::string topFile = files.path("top.log");
  tree.configure({".root=ERROR"});
  map_t config = configWith(data_t(mapOf(".root", mapOf("level", "bogus", "file", topFile))));
  EXPECT_EQ(tree.configure(config), LoggingService::ERROR);
  EXPECT_EQ(tree.ownThreshold(), LoggingService::ERROR);
  EXPECT_EQ(tree.getFilename(), topFile);
}

TEST_F(LoggingConfigurationTest, BareLevelLeavesTheDefaultToTheSection) {
  EXPECT_EQ(AbstractLoggingService::configure({"DEBUG"}), LoggingService::DEBUG);
  EXPECT_FALSE(AbstractLoggingService::setDefaultLogLevel);
  map_t config = configWith(data_t(mapOf(".root", "INFO")));
  EXPECT_EQ(AbstractLoggingService::configure(config), LoggingService::INFO);

  resetProcessState();
  EXPECT_EQ(tree.configure({"DEBUG"}), LoggingService::DEBUG);
  EXPECT_EQ(tree.ownThreshold(), LoggingService::DEBUG);
  config = configWith(data_t(mapOf(".root", "INFO")));
  EXPECT_EQ(tree.configure(config), LoggingService::INFO);
  EXPECT_EQ(tree.ownThreshold(), LoggingService::INFO);
}

// ---- Command-line settings ----

TEST_F(LoggingConfigurationTest, CommandLineSettings) {
  struct Case {
    std::vector<std::string> settings;
    int defaultLevel;
    bool pinned;  // setDefaultLogLevel
    Records records;
    int topThreshold;                  // tree form; a fresh top node has WARN
    std::map<std::string, int> nodes;  // tree form: own thresholds
  };
  const Case cases[] = {
      {{"a.b=warn"}, LoggingService::INFO, false, {{"a.b", {"warn", ""}}}, LoggingService::WARN,
       {{"a.b", LoggingService::WARN}, {"a", -1}}},
      // The empty category is the node "<root>", not the default.
      {{"=ERROR"}, LoggingService::INFO, false, {{"", {"ERROR", ""}}}, LoggingService::WARN,
       {{"", LoggingService::ERROR}}},
      {{"INFO"}, LoggingService::INFO, false, {}, LoggingService::INFO, {{"", -1}}},
      {{"e"}, LoggingService::ERROR, false, {}, LoggingService::ERROR, {}},
      {{".root=debug"}, LoggingService::DEBUG, true, {}, LoggingService::DEBUG, {}},
      {{".root=debug", "Warn"}, LoggingService::WARN, true, {}, LoggingService::WARN, {}},
      // Split at the first "=": the level text is the rest.
      {{"x=crit=1"}, LoggingService::INFO, false, {{"x", {"crit=1", ""}}}, LoggingService::WARN,
       {{"x", LoggingService::CRIT}}},
      {{"a=DEBUG", "b=trace"}, LoggingService::INFO, false, {{"a", {"DEBUG", ""}}, {"b", {"trace", ""}}},
       LoggingService::WARN, {{"a", LoggingService::DEBUG}, {"b", LoggingService::TRACE}}},
  };
  for (const Case& c : cases) {
    std::string name = c.settings.front();
    resetProcessState();
    EXPECT_EQ(AbstractLoggingService::configure(c.settings), c.defaultLevel) << name;
    EXPECT_EQ(AbstractLoggingService::setDefaultLogLevel, c.pinned) << name;
    EXPECT_EQ(records(), c.records) << name;
    for (const auto& [category, record] : c.records) EXPECT_EQ(exported(category), record.first) << name;

    resetProcessState();
    TreeLoggingService own;
    EXPECT_EQ(own.configure(c.settings), c.defaultLevel) << name;
    EXPECT_EQ(AbstractLoggingService::setDefaultLogLevel, c.pinned) << name;
    EXPECT_EQ(records(), c.records) << name;
    EXPECT_EQ(own.ownThreshold(), c.topThreshold) << name;
    for (const auto& [category, level] : c.nodes) {
      EXPECT_EQ(own.findLogger(category)->ownThreshold(), level) << name << " " << category;
    }
    for (const auto& [category, record] : c.records) EXPECT_EQ(exported(category), "<unset>") << name;
  }
}

TEST_F(LoggingConfigurationTest, CommandLineReplacesTheLevelTextAndKeepsTheFile) {
  AbstractLoggingService::configuredLogLevels.try_emplace("a", "debug", "a.log");
  AbstractLoggingService::configure({"a=error"});
  EXPECT_EQ(records(), (Records{{"a", {"error", "a.log"}}}));
  EXPECT_EQ(exported("a"), "error");

  tree.configure({"a=warn"});
  EXPECT_EQ(records(), (Records{{"a", {"warn", "a.log"}}}));
  EXPECT_EQ(ownThreshold("a"), LoggingService::WARN);
}

TEST_F(LoggingConfigurationTest, CommandLineErrorsKeepEarlierSettings) {
  struct Case {
    std::vector<std::string> settings;
    std::string error;
    Records records;  // what the settings before the bad one recorded
  };
  const Case cases[] = {
      {{"a=bogus"}, std::string(kLevelError) + "bogus", {}},
      {{"bogus"}, std::string(kLevelError) + "bogus", {}},
      {{""}, kLevelError, {}},
      {{".root="}, kLevelError, {}},
      {{"b=debug", "a=", "c=info"}, kLevelError, {{"b", {"debug", ""}}}},
  };
  for (const Case& c : cases) {
    std::string name = c.settings.back();
    resetProcessState();
    EXPECT_EQ(errorOf([&] { AbstractLoggingService::configure(c.settings); }), c.error) << name;
    EXPECT_EQ(records(), c.records) << name;
    EXPECT_FALSE(AbstractLoggingService::setDefaultLogLevel) << name;

    resetProcessState();
    TreeLoggingService own;
    EXPECT_EQ(errorOf([&] { own.configure(c.settings); }), c.error) << name;
    EXPECT_EQ(records(), c.records) << name;
    EXPECT_EQ(own.ownThreshold(), LoggingService::WARN) << name;
  }
}

// ---- Applied while the process logs ----

// Each round applies a section while other threads log through the
// categories it configures and the logs rotate. Run under TSan. Once a round
// is applied and the rotations have stopped, each category it gave a file
// writes to the current rotation's expansion of it, also when its logger was
// made while a rotation ran; and every line lands in one of the log files,
// once and whole.
TEST_F(LoggingConfigurationTest, SectionAppliedWhileCategoriesLogAndLogsRotate) {
  constexpr int kWriters = 3;
  constexpr int kRounds = 6;
  constexpr int kCategoriesPerRound = 8;  // TSan follows at most 64 locks held at once.
  ASSERT_TRUE(tree.setFilename(LogfileName(files.path("top_${ID}.log"), true), false));
  // Category k of a round lies below writer k % kWriters's own branch.
  auto categoryOf = [](int round, int k) {
    return "w" + std::to_string(k % kWriters) + ".r" + std::to_string(round) + "n" + std::to_string(k);
  };

  std::atomic<int> applied{0};  // rounds applied so far
  std::atomic<bool> done{false};
  std::atomic<int> lines{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([&, t] {
      testing::RandomPause pause(static_cast<unsigned>(t + 1));
      for (int i = 0; !done.load(); ++i) {
        // A category of a round applied already or being applied.
        int round = std::min(static_cast<int>(pause.below(static_cast<unsigned>(applied.load() + 1))), kRounds - 1);
        int k = static_cast<int>(pause.below(kCategoriesPerRound / kWriters)) * kWriters + t;
        tree.findLogger(categoryOf(round, k))->logForce("line %d.%d", t, i);
        lines.fetch_add(1);
        pause(50);
      }
    });
  }
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<bool> roundApplied{false};
    std::thread rotator([&] {
      testing::RandomPause pause(static_cast<unsigned>(round + 100));
      while (!roundApplied.load()) {
        LogfileName::rotateNames();
        DefaultLoggingService::reopenAll();
        pause(100);
      }
    });
    map_t section;
    for (int k = 0; k < kCategoriesPerRound; ++k) {
      std::string category = categoryOf(round, k);
      section[data_t(category.c_str())] =
          data_t(mapOf("level", k % 2 == 0 ? "DEBUG" : "INFO", "file", files.path(category + "_${ID}.log").c_str()));
    }
    map_t config = configWith(data_t(std::move(section)));
    EXPECT_EQ(tree.configure(config), LoggingService::INFO);
    applied.fetch_add(1);
    roundApplied.store(true);
    rotator.join();

    const std::string id = LogfileName("${ID}", true).concreteName();
    for (int k = 0; k < kCategoriesPerRound; ++k) {
      std::string category = categoryOf(round, k);
      EXPECT_EQ(ownThreshold(category), k % 2 == 0 ? LoggingService::DEBUG : LoggingService::INFO) << category;
      tree.findLogger(category)->logForce("applied %s", category.c_str());
      EXPECT_TRUE(contains(messagesIn(files.path(category + "_" + id + ".log")), "applied " + category)) << category;
    }
  }
  done.store(true);
  for (std::thread& writer : writers) writer.join();

  std::set<std::string> seen;
  for (const auto& entry : std::filesystem::directory_iterator(files.path(""))) {
    for (const std::string& message : messagesIn(entry.path().string())) {
      if (message.rfind("line ", 0) == 0) {
        EXPECT_TRUE(seen.insert(message).second) << message;
      }
    }
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(lines.load()));
}

}  // namespace
}  // namespace com::veloq::logging
