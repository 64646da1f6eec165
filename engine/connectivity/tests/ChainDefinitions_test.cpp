#include "connectivity/ChainDefinitions.h"

#include <gtest/gtest.h>

#include <string>

#include "config/ConfigLogger.h"
#include "config/YAMLParser.h"
#include "connectivity/get.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

data_t yaml(const std::string& text) {
  com::veloq::ConfigLogger logger(nullptr);
  return com::veloq::YAMLParser::parseString(text, logger);
}

template <typename Call>
std::string failure(Call call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

data_t oneEntry(const char* name) {
  map_t map;
  map[data_t(name)] = data_t(map_t());
  return data_t(std::move(map));
}

struct EntryCase {
  data_t (*make)();
  const char* name;     // GetStringOrKey's answer, or null when it throws
  const char* message;  // its failure text
};

class ChainDefinitionsEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ChainDefinitionsEntryTest, GetStringOrKeyNamesThePlugin) {
  const EntryCase& c = GetParam();
  data_t entry = c.make();
  if (c.name != nullptr) {
    EXPECT_EQ(entry.apply_visitor(GetStringOrKey()), c.name);
  } else {
    EXPECT_EQ(failure([&] { entry.apply_visitor(GetStringOrKey()); }), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ChainDefinitionsEntryTest,
    ::testing::Values(EntryCase{[] { return data_t("p"); }, "p", nullptr},
                      EntryCase{[] { return oneEntry("p"); }, "p", nullptr},
                      EntryCase{[] { return data_t(3L); }, nullptr, "Visit type error: integer"},
                      EntryCase{[] { return data_t(true); }, nullptr, "Visit type error: boolean"},
                      EntryCase{[] { return data_t(1.5); }, nullptr, "Visit type error: double"},
                      EntryCase{[] { return data_t(); }, nullptr, "Visit type error: empty"},
                      EntryCase{[] { return yaml("[a]"); }, nullptr, "Visit type error: list"},
                      EntryCase{[] { return data_t(map_t()); }, nullptr, "Invalid format in YAML, empty map"}));

TEST(ChainDefinitionsEntryNamesTest, AMapOfTwoEntriesNamesTheKeyMetFirst) {
  data_t entry = yaml("{p: {}, q: {}}");
  const std::string first = get<std::string>(get<const map_t&>(entry).begin()->first);
  EXPECT_EQ(failure([&] { entry.apply_visitor(GetStringOrKey()); }),
            "Invalid format in YAML around the key '" + first + "'");
}

TEST(ChainDefinitionsSplitTest, AnEmptyEntryLeavesBothOutputs) {
  std::string name = "kept";
  map_t config;
  config[data_t("k")] = data_t("v");
  data_t().apply_visitor(configVisitor{name, config});
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(config.size(), 1u);
}

TEST(ChainDefinitionsSplitTest, ASingleEntryMapGivesNameAndConfiguration) {
  std::string name;
  map_t config;
  yaml("{p: {a: 1}}").apply_visitor(configVisitor{name, config});
  EXPECT_EQ(name, "p");
  EXPECT_EQ(get<std::string>(config.find(data_t("a"))->second), "1");
}

TEST(ChainDefinitionsSplitTest, BadEntriesAreNamed) {
  struct {
    const char* yaml;
    const char* message;
  } cases[] = {
      {"{p: [1]}",
       "Connectivity plug-ins: Invalid type list for plugin configuration, expecting a dictionary. Plugin name : p"},
      {"{}", "Connectivity plug-ins: Unexpected empty object in chain specification"},
      {"{p: {}, q: {}}", "Connectivity plug-ins: Unexpected map of more than one element for a chain entry"},
      {"[p]", "Connectivity plug-ins: Incorrect type in yaml for plugin"},
  };
  for (const auto& c : cases) {
    std::string name;
    map_t config;
    data_t entry = yaml(c.yaml);
    EXPECT_EQ(failure([&] { entry.apply_visitor(configVisitor{name, config}); }), c.message) << c.yaml;
  }
  std::string name;
  map_t config;
  data_t others[] = {data_t(3L), data_t(true), data_t(2.5)};
  for (data_t& other : others) {
    EXPECT_EQ(failure([&] { other.apply_visitor(configVisitor{name, config}); }),
              "Connectivity plug-ins: Incorrect type in yaml for plugin");
  }
}

TEST(ChainDefinitionsLookupTest, FindsNestedKeysAndNamesTheMissingOne) {
  data_t config = yaml("chainLinkPlugins: {p: {globalConfig: {a: 1}}}");
  const map_t& map = get<const map_t&>(config);
  EXPECT_EQ(get<std::string>(
                get<const map_t&>(find_in_config(map, "c", "chainLinkPlugins", std::string("p"), "globalConfig"))
                    .find(data_t("a"))
                    ->second),
            "1");
  EXPECT_EQ(failure([&] { find_in_config(map, "c", "chainLinkPlugins", "p", "missing"); }),
            "Unable to find plugin: missing for the chain: c");
  EXPECT_EQ(failure([&] { find_in_config(map, "c", "nothere", "p"); }),
            "Unable to find plugin: nothere for the chain: c");
  const char* none = nullptr;
  EXPECT_EQ(failure([&] { find_in_config(map, "c", none); }),
            "Cannot use a null char* as a data_t value (consider using an empty data_t() instead)");
}

map_t properties(const std::string& text) {
  data_t parsed = yaml(text);
  return std::move(get<map_t&>(parsed));
}

TEST(ChainDefinitionsTagsTest, TagsAreReplacedInKeysAndValuesInnermostFirst) {
  map_t props = properties("{b: x, ax: y, k: key, raw: '@{b}'}");
  data_t definition = yaml("[veloq.eventMap, {t: {'@{k}': '@{a@{b}}', plain: '@{raw}', end: 'v@'}}]");
  get<map_t&>(get<map_t&>(get<list_t&>(definition)[1])[data_t("t")])[data_t("n")] = data_t(3L);
  replaceTags(props, definition, "c");
  const map_t& config = get<const map_t&>(get<const map_t&>(get<const list_t&>(definition)[1]).find(data_t("t"))->second);
  EXPECT_EQ(get<std::string>(config.find(data_t("key"))->second), "y");
  EXPECT_EQ(get<std::string>(config.find(data_t("plain"))->second), "@{b}");
  EXPECT_EQ(get<std::string>(config.find(data_t("end"))->second), "v@");
  EXPECT_EQ(get<long>(config.find(data_t("n"))->second), 3);
  EXPECT_EQ(config.find(data_t("@{k}")), config.end());
}

TEST(ChainDefinitionsTagsTest, AnUnknownTagNamesValueAndChainAndKeepsTheMap) {
  map_t props = properties("{a: 1}");
  data_t definition = yaml("{first: 'v@{z}'}");
  EXPECT_EQ(failure([&] { replaceTags(props, definition, "c"); }),
            "Replacement tag @{z} unknown in value \"v@{z}\", in chain \"c\"");
  EXPECT_EQ(get<const map_t&>(definition).size(), 1u);
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
