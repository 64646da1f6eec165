#include "connectivity/map_t.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "connectivity/Data_tToString.h"
#include "connectivity/get.h"
#include "connectivity/hashes.h"
#include "connectivity/list_t.h"

namespace {

using namespace com::tarnwell::connectivity10_11_1;

void put(map_t& m, data_t key, data_t value) {
  m.maybe_insert(std::pair<data_t, data_t>(std::move(key), std::move(value)));
}

std::string text(const map_t& m) { return Data_tToString()(m); }

int64_t count_of(const char* t) { return reinterpret_cast<const trw_underlying_string_t*>(t - 16)->count; }

// Runs the body with VQ_SKIP_DATA_T_ITERATOR_CHECKS set to value.
template <typename F>
void with_checks_skipped(const char* value, F body) {
  setenv("VQ_SKIP_DATA_T_ITERATOR_CHECKS", value, 1);
  body();
  unsetenv("VQ_SKIP_DATA_T_ITERATOR_CHECKS");
}

template <typename F>
std::string thrown(F body) {
  try {
    body();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST(MapT, AMapWithoutTable) {
  map_t m;
  EXPECT_EQ(m.size(), 0u);
  EXPECT_TRUE(m.begin() == m.end());
  EXPECT_TRUE(m.find(data_t("x")) == m.end());
  EXPECT_TRUE(m == map_t());
  EXPECT_TRUE(m == map_t(trw_allocate_map(8)));
  EXPECT_EQ(hashes::hash(m), 0x243fcaf1u);
  EXPECT_EQ(text(m), "{}");
}

TEST(MapT, GrowsPastThreeQuartersLoad) {
  map_t m;
  std::vector<std::pair<int, size_t>> expected = {{7, 8}, {8, 16}, {13, 16}, {14, 32}, {25, 32}, {26, 64}};
  int n = 0;
  for (auto [keys, capacity] : expected) {
    while (n < keys) put(m, data_t(n++), data_t("v"));
    EXPECT_EQ(m.capacity(), capacity) << keys << " keys";
  }
  for (int i = 0; i < n; ++i) EXPECT_FALSE(m.find(data_t(i)) == m.end()) << i;
}

TEST(MapT, ErasuresCountTowardsTheLoadAndARebuildDropsThem) {
  auto emptied = [](int keys) {
    map_t m(trw_allocate_map(256));
    for (int i = 0; i < keys; ++i) put(m, data_t(i), data_t(i));
    for (int i = 0; i < keys; ++i) m.erase(m.find(data_t(i)));
    EXPECT_EQ(m.size(), 0u);
    put(m, data_t("next"), data_t(1));
    return m.capacity();
  };
  EXPECT_EQ(emptied(193), 8u);
  EXPECT_EQ(emptied(150), 256u);
}

TEST(MapT, ExistingKeysAreLeftAlone) {
  map_t m;
  put(m, data_t("k"), data_t(1));
  std::pair<data_t, data_t> again(data_t("k"), data_t(2));
  auto [pos, inserted] = m.insert(std::move(again), hashes::hash(data_t("k")));
  EXPECT_FALSE(inserted);
  EXPECT_EQ(pos->second, data_t(1));
  EXPECT_FALSE(again.second.empty());  // the caller keeps its pair
  EXPECT_EQ(m[data_t("k")], data_t(1));

  data_t key("k");
  data_t value("a value of its own");
  int64_t before = count_of(value.raw().payload.string);
  auto r = m.maybe_insert(std::pair<const data_t&, const data_t&>(key, value));
  EXPECT_FALSE(r.second);
  EXPECT_EQ(count_of(value.raw().payload.string), before);  // no copies made

  data_t fresh("fresh");
  auto r2 = m.maybe_insert(std::pair<const data_t&, const data_t&>(fresh, value));
  EXPECT_TRUE(r2.second);
  EXPECT_EQ(count_of(value.raw().payload.string), before + 1);
  EXPECT_EQ(m.size(), 2u);
}

// A map written as a list of pairs holds deep copies, and a repeated key
// keeps its first value; a refused key fails the whole construction.
TEST(MapT, FromAListOfPairs) {
  map_t nested{{data_t("inner"), data_t(1)}};
  map_t m{{data_t("k"), data_t("first")}, {data_t(7), data_t(map_t{{data_t("x"), data_t(2.5)}})},
          {data_t("k"), data_t("second")}};
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m[data_t("k")], data_t("first"));
  EXPECT_EQ(m[data_t(7)], data_t(map_t{{data_t("x"), data_t(2.5)}}));
  EXPECT_EQ(nested.size(), 1u);
  EXPECT_TRUE(map_t{}.empty());
  EXPECT_THROW((map_t{{data_t("a"), data_t(1)}, {data_t(), data_t(2)}}), std::runtime_error);
}

// A key or value given by reference may be an entry of the very map it goes
// into; the rebuild that makes room for it must not leave it dangling.
TEST(MapT, ByReferenceInsertOfItsOwnEntriesSurvivesARebuild) {
  struct Case {
    const char* label;
    std::function<data_t()> make;
  };
  std::vector<Case> cases = {
      {"string", [] { return data_t("shared text"); }},
      {"list",
       [] {
         list_t l;
         l.emplace_back(1);
         l.emplace_back("x");
         return data_t(std::move(l));
       }},
      {"map",
       [] {
         map_t m;
         put(m, data_t("k"), data_t("v"));
         return data_t(std::move(m));
       }},
      {"buffer", [] { return data_t(buffer_t("abc", 3)); }},
  };
  for (const Case& c : cases) {
    for (bool asKey : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (asKey ? " as key" : " as value"));
      map_t m;
      put(m, data_t("source"), c.make());
      for (int i = 1; i < 7; ++i) put(m, data_t(i), data_t(i));
      ASSERT_EQ(m.capacity(), 8u);  // the next new key rebuilds the table
      const data_t& own = m.find(data_t("source"))->second;
      data_t other("other");
      auto entry = asKey ? std::pair<const data_t&, const data_t&>(own, other)
                         : std::pair<const data_t&, const data_t&>(other, own);
      EXPECT_TRUE(m.maybe_insert(entry).second);
      EXPECT_EQ(m.capacity(), 16u);
      EXPECT_EQ(m.size(), 8u);
      EXPECT_EQ(m.find(data_t("source"))->second, c.make());
      if (asKey) {
        EXPECT_EQ(m.find(c.make())->second, data_t("other"));
      } else {
        EXPECT_EQ(m.find(data_t("other"))->second, c.make());
      }
    }
  }
}

// Assigning to a container a container that it holds (descending into a
// nested map or list) hands the inner one over before the outer goes.
TEST(MapT, MoveAssigningFromItsOwnContentTakesItOver) {
  map_t outer;
  map_t inner;
  put(inner, data_t("x"), data_t(1));
  put(outer, data_t("inner"), data_t(std::move(inner)));
  put(outer, data_t("other"), data_t("gone"));
  outer = std::move(get<map_t>(outer.find(data_t("inner"))->second));
  EXPECT_EQ(text(outer), "{x:1}");

  list_t list;
  list_t nested;
  nested.emplace_back(1);
  nested.emplace_back("two");
  list.emplace_back(std::move(nested));
  list.emplace_back("gone");
  list = std::move(get<list_t>(list[0]));
  EXPECT_EQ(Data_tToString()(list), "[1,two]");
}

TEST(MapT, KeysAreEqualByValue) {
  map_t m;
  put(m, data_t(1), data_t("int"));
  put(m, data_t(1.0), data_t("float"));
  put(m, data_t("1"), data_t("string"));
  EXPECT_EQ(m.size(), 3u);

  put(m, data_t(0.0), data_t("zero"));
  put(m, data_t(-0.0), data_t("negative zero"));
  EXPECT_EQ(m.size(), 4u);

  auto list = [](int a, int b) {
    list_t l;
    l.emplace_back(a);
    l.emplace_back(b);
    return data_t(std::move(l));
  };
  put(m, list(1, 2), data_t("12"));
  put(m, list(2, 1), data_t("21"));
  EXPECT_EQ(m.size(), 6u);

  map_t k1, k2;
  put(k1, data_t("a"), data_t(1));
  put(k1, data_t("b"), data_t(2));
  put(k2, data_t("b"), data_t(2));
  put(k2, data_t("a"), data_t(1));
  put(m, data_t(std::move(k1)), data_t("first"));
  put(m, data_t(std::move(k2)), data_t("second"));
  EXPECT_EQ(m.size(), 7u);
}

TEST(MapT, ProbesWrapFromTheLastSlot) {
  map_t m;
  std::vector<int> last_slot;
  for (int i = 0; last_slot.size() < 2; ++i) {
    if (hashes::hash(data_t(i)) % 8 == 7) last_slot.push_back(i);
  }
  put(m, data_t(last_slot[0]), data_t("a"));
  put(m, data_t(last_slot[1]), data_t("b"));
  ASSERT_EQ(m.capacity(), 8u);
  EXPECT_EQ(m.find(data_t(last_slot[1]))->second, data_t("b"));
  EXPECT_EQ(text(m).substr(0, 1), "{");
  EXPECT_EQ(m.begin()->second, data_t("b"));  // slot 0 now comes first
}

TEST(MapT, RefusedKeysLeaveTheMapAsItWas) {
  struct Thing {};
  map_t m;
  put(m, data_t("kept"), data_t(1));
  EXPECT_EQ(thrown([&] { put(m, data_t(custom_t<Thing>(new Thing())), data_t(1)); }),
            "Cannot use custom values as a key");
  list_t holding;
  holding.emplace_back(custom_t<Thing>(new Thing()));
  EXPECT_EQ(thrown([&] { put(m, data_t(std::move(holding)), data_t(1)); }), "Cannot use custom values as a key");
  EXPECT_EQ(thrown([&] { put(m, data_t(), data_t(1)); }), "Cannot have a null key");
  EXPECT_EQ(thrown([&] { m[data_t()]; }), "Cannot have a null key");
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(text(m), "{kept:1}");
}

TEST(MapT, IteratorsOfDifferentMapsDoNotCompare) {
  map_t a, b;
  put(a, data_t("x"), data_t(1));
  EXPECT_EQ(thrown([&] { (void)(a.begin() == b.end()); }), "Invalid comparison of iterators into different maps");
  EXPECT_EQ(thrown([&] { b.erase(a.begin()); }), "Invalid comparison of iterators into different maps");
  with_checks_skipped("", [&] {
    EXPECT_FALSE(a.begin() == b.end());  // indices only: 0 against 8
    EXPECT_TRUE(a.end() == map_t::iterator(a.end()));
  });
}

TEST(MapT, IteratorsNoticeNewAndErasedKeys) {
  map_t m;
  put(m, data_t("a"), data_t(1));
  auto it = m.begin();
  it->second = data_t(5);  // a new value for an existing key changes nothing
  m[data_t("a")] = data_t(6);
  EXPECT_EQ(it->second, data_t(6));
  put(m, data_t("b"), data_t(2));
  EXPECT_EQ(thrown([&] { (void)*it; }), "Iterator invalidated by modifying map");
  EXPECT_EQ(thrown([&] { ++it; }), "Iterator invalidated by modifying map");
  EXPECT_EQ(thrown([&] { m.erase(it); }), "Iterator invalidated by modifying map");
  with_checks_skipped("1", [&] { EXPECT_NO_THROW((void)*it); });

  auto again = m.begin();
  m.erase(m.find(data_t("b")));
  EXPECT_EQ(thrown([&] { (void)*again; }), "Iterator invalidated by modifying map");
}

TEST(ListT, IteratorsNoticeAppends) {
  list_t l;
  l.emplace_back(1);
  l.emplace_back(2);
  EXPECT_EQ(thrown([&] {
              for (data_t& v : l) l.push_back(v.copy());
            }),
            "Iterator invalidated by modifying list");
  EXPECT_EQ(l.size(), 3u);
  with_checks_skipped("", [&] {
    int steps = 0;
    for (auto it = l.begin(); steps < 2; ++it, ++steps) l.emplace_back(0);
    EXPECT_EQ(l.size(), 5u);
  });
}

// Appending an element of the list itself, when the append grows the table.
TEST(ListT, AppendingItsOwnElementSurvivesGrowth) {
  for (size_t index : {0u, 1u}) {
    SCOPED_TRACE(index);
    list_t l;
    l.emplace_back("first");
    list_t nested;
    nested.emplace_back(1);
    l.emplace_back(std::move(nested));
    ASSERT_EQ(l.capacity(), 2u);
    std::string before = l[index].apply_visitor(Data_tToString());
    l.push_back(std::move(l[index]));
    EXPECT_EQ(l.size(), 3u);
    EXPECT_TRUE(l[index].empty());
    EXPECT_EQ(l[2].apply_visitor(Data_tToString()), before);
  }
}

TEST(MapT, EraseRemovesOneEntry) {
  map_t m;
  for (int i = 0; i < 5; ++i) put(m, data_t(i), data_t(std::to_string(i)));
  m.erase(m.find(data_t(3)));
  m.erase(m.end());
  EXPECT_EQ(m.size(), 4u);
  EXPECT_TRUE(m.find(data_t(3)) == m.end());
  int seen = 0;
  for (auto& [k, v] : m) {
    EXPECT_NE(k, data_t(3));
    ++seen;
  }
  EXPECT_EQ(seen, 4);
  put(m, data_t(3), data_t("back"));
  EXPECT_EQ(m.find(data_t(3))->second, data_t("back"));
}

// Random inserts (by value, by reference to the map's own values, through
// operator[]), erasures and look-ups on integer and text keys, checked
// against a standard map after every step and walked in full now and then.
TEST(MapT, RandomOperationsAgreeWithAStandardMap) {
  auto key = [](int n) { return n % 2 == 0 ? data_t(n) : data_t("key " + std::to_string(n)); };
  std::mt19937 rng(7);
  map_t m;
  std::map<int, long> model;
  for (int step = 0; step < 20000; ++step) {
    int n = static_cast<int>(rng() % 400);
    long v = static_cast<long>(rng() % 1000);
    bool present = model.count(n) != 0;
    switch (rng() % 5) {
      case 0: {
        auto [it, inserted] = m.maybe_insert(std::pair<data_t, data_t>(key(n), data_t(v)));
        ASSERT_EQ(inserted, !present);
        if (inserted) model[n] = v;
        ASSERT_EQ(get<long>(it->second), model[n]);
        break;
      }
      case 1: {
        // The value is a reference into the table, which the insert may rebuild.
        if (model.empty()) break;
        int from = std::next(model.begin(), static_cast<long>(rng() % model.size()))->first;
        data_t k = key(n);
        auto [it, inserted] = m.maybe_insert(std::pair<const data_t&, const data_t&>(k, m.find(key(from))->second));
        ASSERT_EQ(inserted, !present);
        if (inserted) model[n] = model[from];
        ASSERT_EQ(get<long>(it->second), model[n]);
        break;
      }
      case 2:
        m[key(n)] = data_t(v);
        model[n] = v;
        break;
      case 3:
        if (present) m.erase(m.find(key(n)));
        model.erase(n);
        break;
      default: {
        auto it = m.find(key(n));
        ASSERT_EQ(it != m.end(), present);
        if (present) {
          ASSERT_EQ(get<long>(it->second), model[n]);
        }
      }
    }
    ASSERT_EQ(m.size(), model.size());
    if (step % 500 == 0) {
      size_t walked = 0;
      for (auto& [k, value] : m) {
        int n = k.type() == trw_integer ? static_cast<int>(get<long>(k)) : std::stoi(get<const char*>(k) + 4);
        ASSERT_EQ(k, key(n));
        ASSERT_EQ(get<long>(value), model.at(n));
        ++walked;
      }
      ASSERT_EQ(walked, model.size());
      ASSERT_TRUE(m.copy() == m);
    }
  }
}

TEST(MapT, EqualityIgnoresSlotOrderButNotNames) {
  map_t a, b;
  for (int i = 0; i < 20; ++i) put(a, data_t(i), data_t(i * 2));
  for (int i = 19; i >= 0; --i) put(b, data_t(i), data_t(i * 2));
  EXPECT_TRUE(a == b);
  EXPECT_EQ(hashes::hash(a), hashes::hash(b));
  a.set_name("Tick");
  EXPECT_FALSE(a == b);
  b.set_name("Tock");
  EXPECT_FALSE(a == b);
  b.set_name("Tick");
  EXPECT_TRUE(a == b);
  EXPECT_EQ(hashes::hash(a), hashes::hash(b));

  map_t nan;
  put(nan, data_t("x"), data_t(std::nan("")));
  EXPECT_FALSE(nan == nan.copy());

  struct Thing {};
  list_t with_custom;
  with_custom.emplace_back(custom_t<Thing>(new Thing()));
  data_t l(std::move(with_custom));
  EXPECT_FALSE(l == l);
}

TEST(MapT, CopiesAreDeepAndKeepTheName) {
  map_t m;
  m.set_name("Tick");
  put(m, data_t("sym"), data_t("ABC"));
  map_t inner;
  put(inner, data_t("x"), data_t(1));
  put(m, data_t("inner"), data_t(std::move(inner)));
  map_t c = m.copy();
  EXPECT_TRUE(c == m);
  EXPECT_STREQ(c.name(), "Tick");
  EXPECT_NE(c.name(), m.name());
  put(get<map_t>(c.find(data_t("inner"))->second), data_t("y"), data_t(2));
  EXPECT_FALSE(c == m);

  map_t named_only;
  named_only.set_name("true");
  map_t copy = named_only.copy();
  EXPECT_EQ(copy.capacity(), 8u);
  EXPECT_EQ(copy.name(), named_only.name());  // the interned block
  EXPECT_EQ(map_t().copy().raw().table, nullptr);

  map_t eight;
  for (int i = 0; i < 8; ++i) put(eight, data_t(i), data_t(i));
  EXPECT_EQ(eight.copy().capacity(), 16u);
}

TEST(MapT, ReallocateKeepsEntriesAndName) {
  map_t m;
  for (int i = 0; i < 5; ++i) put(m, data_t(i), data_t(i));
  m.set_name("N");
  map_t rebuilt(trw_reallocate_map(m.release(), 0));
  EXPECT_GE(rebuilt.capacity(), 8u);
  EXPECT_EQ(rebuilt.size(), 5u);
  EXPECT_STREQ(rebuilt.name(), "N");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rebuilt.find(data_t(i))->second, data_t(i));
  map_t bigger(trw_reallocate_map(rebuilt.release(), 100));
  EXPECT_EQ(bigger.capacity(), 128u);
  EXPECT_EQ(bigger.size(), 5u);

