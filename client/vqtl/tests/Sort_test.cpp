#include "vqtl/Sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vqtl/HashTypeUtil.h"

namespace {

using Keyed = std::pair<unsigned, int>;

// Orders by the first member only, like an owner ordering records by a key.
struct ByKey {
  bool less(const Keyed& a, const Keyed& b) const { return a.first < b.first; }
};

TEST(SortImpl, FewerThanTwoElementsAreLeftAlone) {
  int items[] = {5, 3};
  vqtl::sortImpl<int>(items, 0, vqtl::TypeUtil<int>{});
  vqtl::sortImpl<int>(items, 1, vqtl::TypeUtil<int>{});
  EXPECT_EQ(items[0], 5);
  EXPECT_EQ(items[1], 3);
}

// Every length up to 70 (several heap levels) with random, sorted, reversed
// and all-equal inputs, compared with std::sort.
TEST(SortImpl, MatchesStdSort) {
  std::mt19937 random(12345);
  for (unsigned n = 0; n <= 70; ++n) {
    std::vector<std::vector<int64_t>> inputs(4, std::vector<int64_t>(n));
    for (unsigned i = 0; i < n; ++i) {
      inputs[0][i] = static_cast<int64_t>(random() % 20) - 10;
      inputs[1][i] = i;
      inputs[2][i] = n - i;
      inputs[3][i] = 4;
    }
    for (std::vector<int64_t>& items : inputs) {
      std::vector<int64_t> expected = items;
      std::sort(expected.begin(), expected.end());
      vqtl::sortImpl<int64_t>(items, n, vqtl::TypeUtil<int64_t>{});
      ASSERT_EQ(items, expected) << "n=" << n;
    }
  }
}

TEST(SortImpl, TextsSortByTheirCharacters) {
  std::vector<const char*> items = {"pear", "apple", "fig", "apple2", "banana"};
  vqtl::sortImpl<const char*>(items, items.size(), vqtl::TypeUtil<const char*>{});
  EXPECT_EQ(std::vector<std::string>(items.begin(), items.end()),
            (std::vector<std::string>{"apple", "apple2", "banana", "fig", "pear"}));
}

// Equal keys end up together but not necessarily in their first order.
TEST(SortImpl, IsNotStable) {
  std::vector<Keyed> two = {{1, 0}, {1, 1}};
  vqtl::sortImpl<Keyed>(two, 2, ByKey{});
  EXPECT_EQ(two, (std::vector<Keyed>{{1, 1}, {1, 0}}));

  std::mt19937 random(99);
  std::vector<Keyed> items;
  for (int i = 0; i < 500; ++i) items.emplace_back(random() % 10, i);
  std::vector<Keyed> sorted = items;
  vqtl::sortImpl<Keyed>(sorted, sorted.size(), ByKey{});
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const Keyed& a, const Keyed& b) { return a.first < b.first; }));
  EXPECT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), items.begin()));
}

// Orders integers but fails on its n-th comparison, as an ordering that
// meets a value it cannot compare.
struct FailingLess {
  unsigned* calls;
  unsigned failAt;
  bool less(int64_t a, int64_t b) const {
    if (++*calls == failAt) throw std::runtime_error("cannot compare");
    return a < b;
  }
};

// Wherever the comparison fails (building the heap or taking it apart), the
// element held aside is put back: the array keeps every element.
TEST(SortImpl, AFailingComparisonLosesNoElement) {
  std::mt19937 random(7);
  std::vector<int64_t> items(300);
  for (int64_t& i : items) i = static_cast<int64_t>(random() % 1000);
  for (unsigned failAt : {1u, 2u, 3u, 100u, 299u, 600u, 2000u}) {
    std::vector<int64_t> sorted = items;
    unsigned calls = 0;
    EXPECT_THROW(vqtl::sortImpl<int64_t>(sorted, sorted.size(), FailingLess{&calls, failAt}), std::runtime_error)
        << failAt;
    EXPECT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), items.begin())) << failAt;
  }
}

}  // namespace
