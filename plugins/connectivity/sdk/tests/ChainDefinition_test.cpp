#include "connectivity/sdk/ChainDefinition.h"

#include <gtest/gtest.h>

#include <string>

#include "connectivity/get.h"
#include "connectivity/sdk/MapExtractor.h"

namespace com::tarnwell::connectivity10_11_1::chainmanagers {
namespace {

data_t plugin(const char* name, data_t config) { return data_t(map_t{{data_t(name), std::move(config)}}); }

list_t pluginList(std::initializer_list<const char*> names) {
  list_t list;
  for (const char* name : names) list.push_back(plugin(name, data_t(map_t{{data_t("of"), data_t(name)}})));
  return list;
}

std::string failure(const map_t& definitions) {
  try {
    converters_impl::convertChainDefinitions(definitions);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no failure";
}

TEST(SdkChainDefinition, ConvertsToRecordsAndBackToTheListForm) {
  map_t definitions{{data_t("http"), data_t(pluginList({"codec", "transport"}))},
                    {data_t("mqtt"), data_t(pluginList({"a", "b", "c"}))}};
  auto converted = converters_impl::convertChainDefinitions(definitions);
  ASSERT_EQ(converted.size(), 2u);
  const ChainDefinition& mqtt = converted.at("mqtt");
  ASSERT_EQ(mqtt.plugins.size(), 3u);
  EXPECT_EQ(mqtt.plugins[0].pluginName, "a");
  EXPECT_EQ(mqtt.plugins[2].pluginName, "c");
  EXPECT_EQ(to_string(mqtt.plugins[1].config), "{of:b}");
  list_t back = converters_impl::convertChainDefinition(converted.at("http"));
  EXPECT_EQ(data_t(std::move(back)), definitions[data_t("http")]);
  EXPECT_TRUE(converters_impl::convertChainDefinitions(map_t()).empty());
  EXPECT_EQ(converters_impl::convertChainDefinition(ChainDefinition()).raw().table, nullptr);
}

TEST(SdkChainDefinition, CopiesAreDeep) {
  PluginConfiguration original("p", map_t{{data_t("k"), data_t("v")}});
  PluginConfiguration copy(original);
  copy.config[data_t("k")] = data_t("changed");
  PluginConfiguration assigned("q", map_t());
  assigned = original;
  assigned = assigned;
  EXPECT_EQ(to_string(original.config), "{k:v}");
  EXPECT_EQ(to_string(assigned.config), "{k:v}");
  EXPECT_EQ(assigned.pluginName, "p");
}

TEST(SdkChainDefinition, MalformedDefinitionsAreRefused) {
  const std::string oneEntry =
      "expected exactly one map entry for a plugin (the key, value would be the name and config of the plugin)";
  list_t twoEntries;
  twoEntries.push_back(data_t(map_t{{data_t("a"), data_t(map_t())}, {data_t("b"), data_t(map_t())}}));
  twoEntries.push_back(plugin("t", data_t(map_t())));
  list_t noEntry;
  noEntry.push_back(data_t(map_t()));
  list_t emptyConfig;
  emptyConfig.push_back(plugin("a", data_t()));
  emptyConfig.push_back(plugin("t", data_t(map_t())));
  list_t notAMap;
  notAMap.push_back(data_t("a"));
  struct Case {
    data_t definition;
    std::string expected;
  } cases[] = {
      {data_t(pluginList({"only"})), "expected at least two plugins in a chain definition"},
      {data_t(std::move(twoEntries)), oneEntry},
      {data_t(std::move(noEntry)), oneEntry},
      {data_t(std::move(emptyConfig)), "Get from empty"},
      {data_t(std::move(notAMap)), "Incorrect type in get (you asked for map but it's actually string)"},
      {data_t("not a list"), "Incorrect type in get (you asked for list but it's actually string)"},
  };
  for (Case& c : cases) {
    map_t definitions;
    definitions[data_t("d")] = std::move(c.definition);
    EXPECT_EQ(failure(definitions), c.expected);
  }
  map_t integerName{{data_t(1), data_t(pluginList({"a", "b"}))}};
  EXPECT_EQ(failure(integerName), "Incorrect type in get (you asked for string but it's actually integer)");
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::chainmanagers
