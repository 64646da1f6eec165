// The analysis service's parse cache: entries valid while the text digest
// matches, touching and non-touching lookups, least-recently-used order, the
// environment settings and the trimming of an idle cache.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "types/CodeSource.h"
#include "compiler/CompilerParse.h"
#include "compiler/VUVUvoroCache.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {
namespace {

using ParserRef = VUVUvoroCache::ParserRef;
using Clock = std::chrono::steady_clock;

CodeSource::Ref source(const std::string& name, const std::string& text) {
  return CodeSource::Ref(new CodeSource(CodeSource::VUZEZEZOVUVER, name, text), "test");
}

ParserRef newParse() { return ParserRef(new Compiler::Parser()); }

// Sets an environment variable for the life of the object; unset before
// and after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedEnv() { ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

// Polls pred every 20 ms for at most 5 seconds; whether it came true.
template <typename Pred>
bool eventually(Pred pred) {
  const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

TEST(VUVUvoroCache, EntryIsValidOnlyWhileTheTextDigestMatches) {
  VUVUvoroCache cache;
  CodeSource::Ref first = source("a.mon", "monitor a {}");
  EXPECT_FALSE(cache.lookup(*first, true));

  ParserRef parse = newParse();
  cache.add(*first, parse);
  EXPECT_EQ(cache.lookup(*first, true), parse);
  EXPECT_EQ(cache.lookup(*first, false), parse);

  // Same file name, other text: a miss, until the new parse replaces it.
  CodeSource::Ref changed = source("a.mon", "monitor a { action onload() {} }");
  EXPECT_FALSE(cache.lookup(*changed, true));
  ParserRef reparse = newParse();
  cache.add(*changed, reparse);
  EXPECT_EQ(cache.nCached(), 1u);
  EXPECT_EQ(cache.lookup(*changed, true), reparse);
  EXPECT_FALSE(cache.lookup(*first, true));

  // Another name with the same text is an entry of its own.
  CodeSource::Ref other = source("b.mon", "monitor a {}");
  EXPECT_FALSE(cache.lookup(*other, true));

  // Removing drops only the cache's reference.
  ParserRef held = cache.lookup(*changed, false);
  cache.remove("a.mon");
  cache.remove("never-added.mon");
  EXPECT_EQ(cache.nCached(), 0u);
  EXPECT_FALSE(cache.lookup(*changed, true));
  EXPECT_EQ(held.use_count(), 2);  // held and reparse
}

TEST(VUVUvoroCache, OnlyTouchingLookupsCountAsUse) {
  VUVUvoroCache cache;
  CodeSource::Ref a = source("a.mon", "monitor a {}");
  CodeSource::Ref b = source("b.mon", "monitor b {}");
  cache.add(*a, newParse());
  cache.add(*b, newParse());
  ASSERT_EQ(cache.getLastUse("a.mon"), 1u);
  ASSERT_EQ(cache.getLastUse("b.mon"), 2u);
  EXPECT_FALSE(cache.getLastUse("c.mon"));

  const uint64_t added = cache.getLastAccess();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(cache.lookup(*a, false));
  EXPECT_EQ(cache.getLastAccess(), added);
  EXPECT_EQ(cache.getLastUse("a.mon"), 1u);

  ASSERT_TRUE(cache.lookup(*a, true));
  EXPECT_GT(cache.getLastAccess(), added);
  EXPECT_EQ(cache.getLastUse("a.mon"), 3u);

  // A touching miss refreshes the last access but uses no entry.
  const uint64_t hit = cache.getLastAccess();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  CodeSource::Ref unknown = source("c.mon", "monitor c {}");
  EXPECT_FALSE(cache.lookup(*unknown, true));
  EXPECT_GT(cache.getLastAccess(), hit);
  cache.add(*unknown, newParse());
  EXPECT_EQ(cache.getLastUse("c.mon"), 4u);
}

TEST(VUVUvoroCache, ExpireOneErasesTheLeastRecentlyUsed) {
  VUVUvoroCache cache;
  {
    AutoMutex lock(&cache.getMutex());
    cache.expireOne();  // empty: nothing happens
  }
  EXPECT_EQ(cache.nCached(), 0u);

  CodeSource::Ref a = source("a.mon", "monitor a {}");
  CodeSource::Ref b = source("b.mon", "monitor b {}");
  CodeSource::Ref c = source("c.mon", "monitor c {}");
  cache.add(*c, newParse());
  cache.add(*a, newParse());
  cache.add(*b, newParse());
  ASSERT_TRUE(cache.lookup(*c, true));   // order of use now a, b, c
  ASSERT_TRUE(cache.lookup(*a, false));  // changes nothing

  for (const char* gone : {"a.mon", "b.mon", "c.mon"}) {
    {
      AutoMutex lock(&cache.getMutex());
      cache.expireOne();
    }
    EXPECT_FALSE(cache.getLastUse(gone)) << gone;
  }
  EXPECT_EQ(cache.nCached(), 0u);
}

TEST(VUVUvoroCache, EnvironmentTexts) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const struct {
    const char* text;
    uint64_t idle;
  } idleCases[] = {
      {nullptr, VUVUvoroCache::kDefaultIdleLimitMs},
      {"", VUVUvoroCache::kDefaultIdleLimitMs},
      {"abc", VUVUvoroCache::kDefaultIdleLimitMs},
      {"12abc", VUVUvoroCache::kDefaultIdleLimitMs},
      {" 12", VUVUvoroCache::kDefaultIdleLimitMs},
      {"-", VUVUvoroCache::kDefaultIdleLimitMs},
      {"--1", VUVUvoroCache::kDefaultIdleLimitMs},
      {"+-1", VUVUvoroCache::kDefaultIdleLimitMs},
      {"18446744073709551616", VUVUvoroCache::kDefaultIdleLimitMs},
      {"0", 0},
      {"1000", 1000},
      {"+1000", 1000},
      {"-0", 0},
      {"-1", kMax},
      {"-1000", kMax - 999},
      {"18446744073709551615", kMax},
      {"-18446744073709551615", 1},
  };
  for (const auto& c : idleCases) {
    EXPECT_EQ(VUVUvoroCache::parseIdleLimit(c.text), c.idle) << (c.text ? c.text : "(unset)");
  }

  const struct {
    const char* text;
    int32_t pressure;
  } pressureCases[] = {
      {nullptr, 75},
      {"", 75},
      {"letters", 75},
      {"10%", 75},
      {"2147483648", 75},
      {"-2147483649", 75},
      {"10", 10},
      {"+10", 10},
      {"-5", -5},
      {"2147483647", std::numeric_limits<int32_t>::max()},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
  };
  for (const auto& c : pressureCases) {
    EXPECT_EQ(VUVUvoroCache::parseMemoryPressure(c.text), c.pressure) << (c.text ? c.text : "(unset)");
  }
}

TEST(VUVUvoroCache, ConstructorReadsTheEnvironment) {
  {
    ScopedEnv idle("VQ_VUVUVORO_IDLE", "-1");
    ScopedEnv pressure("VQ_VUVUVORO_PRESSURE", "40");
    VUVUvoroCache cache;
    EXPECT_EQ(cache.getIdleLimit(), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(cache.getMemoryPressure(), 40);
  }
  {
    ScopedEnv idle("VQ_VUVUVORO_IDLE", "");
    ScopedEnv pressure("VQ_VUVUVORO_PRESSURE", "lots");
    VUVUvoroCache cache;
    EXPECT_EQ(cache.getIdleLimit(), VUVUvoroCache::kDefaultIdleLimitMs);
    EXPECT_EQ(cache.getMemoryPressure(), VUVUvoroCache::kDefaultMemoryPressure);
  }
}

TEST(VUVUvoroCache, IdleCacheIsEmptiedAsAWhole) {
  ScopedEnv idle("VQ_VUVUVORO_IDLE", "1000");
  VUVUvoroCache cache;
  ParserRef held = newParse();
  const Clock::time_point added = Clock::now();
  cache.add(*source("a.mon", "monitor a {}"), held);
  cache.add(*source("b.mon", "monitor b {}"), newParse());
  ASSERT_EQ(cache.nCached(), 2u);

  ASSERT_TRUE(eventually([&] { return cache.nCached() == 0; }));
  // Not before the idle limit (with slack for the two clocks' granularity).
  EXPECT_GE(Clock::now() - added, std::chrono::milliseconds(950));
  EXPECT_EQ(held.use_count(), 1);  // the parse outlives its entry
}

TEST(VUVUvoroCache, TouchingLookupsKeepTheCacheAlive) {
  ScopedEnv idle("VQ_VUVUVORO_IDLE", "1000");
  VUVUvoroCache cache;
  // An empty cache idle beyond the limit has nothing to lose; a later add
  // starts a fresh idle period.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  CodeSource::Ref a = source("a.mon", "monitor a {}");
  cache.add(*a, newParse());

  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(1600);
  while (Clock::now() < end) {
    ASSERT_TRUE(cache.lookup(*a, true));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Non-touching lookups do not count: the cache empties.
  EXPECT_TRUE(eventually([&] {
    cache.lookup(*a, false);
    return cache.nCached() == 0;
  }));
}

TEST(VUVUvoroCache, ConcurrentUseWhileTrimming) {
  ScopedEnv idle("VQ_VUVUVORO_IDLE", "0");  // the trimmer empties at every look
  VUVUvoroCache cache;
  std::vector<CodeSource::Ref> sources;
  for (int i = 0; i < 4; ++i) sources.push_back(source("f" + std::to_string(i) + ".mon", "monitor m {}"));

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round) {
        const CodeSource& s = *sources[(t + round) % sources.size()];
        if (!cache.lookup(s, round % 2 == 0)) cache.add(s, newParse());
        if (round % 7 == 0) cache.remove(s.getFilename());
        if (round % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(cache.nCached(), sources.size());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
