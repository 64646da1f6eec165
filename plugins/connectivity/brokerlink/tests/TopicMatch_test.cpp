/*
 * Checks, from tables of cases, how topics are split into levels and how filters match them;
 * matching works on the split levels, so the second test relies on the splitting that the first
 * one pins down.
 */
#include "TopicMatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace com::tarnwell::connectivity10_11_1::plugins::mqtt {
namespace {

using Levels = std::vector<std::string>;

// Each slash separates two levels, so "/" gives two empty ones and "" still gives one.
TEST(MQTTTopicLevels, EmptyLevelsAreKept) {
  const struct {
    const char* topic;
    Levels levels;
  } cases[] = {
      {"a/b", {"a", "b"}}, {"a//b", {"a", "", "b"}}, {"/a", {"", "a"}}, {"a/", {"a", ""}},
      {"", {""}},          {"/", {"", ""}},          {"a+b#c", {"a+b#c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenize(c.topic), c.levels) << c.topic;
}

// A "+" takes exactly one level, even an empty one: "a//b" splits into "a", "", "b" and fits
// "a/+/b". A "#" also takes the parent level, and a leading wildcard skips topics that begin with
// "$".
TEST(MQTTTopicFilters, MatchAsABrokerDoes) {
  const struct {
    const char* filter;
    const char* topic;
    bool matches;
  } cases[] = {
      {"a/+", "a/b", true},      {"a/+", "a/b/c", false},  {"a/+", "a", false},      {"a/#", "a", true},
      {"a/#", "a/b", true},      {"a/#", "a/b/c", true},   {"sport/#", "sport", true}, {"#", "x/y", true},
      {"#", "$SYS/x", false},    {"+/x", "a/x", true},     {"+/x", "$SYS/x", false}, {"$SYS/#", "$SYS/x", true},
      {"a/+/c", "a/b", false},   {"a/+/b", "a//b", true},  {"+", "", true},          {"#", "", true},
      {"a/b", "a/b", true},      {"a/b", "a/c", false},    {"a/b", "a/b/c", false},  {"+/+", "/x", true},
      {"/+", "/x", true},        {"a/b/#", "a/b", true},   {"a/#", "b", false},
  };
  for (const auto& c : cases) {
    // Filter first, then topic: both are split the same way, so swapped arguments would still
    // compile.
    EXPECT_EQ(MQTTWildcardMatch(tokenize(c.filter), tokenize(c.topic)), c.matches) << c.filter << " ~ " << c.topic;
  }
  EXPECT_TRUE(isTopicFilter("a/+"));
  EXPECT_TRUE(isTopicFilter("#"));
  EXPECT_FALSE(isTopicFilter("a/b"));
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins::mqtt
