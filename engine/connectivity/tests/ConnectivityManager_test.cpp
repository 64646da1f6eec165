/*
 * Builds ConnectivityManager objects from small YAML texts and checks what the constructor makes
 * of them: the sections it takes, the normalised plug-ins and chains, the log lines, and the exact
 * text it throws. A test parses its YAML with yamlMap, may patch in values by hand, constructs a
 * manager on the stack and reads its fields back. RecordedEngineLog is declared before the
 * manager, so it outlives it and can drop the static logger last. The constructor strips sections
 * from the map it is given, so later checks read the manager's own configuration. The singleton
 * test goes through create and release instead, and ends with nothing published.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HostTestConfig.h"
#include "config/ConfigLogger.h"
#include "config/YAMLParser.h"
#include "connectivity/PluginHostClasses.h"
#include "connectivity/get.h"
#include "testsupport/EngineLogScope.h"
#include "testsupport/ScratchDirectory.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using hosttest::yamlMap;

using com::veloq::logging::LoggingService;

// The engine's log at DEBUG while a test runs; the manager's logger is made
// under it and goes with it.
class RecordedEngineLog {
 public:
  RecordedEngineLog() : scope_(LoggingService::DEBUG) {}
  // The destructor body runs before scope_ is destroyed, so the static logger is dropped while the
  // log scope it was made under still exists. Leaving it set would carry this test's logger into
  // the next test.
  ~RecordedEngineLog() { ConnectivityManager::logger.reset(); }
  std::vector<std::string> lines() {
    // Only the text is kept, in log order and whatever the level; debugLines is the one that
    // filters by level.
    std::vector<std::string> all;
    for (const auto& line : scope_.log.lines()) all.push_back(line.text);
    return all;
  }
  std::vector<std::string> debugLines() { return scope_.log.linesAt(LoggingService::DEBUG); }

 private:
  com::veloq::zavuvivivu::testsupport::EngineLogScope scope_;
};

// The construction's failure text, or "" when it succeeds.
std::string failure(map_t config) {
  // The constructor takes sections out of the map it is given, so it works on this function's own
  // parameter. On success the manager is destroyed again before "" is returned.
  try {
    ConnectivityManager manager(nullptr, config);
  } catch (const std::exception& e) {
    // Only exceptions derived from std::exception become text; anything else passes through and
    // fails the calling test.
    return e.what();
  }
  return "";
}

// Returns a reference into the map, so it is valid only as long as the map and that entry are. A
// missing key throws with its name, which makes a failed test readable and avoids dereferencing
// end().
const data_t& at(const map_t& map, const char* key) {
  auto entry = map.find(data_t(key));
  if (entry == map.end()) throw std::runtime_error(std::string("no key ") + key);
  return entry->second;
}

bool has(const map_t& map, const char* key) { return map.find(data_t(key)) != map.end(); }

TEST(ConnectivityConfigurationTest, WithoutConnectivitySectionsTheFourSectionsAreMadePresent) {
  RecordedEngineLog log;
  map_t config = yamlMap("other: {a: 1}\n");
  ConnectivityManager manager(nullptr, config);
  const map_t& kept = manager.getConfiguration();
  // The unrelated section is in both maps after construction: this line would throw if the
  // constructor had taken "other" away from the caller, as it does with its own sections.
  EXPECT_TRUE(at(kept, "other") == at(config, "other"));
  for (const char* section : {"startChains", "chainLinkPlugins", "dynamicChains", "dynamicChainManagers"}) {
    ASSERT_TRUE(has(kept, section)) << section;
    EXPECT_TRUE(get<const map_t&>(at(kept, section)).empty()) << section;
  }
  EXPECT_FALSE(manager.javaPluginsConfigured);
  EXPECT_TRUE(manager.dynamicChainDefinitions.empty());
  EXPECT_TRUE(manager.dynamicChainsByTransport.empty());
  EXPECT_EQ(manager.uniqueChainNameLimit, 1000u);
}

TEST(ConnectivityConfigurationTest, TheCallersMapLosesItsFiveSectionsEvenWhenACheckFails) {
  RecordedEngineLog log;
  map_t config = yamlMap(
      "plugins: {x: {libraryName: a, class: A}}\n"
      "chainLinkPlugins: {x: {libraryName: b, class: B}}\n"
      "startChains: {}\ndynamicChains: {}\ndynamicChainManagers: {}\nother: 1\n");
  try {
    // The plug-in x stands in both the old and the new section, which the constructor refuses
    // instead of letting one definition win.
    ConnectivityManager manager(nullptr, config);
    ADD_FAILURE() << "the duplicate was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Duplicate entry 'x' in plugins and chainLinkPlugins configuration sections");
  }
  // Six keys went in and five were removed, although the constructor threw. A caller therefore
  // cannot correct the duplicate and retry with the same map, because its sections are already
  // gone.
  EXPECT_EQ(config.size(), 1u);
  EXPECT_TRUE(has(config, "other"));
}

TEST(ConnectivityConfigurationTest, OldPluginsMergeIntoChainLinkPlugins) {
  RecordedEngineLog log;
  map_t config = yamlMap(
      "plugins: {x: {libraryName: a, class: A}}\n"
      "chainLinkPlugins: {y: {libraryName: b, class: B}}\n");
  ConnectivityManager manager(nullptr, config);
  const map_t& plugins = get<const map_t&>(at(manager.getConfiguration(), "chainLinkPlugins"));
  EXPECT_TRUE(has(plugins, "x"));
  EXPECT_TRUE(has(plugins, "y"));
  // After the merge the old section name is not kept, so readers of the configuration need to look
  // in chainLinkPlugins only.
  EXPECT_FALSE(has(manager.getConfiguration(), "plugins"));
}

// The loader reads YAML scalars as strings; empty and integer values are
// put in by hand.
map_t& section(map_t& config, const char* key) { return get<map_t&>(config[data_t(key)]); }

// One rejected configuration. The YAML is parsed first, then adjust may overwrite parts of the
// map, and message must equal the whole exception text. The lambdas capture nothing, which is what
// lets them convert to a plain function pointer.
struct Refusal {
  const char* yaml;
  void (*adjust)(map_t& config);  // null: the YAML as read
  const char* message;
};

class ConnectivityConfigurationRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(ConnectivityConfigurationRefusalTest, NamesWhatIsWrong) {
  RecordedEngineLog log;
  map_t config = yamlMap(GetParam().yaml);
  if (GetParam().adjust != nullptr) GetParam().adjust(config);
  // failure gives "" for an accepted configuration, so a case that stops being refused shows up as
  // a mismatch too. The YAML text is printed to tell the cases apart.
  EXPECT_EQ(failure(std::move(config)), GetParam().message) << GetParam().yaml;
}

// The wording differs from check to check, so each text is spelled out. An empty value is "empty"
// under plugins but "null" under chainLinkPlugins and dynamicChains; an integer is "integer" for a
// plug-in section but "int" for dynamicChains/d. The unquoted 3 read from YAML is a string, while
// data_t(3L) is an integer. In a chain the position matters: t alone in d is looked up as a host
// plugin, whereas veloq.eventString in second place is reported as an unknown plugin.
INSTANTIATE_TEST_SUITE_P(
    Sections, ConnectivityConfigurationRefusalTest,
    ::testing::Values(
        Refusal{"plugins: [a, b]\n", nullptr,
                "Connectivity plug-ins: Invalid type list for plugins configurations, expecting a map"},
        Refusal{"other: 1\n", [](map_t& c) { c[data_t("plugins")] = data_t(); },
                "Connectivity plug-ins: Invalid type empty for plugins configurations, expecting a map"},
        Refusal{"plugins: {}\n", [](map_t& c) { c[data_t("chainLinkPlugins")] = data_t(3L); },
                "Connectivity plug-ins: Invalid type integer for chainLinkPlugins configurations, expecting a map"},
        Refusal{"other: 1\n", [](map_t& c) { c[data_t("chainLinkPlugins")] = data_t(); },
                "Connectivity plug-ins: Invalid type null for chainLinkPlugins configurations, expecting a map"},
        Refusal{"chainLinkPlugins: 3\n", nullptr,
                "Connectivity plug-ins: Invalid type string for chainLinkPlugins configurations, expecting a map"},
        Refusal{"other: 1\n", [](map_t& c) { c[data_t("dynamicChains")] = data_t(); },
                "Connectivity plug-ins: Invalid type null for dynamicChains configuration, expecting a map"},
        Refusal{"dynamicChains: {d: []}\n", [](map_t& c) { section(c, "dynamicChains")[data_t("d")] = data_t(3L); },
                "Connectivity plug-ins: Invalid type int for dynamicChains/d configuration, expecting a list"},
        Refusal{"chainLinkPlugins: {veloq.myCodec: {libraryName: l, class: C}}\n", nullptr,
                "Connectivity plug-ins: Plugin names cannot use the \"veloq.*\" namespace."},
        Refusal{"chainLinkPlugins: {}\n", [](map_t& c) { section(c, "chainLinkPlugins")[data_t("p")] = data_t(); },
                "Get from empty"},
        // Without "libraryName" the entry would be taken for a Java plug-in.
        Refusal{"chainLinkPlugins: {mqtt: {libraryNme: brokerlink-transport, class: MQTTManager}}\n", nullptr,
                "Unknown configuration element libraryNme in chainLinkPlugins/mqtt; did you mean libraryName?"},
        Refusal{"chainLinkPlugins: {c: {libraryName: l, class: C, globalConfig: {a: 1}, directry: /opt}}\n", nullptr,
                "Unknown configuration element directry in chainLinkPlugins/c; did you mean directory?"},
        Refusal{"chainLinkPlugins: {t: {libraryName: l, class: T}}\ndynamicChains: {d: [t]}\n", nullptr,
                "Connectivity plug-ins: unknown host plugin t in dynamic chain d"},
        Refusal{"chainLinkPlugins: {t: {libraryName: l, class: T}}\n"
                "dynamicChains: {d: [veloq.eventMap, veloq.eventString, t]}\n",
                nullptr, "Connectivity plug-ins: unknown plugin veloq.eventString in dynamic chain d"},
        Refusal{"dynamicChains: {d: [veloq.eventMap, x]}\n",
                [](map_t& c) { get<list_t&>(section(c, "dynamicChains")[data_t("d")])[1] = data_t(7L); },
                "Connectivity plug-ins: Visit type error: integer in dynamic chain d"}));

// Which key a two-entry map names depends on the map's slot order.
TEST(ConnectivityConfigurationTest, AChainEntryOfTwoPluginsNamesTheKeyMetFirst) {
  RecordedEngineLog log;
  map_t config = yamlMap(
      "chainLinkPlugins: {t: {libraryName: l, class: T}, u: {libraryName: l, class: U}}\n"
      "dynamicChains: {d: [veloq.eventMap, {t: {}, u: {}}]}\n");
  const list_t& d = get<const list_t&>(at(get<const map_t&>(at(config, "dynamicChains")), "d"));
  // The key is copied into a string here because d refers into config, which the next statement
  // moves away. Reading it from the map also keeps the test independent of the slot order.
  const std::string first = get<std::string>(get<const map_t&>(d[1]).begin()->first);
  EXPECT_EQ(failure(std::move(config)),
            "Connectivity plug-ins: Invalid format in YAML around the key '" + first + "' in dynamic chain d");
}

TEST(ConnectivityConfigurationTest, OnlyTheExactVeloqPrefixIsReserved) {
  RecordedEngineLog log;
  // The reserved prefix is matched with its case and its dot: Veloq.myCodec differs in the first
  // letter and veloqx has no dot after veloq, so both are ordinary plug-in names.
  EXPECT_EQ(failure(yamlMap("chainLinkPlugins: {Veloq.myCodec: {libraryName: l, class: C}, "
                            "veloqx: {libraryName: l, class: D}}\n")),
            "");
}

TEST(ConnectivityConfigurationTest, LegacyNamesAreUpdatedAndLoggedByKey) {
  RecordedEngineLog log;
  map_t config = yamlMap(
      "chainLinkPlugins:\n"
      "  ov: {libraryName: l, class: OVTransport}\n"
      "  http: {libraryName: HTTPServer, class: H}\n");
  ConnectivityManager manager(nullptr, config);
  const map_t& plugins = get<const map_t&>(at(manager.getConfiguration(), "chainLinkPlugins"));
  // A class of OVTransport is rewritten to OVManager, and below a libraryName of HTTPServer to
  // HTTPServerManager. The other values, l and H, match no legacy name.
  EXPECT_EQ(get<std::string>(at(get<const map_t&>(at(plugins, "ov")), "class")), "OVManager");
  EXPECT_EQ(get<std::string>(at(get<const map_t&>(at(plugins, "http")), "libraryName")), "HTTPServerManager");
  std::vector<std::string> debug = log.debugLines();
  // The line names the changed key and not the plug-in. One class and one libraryName were
  // rewritten here, so each line appears once; entries left as they are log nothing.
  EXPECT_EQ(std::count(debug.begin(), debug.end(), "Updating connectivity config for class"), 1);
  EXPECT_EQ(std::count(debug.begin(), debug.end(), "Updating connectivity config for libraryName"), 1);
}

TEST(ConnectivityConfigurationTest, APluginEntryTakesItsFiveKeys) {
  RecordedEngineLog log;
  // Together the two entries use all five accepted keys: libraryName, class, directory,
  // globalConfig and classpath. Any other key is refused, as the misspelt ones among the refusal
  // cases show.
  EXPECT_EQ(failure(yamlMap("chainLinkPlugins:\n"
                            "  c: {libraryName: l, class: C, directory: /opt/x, globalConfig: {a: 1}}\n"
                            "  j: {class: com.example.J, classpath: [a.jar], globalConfig: {}}\n")),
            "");
}

TEST(ConnectivityConfigurationTest, AnEntryWithoutLibraryNameNeedsJava) {
  RecordedEngineLog log;
  map_t config = yamlMap("chainLinkPlugins: {j: {class: com.example.J}}\n");
  ConnectivityManager manager(nullptr, config);
  // The missing libraryName is what marks an entry as Java; the class name plays no part in this.
  // One such entry is enough to set the flag.
  EXPECT_TRUE(manager.javaPluginsConfigured);
}

TEST(ConnectivityConfigurationTest, DynamicChainsAreNormalisedAndIndexedByTransport) {
  RecordedEngineLog log;
  map_t config = yamlMap(
      "chainLinkPlugins: {c: {libraryName: l, class: C}, t: {libraryName: l, class: T}}\n"
      "dynamicChains:\n"
      "  d: [veloq.eventMap, c, t]\n"
      "  e: [veloq.eventString, {t: {k: v}}]\n"
      "  empty: []\n");
  ConnectivityManager manager(nullptr, config);
  const list_t& d = get<const list_t&>(at(manager.dynamicChainDefinitions, "d"));
  ASSERT_EQ(d.size(), 3u);
  // A plug-in written as a bare name becomes a map with one entry, from the name to an empty map,
  // so that code reading the definitions meets a single form: c turns into {c: {}}.
  const char* names[] = {"veloq.eventMap", "c", "t"};
  for (size_t i = 0; i < 3; ++i) {
    const map_t& entry = get<const map_t&>(d[i]);
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_TRUE(get<const map_t&>(at(entry, names[i])).empty()) << names[i];
  }
  // A chain without plug-ins is left out of the definitions and is not treated as an error.
  EXPECT_FALSE(has(manager.dynamicChainDefinitions, "empty"));
  // Both d and e end in t, so the entry for t holds two chains, keyed by chain name, each with its
  // full normalised list. The lookup for e shows that the settings {k: v} written under t survive.
  const map_t& byT = get<const map_t&>(at(manager.dynamicChainsByTransport, "t"));
  EXPECT_EQ(byT.size(), 2u);
  EXPECT_TRUE(at(byT, "d") == at(manager.dynamicChainDefinitions, "d"));
  EXPECT_EQ(get<std::string>(at(get<const map_t&>(at(get<const map_t&>(get<const list_t&>(at(byT, "e"))[1]), "t")),
                                "k")),
            "v");
  // Normalising does not touch the kept configuration: there the second element of d is still the
  // string "c", while dynamicChainDefinitions holds {c: {}}.
  const list_t& kept = get<const list_t&>(at(get<const map_t&>(at(manager.getConfiguration(), "dynamicChains")), "d"));
  EXPECT_EQ(get<std::string>(kept[1]), "c");
}

TEST(ConnectivityConfigurationTest, TheConfigurationLineMasksSecrets) {
  RecordedEngineLog log;
  map_t config = yamlMap(
      "dynamicChainManagers:\n"
      "  mqtt: {transport: t, managerConfig: {authentication: {username: u, password: hunter2}, "
      "Authorization: Bearer-x, cookie: c0}}\n");
  // The transport t is defined nowhere in this map, and construction still succeeds; unlike the
  // plug-ins of dynamicChains, it is not looked up at this point.
  ConnectivityManager manager(nullptr, config);
  std::string line;
  for (const std::string& l : log.debugLines()) {
    // rfind with position 0 can match only at the start, so this tests for the prefix without
    // scanning the rest of the line.
    if (l.rfind("Initializing Connectivity configuration from: ", 0) == 0) line = l;
  }
  ASSERT_FALSE(line.empty());
  EXPECT_NE(line.find("****"), std::string::npos) << line;
  // The three values lie under password, one level deeper, and under Authorization and cookie, so
  // masking has to work at both depths and with either case of initial. The key username must stay
  // readable.
  for (const char* secret : {"hunter2", "Bearer-x", "c0"}) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  EXPECT_NE(line.find("username"), std::string::npos) << line;
}

TEST(ConnectivityConfigurationTest, AYamlFileReadByTheLoaderGivesTheSameManager) {
  RecordedEngineLog log;
  com::veloq::zavuvivivu::testsupport::ScratchDirectory dir("connectivity-config");
  const std::string path = dir.path() + "/connectivity.yaml";
  // The stream is a temporary that is destroyed at the end of this statement, which flushes and
  // closes the file before the parser opens it.
  std::ofstream(path) << "chainLinkPlugins:\n  t:\n    libraryName: l\n    class: MQTTTransport\n"
                         "dynamicChains:\n  d:\n    - veloq.eventMap\n    - t\n";
  com::veloq::YAMLParser parser;
  com::veloq::ConfigLogger logger(nullptr);
  std::vector<std::string> files{path};
  parser.loadYamlFiles(files, logger);
  ConnectivityManager manager(nullptr, parser.configuration);
  const map_t& plugins = get<const map_t&>(at(manager.getConfiguration(), "chainLinkPlugins"));
  EXPECT_EQ(get<std::string>(at(get<const map_t&>(at(plugins, "t")), "class")), "MQTTManager");
  EXPECT_TRUE(has(get<const map_t&>(at(manager.dynamicChainsByTransport, "t")), "d"));
  // The parser's own map was the constructor's argument, so it loses its sections like any other
  // caller's map. The parser cannot be used to build a second manager from them.
  EXPECT_FALSE(has(parser.configuration, "chainLinkPlugins"));
}

TEST(ConnectivityConfigurationTest, TheSingletonIsPublishedAndGone) {
  RecordedEngineLog log;
  // Clears whatever an earlier test may have published, since the singleton is shared by the whole
  // process.
  ConnectivityManager::release();
  EXPECT_EQ(ConnectivityManager::getSingleton(false), nullptr);
  try {
    // The argument decides what happens when no manager is published: false gives a null pointer,
    // true throws with the shutdown text, even if none has been created since.
    ConnectivityManager::getSingleton(true);
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Shutdown has already been called");
  }
  map_t config = yamlMap("chainLinkPlugins: {j: {class: J}}\n");
  EXPECT_TRUE(ConnectivityManager::create(nullptr, config));
  EXPECT_NE(ConnectivityManager::getSingleton(true), nullptr);
  map_t again;
  // An empty map is a valid configuration, as other tests show, so this throw comes from the
  // manager that is still published. After release a new create is possible again.
  EXPECT_THROW(ConnectivityManager::create(nullptr, again), std::runtime_error);
  ConnectivityManager::release();
  EXPECT_EQ(ConnectivityManager::getSingleton(false), nullptr);
  map_t bad = yamlMap("plugins: 1\n");
  EXPECT_THROW(ConnectivityManager::create(nullptr, bad), std::runtime_error);
  // A constructor that throws inside create must not leave a half-made manager behind as the
  // singleton.
  EXPECT_EQ(ConnectivityManager::getSingleton(false), nullptr);
}

TEST(ConnectivityConfigurationTest, LookupsWithoutChainsFailWithTheirTexts) {
  RecordedEngineLog log;
  map_t config;
  ConnectivityManager manager(nullptr, config);
  // The lookups are stored as functions so that each runs inside the try block of the loop. They
  // capture the manager by reference, and the direction true is printed as TOWARDS_HOST.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { manager.getChainById("c"); }, "Connectivity chain instance with id \"c\" does not exist"},
      {[&] { manager.getChainByChannel("a", true); },
       "No chain instance exists with channel and direction combination of \"a\" and TOWARDS_HOST"},
  };
  for (const auto& [lookup, text] : cases) {
    try {
      lookup();
      ADD_FAILURE() << "no throw: " << text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), text);
    }
  }
}

TEST(ConnectivityConfigurationTest, TheChainCreationLineMasksTheDefinitionsSecrets) {
  RecordedEngineLog log;
  map_t config;
  ConnectivityManager manager(nullptr, config);
  data_t definition(yamlMap("d: [{veloq.nosuch: {password: hunter2, user: u}}]\n").copy());
  // entries refers into definition, so definition has to stay alive and unchanged until
  // createChain has returned.
  const list_t& entries = get<const list_t&>(get<map_t&>(definition)[data_t("d")]);
  // No plug-in is called veloq.nosuch, so the creation fails. The log line checked below must
  // therefore be written before the failure, with the password already masked.
  EXPECT_THROW(manager.createChain("c", "", "", list_t(), entries, map_t(), false, nullptr), std::runtime_error);
  std::string line;
  for (const std::string& l : log.debugLines()) {
    if (l.rfind("Connectivity plug-ins: Creating chain c from ", 0) == 0) line = l;
  }
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  EXPECT_NE(line.find("user"), std::string::npos) << line;
  // A failed creation must not leave the id "c" reserved, or a later attempt with the same id
  // would find it taken.
  EXPECT_TRUE(manager.chainIdsInUse.empty());
}

// Has no what(), so handleException cannot obtain a text from it and falls back to "Unknown
// Exception".
struct NotAStandardException {};

TEST(ConnectivityConfigurationTest, HandleExceptionLogsTheHandledException) {
  RecordedEngineLog log;
  map_t config;
  ConnectivityManager manager(nullptr, config);
  try {
    throw std::runtime_error("boom");
  } catch (...) {
    // No exception is passed in: handleException finds the one being handled, so it has to be
    // called from within a catch block. Its text fills the last %s, after the extra arguments,
    // here "p" and then "boom".
    ConnectivityManager::handleException(*ConnectivityManager::logger, LoggingService::WARN, false,
                                         "Ignoring exception from %s: %s", "p");
  }
  try {
    throw NotAStandardException{};
  } catch (...) {
    ConnectivityManager::handleException(*ConnectivityManager::logger, LoggingService::ERROR, false, "Failed: %s");
  }
  std::vector<std::string> lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Ignoring exception from p: boom"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed: Unknown Exception"), lines.end());
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
