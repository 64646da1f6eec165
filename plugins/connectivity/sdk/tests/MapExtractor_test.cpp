#include "connectivity/sdk/MapExtractor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace com::tarnwell::connectivity10_11_1 {
namespace {

std::string failure(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no failure";
}

TEST(SdkMapExtractor, BooleansReadOnlyFromTheirTextsInAnyCase) {
  list_t aList;
  aList.emplace_back(1);
  map_t config{{data_t("a"), data_t("TRUE")}, {data_t("b"), data_t("False")}, {data_t("c"), data_t("yes")},
               {data_t("d"), data_t(" true")}, {data_t("e"), data_t(1)}, {data_t("f"), data_t(true)},
               {data_t("g"), data_t(std::move(aList))}};
  MapExtractor options(config, "Codec");
  struct Case {
    const char* key;
    bool fallback;
    bool expected;
  } cases[] = {{"a", false, true}, {"b", true, false}, {"c", true, true},   {"d", false, false},
               {"e", true, true},  {"f", false, true}, {"g", false, false}, {"absent", true, true}};
  for (const Case& c : cases) EXPECT_EQ(options.get<bool>(c.key, c.fallback), c.expected) << c.key;
  EXPECT_NO_THROW(options.checkNoItemsRemaining());
}

TEST(SdkMapExtractor, TextsFromNumbersAndBooleans) {
  trw_underlying_decimal_t decimal{0x31c0000000000001ull};
  list_t aList;
  map_t config{{data_t("i"), data_t(42)},        {data_t("d"), data_t(2.5)},     {data_t("big"), data_t(1e21)},
               {data_t("b"), data_t(true)},       {data_t("s"), data_t("text")}, {data_t("l"), data_t(std::move(aList))},
               {data_t("dec"), data_t(decimal)}};
  MapExtractor options(config, "Codec");
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {{"i", "42"}, {"d", "2.5"}, {"big", "1e+21"}, {"b", "true"}, {"s", "text"}, {"l", "def"}, {"dec", "def"}};
  for (const Case& c : cases) EXPECT_EQ(options.get<std::string>(c.key, "def"), c.expected) << c.key;
  EXPECT_EQ(options.get("absent", "def"), "def");
}

TEST(SdkMapExtractor, KeysAskedForAreRememberedEvenWhenAbsentOrEmpty) {
  map_t config{{data_t("asked"), data_t("x")}, {data_t("empty"), data_t()}, {data_t("b"), data_t(1)},
               {data_t(7), data_t(2)}};
  MapExtractor options(config, "D");
  EXPECT_EQ(failure([&] { options.doGet("missing"); }), "Key 'missing' not found in D");
  EXPECT_EQ(failure([&] { options.doGet("empty"); }), "Key 'empty' has an empty value in D");
  EXPECT_EQ(options.get<std::string>("asked", ""), "x");
  std::string leftover = failure([&] { options.checkNoItemsRemaining(); });
  // The map's own order decides which comes first.
  EXPECT_TRUE(leftover == "Found unexpected items in the map 'D': 'b' '7' " ||
              leftover == "Found unexpected items in the map 'D': '7' 'b' ")
      << leftover;
  EXPECT_EQ(options.get<bool>("b", true), true);
  EXPECT_EQ(failure([&] { options.checkNoItemsRemaining(); }), "Found unexpected items in the map 'D': '7' ");
  EXPECT_EQ(config.size(), 4u);  // the source stays as it was
}

// A leftover that is a key asked for misspelt is named with the key it
// may mean, after the text that lists the leftovers.
TEST(SdkMapExtractor, ALeftoverNearAKeyAskedForNamesIt) {
  struct Case {
    map_t config;
    std::string expected;
  } cases[] = {
      {map_t{{data_t("encodng"), data_t("utf8")}},
       "Found unexpected items in the map 'D': 'encodng' ; did you mean 'encoding'?"},
      {map_t{{data_t("Strict"), data_t("true")}},
       "Found unexpected items in the map 'D': 'Strict' ; did you mean 'strict'?"},
      {map_t{{data_t("colour"), data_t("red")}}, "Found unexpected items in the map 'D': 'colour' "},
  };
  for (Case& c : cases) {
    MapExtractor options(c.config, "D");
    options.get<std::string>("encoding", "");
    options.get<bool>("strict", false);
    EXPECT_EQ(failure([&] { options.checkNoItemsRemaining(); }), c.expected);
  }
  map_t two{{data_t("encodng"), data_t("utf8")}, {data_t("strct"), data_t("true")}};
  MapExtractor options(two, "D");
  options.get<std::string>("encoding", "");
  options.get<bool>("strict", false);
  const std::string both = failure([&] { options.checkNoItemsRemaining(); });
  EXPECT_TRUE(both.find("; did you mean 'encoding' for 'encodng', 'strict' for 'strct'?") != std::string::npos ||
              both.find("; did you mean 'strict' for 'strct', 'encoding' for 'encodng'?") != std::string::npos)
      << both;
}

TEST(SdkMapExtractor, AnEmptyMapPassesAndAnEmptyNameIsRefused) {
  map_t empty;
  EXPECT_NO_THROW(MapExtractor(empty, "D").checkNoItemsRemaining());
  EXPECT_EQ(failure([&] { MapExtractor(empty, ""); }), "displayName cannot be empty");
}

TEST(SdkMapExtractor, TextFormsOfKeysAndMaps) {
  EXPECT_EQ(MapExtractor::stringifyKey(data_t(7)), "7");
  EXPECT_EQ(MapExtractor::stringifyKey(data_t("key")), "key");
  EXPECT_EQ(to_string(map_t{{data_t("k"), data_t("v")}}), "{k:v}");
  EXPECT_EQ(to_string(data_t()), "(null)");
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
