#include "StorageScenario.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace com::veloq::storage_plugin {
namespace {

using Names = std::pair<std::string, std::string>;

TEST(StorageScenarioName, EscapesAndDecodesBackToTheNames) {
  struct Case {
    std::string store, table;
    const char* suffix;
    std::string name;
  } cases[] = {
      {"s_1", "t", StorageScenario::kMemorySuffix, "DV_MEMST_s\\_1_t_memory"},
      {"a\\b", "t_x", StorageScenario::kPersistedSuffix, "DV_MEMST_a\\\\b_t\\_x_persisted"},
      {"", "", StorageScenario::kMemorySuffix, "DV_MEMST___memory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StorageScenario::scenarioName(c.store, c.table, c.suffix), c.name);
    EXPECT_EQ(StorageScenario::decodeScenarioName(c.name), (Names{c.store, c.table})) << c.name;
  }
}

TEST(StorageScenarioName, DecodesShortAndUnusualNames) {
  struct Case {
    const char* name;
    Names names;
  } cases[] = {
      {"DV_MEMST_", {"", ""}},
      {"short", {"", ""}},
      {"DV_MEMST_store", {"store", ""}},
      {"XXXXXXXXXs_t", {"s", "t"}},          // the prefix is not compared
      {"DV_MEMST_a\\b_t\\", {"a\\b", "t\\"}},  // a lone backslash stays
  };
  for (const Case& c : cases) EXPECT_EQ(StorageScenario::decodeScenarioName(c.name), c.names) << c.name;
}

}  // namespace
}  // namespace com::veloq::storage_plugin