  EXPECT_EQ(trw_reallocate_map(trw_allocate_map(8), 0).table, nullptr);
  map_t ten;
  for (int i = 0; i < 10; ++i) put(ten, data_t(i), data_t(i));
  map_t grown(trw_reallocate_map(ten.release(), 1));  // too small a request grows as it goes
  EXPECT_EQ(grown.size(), 10u);
  EXPECT_EQ(grown.capacity(), 16u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(grown.find(data_t(i))->second, data_t(i));
}

TEST(ListT, CopiesAreDeepAndSizedForTheSource) {
  list_t l;
  for (int i = 0; i < 5; ++i) l.emplace_back(i);
  list_t c = l.copy();
  EXPECT_EQ(c.capacity(), 8u);
  EXPECT_TRUE(data_t(c.copy()) == data_t(l.copy()));
  c.emplace_back(9);
  EXPECT_EQ(l.size(), 5u);
  EXPECT_EQ(list_t().copy().capacity(), 2u);
}

TEST(Hashes, ScalarsUseTheSeedContainersDoNot) {
  EXPECT_EQ(hashes::hash(data_t(true), 5), 5u);
  EXPECT_EQ(hashes::hash(data_t(false), 5), ~uint64_t{5});
  EXPECT_EQ(hashes::hash(data_t(), 5), 5u);
  EXPECT_EQ(hashes::hash(data_t("abc"), 5), 0x0E903061F4C485B4u);
  EXPECT_EQ(hashes::hash(data_t::borrowed("abc"), 5), 0x0E903061F4C485B4u);
  EXPECT_EQ(hashes::hash(data_t(0.0)), hashes::hash(data_t(-0.0)));
  list_t l;
  l.emplace_back(1);
  l.emplace_back("x");
  uint64_t h = hashes::hash(data_t(1), hashes::kSeed);
  h = hashes::hash(data_t("x"), h);
  data_t lv(std::move(l));
  EXPECT_EQ(hashes::hash(lv, 99), h);
  EXPECT_EQ(lv.apply_visitor(hashes::calculate_hash(99)), h);
  EXPECT_EQ(data_t(7).apply_visitor(hashes::calculate_hash(3)), hashes::hash(data_t(7), 3));
}

}  // namespace
