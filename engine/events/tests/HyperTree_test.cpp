#include "events/HyperTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "events/HyperVolume.h"
#include "events/PrimaryKeyLookup.h"
#include "platform/Decimal64.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

std::vector<void*> found(const HyperTree& tree, const HyperVolume& probe) {
  vqtl::Vector<void*> results;
  tree.find(probe, results);
  return std::vector<void*>(results.items(), results.items() + results.count());
}

std::vector<void*> sorted(std::vector<void*> v) {
  std::sort(v.begin(), v.end());
  return v;
}

HyperTree::Shape shapeOf(const HyperTree& tree) {
  HyperTree::Shape shape;
  EXPECT_TRUE(tree.checkShape(shape));
  return shape;
}

// An inverted point on every integer dimension of tree.
std::unique_ptr<HyperVolume> intProbe(const HyperTree& tree, std::initializer_list<int64_t> values) {
  auto p = std::make_unique<HyperVolume>(&tree, true);
  unsigned dim = 0;
  for (int64_t v : values) {
    p->setMin(v, dim);
    p->setMax(v, dim);
    ++dim;
  }
  return p;
}

// A listener box [lo, hi] on integer dimension dim, every other integer
// dimension open.
std::unique_ptr<HyperVolume> intBox(const HyperTree& tree, unsigned dim, int64_t lo, int64_t hi) {
  auto v = std::make_unique<HyperVolume>(&tree, false);
  for (unsigned d = 0; d < tree.dimensions(); ++d) {
    v->setMin(d == dim ? lo : kMin, d);
    v->setMax(d == dim ? hi : kMax, d);
  }
  return v;
}

TEST(HyperTree, DimensionCountsAndKinds) {
  EXPECT_THROW(HyperTree(0, 0, 0, 0), HyperTreeException);
  EXPECT_THROW(HyperTree(30, 0, 0, 3), HyperTreeException);
  EXPECT_THROW(HyperTree(0xFFFFFFFFu, 0, 0, 2), HyperTreeException);
  HyperTree widest(32, 0, 0, 0);
  EXPECT_EQ(32u, widest.dimensions());
  HyperTree tree(1, 1, 1, 1);
  EXPECT_EQ(4u, tree.dimensions());
  EXPECT_EQ(HyperTree::kFloat, tree.kind(0));
  EXPECT_EQ(HyperTree::kDecimal, tree.kind(1));
  EXPECT_EQ(HyperTree::kInteger, tree.kind(2));
  EXPECT_EQ(HyperTree::kString, tree.kind(3));
  EXPECT_EQ(HyperTree::kNone, tree.kind(4));
}

// A copy is empty, with the source's dimensions, exclusions and string
// counters.
TEST(HyperTree, CopyIsEmptyWithTheSourcesCounters) {
  HyperTree tree(0, 0, 1, 1, 0, std::bitset<32>{1});
  HyperVolume box(&tree, false);
  box.setMin(kMin, 0);
  box.setMax(kMax, 0);
  box.setMin("file", 1);
  int data = 0;
  tree.add(&data, box);
  EXPECT_EQ(1u, tree.getStringBoundCount(3));
  EXPECT_EQ(0u, tree.getStringBoundCount(4));
  HyperTree copy(tree);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(2u, copy.dimensions());
  EXPECT_EQ(HyperTree::kString, copy.kind(1));
  EXPECT_EQ(1u, copy.getStringBoundCount(3));
  EXPECT_TRUE(copy.getExactKeyExcluded().test(0));
  HyperVolume probe(&copy, true);
  probe.setMin(int64_t{1}, 0);
  probe.setMax(int64_t{1}, 0);
  probe.setMin("file", 1);
  probe.setMax("file", 1);
  EXPECT_TRUE(found(copy, probe).empty());
}

// The action lookup's shape: one integer (line) and one string (file).
TEST(HyperTree, FindsByLineRangeAndFile) {
  HyperTree tree(0, 0, 1, 1);
  HyperVolume first(&tree, false);
  first.setMin(int64_t{10}, 0);
  first.setMax(int64_t{20}, 0);
  first.setMin("a.roz", 1);
  first.setMax("a.roz", 1);
  HyperVolume second(&tree, false);
  second.setMin(int64_t{15}, 0);
  second.setMax(int64_t{30}, 0);
  second.setMin("b.roz", 1);
  second.setMax("b.roz", 1);
  int a = 0;
  int b = 0;
  void* handleA = tree.add(&a, first);
  tree.add(&b, second);
  EXPECT_EQ(2u, tree.size());

  auto probe = [&](int64_t line, const char* file) {
    HyperVolume p(&tree, true);
    p.setMin(line, 0);
    p.setMax(line, 0);
    p.setMin(file, 1);
    p.setMax(file, 1);
    return found(tree, p);
  };
  EXPECT_EQ(std::vector<void*>{&a}, probe(10, "a.roz"));
  EXPECT_EQ(std::vector<void*>{&a}, probe(20, "a.roz"));
  EXPECT_TRUE(probe(21, "a.roz").empty());
  EXPECT_TRUE(probe(15, "a.ro").empty());
  EXPECT_TRUE(probe(15, "a.rozz").empty());
  EXPECT_EQ(std::vector<void*>{&b}, probe(15, "b.roz"));

  tree.remove(first, handleA);
  EXPECT_EQ(1u, tree.size());
  EXPECT_TRUE(probe(10, "a.roz").empty());
}

// A probe equal to an exclusive bound does not match; equal to an inclusive
// one it does.
TEST(HyperTree, ExclusiveBoundsRefuseTheirOwnValue) {
  HyperTree tree(1, 0, 0, 0);
  HyperVolume open(&tree, false);
  open.setMin(1.0, 0);
  open.setMinBoundaryExclusive(0);
  open.setMax(2.0, 0);
  open.setMaxBoundaryExclusive(0);
  HyperVolume closed(&tree, false);
  closed.setMin(1.0, 0);
  closed.setMax(1.5, 0);
  int a = 0;
  int b = 0;
  tree.add(&a, open);
  tree.add(&b, closed);
  struct Case {
    double v;
    std::vector<void*> expected;
  };
  const Case cases[] = {{1.0, {&b}}, {2.0, {}}, {0.5, {}}, {1.5, {&a, &b}}, {1.75, {&a}}};
  for (const Case& c : cases) {
    HyperVolume p(&tree, true);
    p.setMin(c.v, 0);
    p.setMax(c.v, 0);
    EXPECT_EQ(sorted(c.expected), sorted(found(tree, p))) << c.v;
  }
}

// A probe range finds every stored box that overlaps it.
TEST(HyperTree, InvertedRangeProbeFindsOverlaps) {
  HyperTree tree(0, 0, 1, 1);
  auto low = intBox(tree, 0, 0, 5);
  auto high = intBox(tree, 0, 10, 20);
  int a = 0;
  int b = 0;
  tree.add(&a, *low);
  tree.add(&b, *high);
  HyperVolume probe(&tree, true);
  probe.setMin(int64_t{4}, 0);
  probe.setMax(int64_t{12}, 0);
  EXPECT_EQ(2u, found(tree, probe).size());
  HyperVolume gap(&tree, true);
  gap.setMin(int64_t{6}, 0);
  gap.setMax(int64_t{9}, 0);
  EXPECT_TRUE(found(tree, gap).empty());
}

TEST(HyperTree, DecimalBoundsCompareByValue) {
  HyperTree tree(0, 1, 0, 0);
  HyperVolume box(&tree, false);
  box.setMin(decimal64::parse("1.0"), 0);
  box.setMax(decimal64::parse("2"), 0);
  int data = 0;
  tree.add(&data, box);
  auto hits = [&](const char* text) {
    HyperVolume p(&tree, true);
    p.setMin(decimal64::parse(text), 0);
    p.setMax(decimal64::parse(text), 0);
    return found(tree, p).size();
  };
  EXPECT_EQ(1u, hits("1"));
  EXPECT_EQ(1u, hits("2.00"));
  EXPECT_EQ(0u, hits("2.01"));
  EXPECT_EQ(0u, hits("-1.5"));
}

TEST(HyperTree, SplitMidpoints) {
  struct IntCase {
    int64_t lo, hi, split;
  };
  const IntCase ints[] = {{-3, -1, -2}, {2, 3, 3}, {-2, -1, -1}, {kMin, kMax, -1}, {kMax - 1, kMax, kMax},
                          {kMin, kMin + 1, kMin + 1}, {-7, 7, 0}};
  for (const IntCase& c : ints) EXPECT_EQ(c.split, HyperTree::midpoint(c.lo, c.hi)) << c.lo << " " << c.hi;
  EXPECT_EQ(1.5, HyperTree::midpoint(1.0, 2.0));
  EXPECT_EQ(0.0, HyperTree::midpoint(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max()));
  double next = std::nextafter(1.0, 2.0);
  EXPECT_EQ(next, HyperTree::midpoint(1.0, next));
  EXPECT_TRUE(std::isnan(HyperTree::midpoint(kNaN, 1.0)));
  EXPECT_TRUE(HyperTree::midpoint(decimal64::parse("1"), decimal64::parse("2")) == decimal64::parse("1.5"));
  EXPECT_TRUE(HyperTree::midpoint(decimal64::parse("-1"), decimal64::parse("3")) == decimal64::parse("1"));
}

// Thirteen distinct boxes fill the root bucket; the fourteenth splits it.
TEST(HyperTree, FourteenthDistinctBoxSplitsTheRootBucket) {
  HyperTree tree(0, 0, 2, 0, 7);
  std::vector<std::unique_ptr<HyperVolume>> boxes;
  std::vector<int> data(14);
  for (int i = 0; i < 13; ++i) {
    boxes.push_back(intBox(tree, 0, i, i + 1));
    tree.add(&data[i], *boxes.back());
  }
  HyperTree::Shape shape = shapeOf(tree);
  EXPECT_EQ(0u, shape.internalBranches);
  EXPECT_EQ(13u, shape.largestBucket);
  boxes.push_back(intBox(tree, 0, 13, 14));
  tree.add(&data[13], *boxes.back());
  shape = shapeOf(tree);
  EXPECT_EQ(1u, shape.internalBranches);
  EXPECT_GE(shape.buckets, 2u);
  EXPECT_LT(shape.largestBucket, 14u);
  for (int i = 0; i < 14; ++i) {
    auto p = intProbe(tree, {i, 99});
    std::vector<void*> expected{&data[i]};
    if (i > 0) expected.push_back(&data[i - 1]);
    EXPECT_EQ(sorted(expected), sorted(found(tree, *p))) << i;
  }
}

// Boxes with equal bounds share one slot whatever their exclusive bounds;
// each member keeps its own exclusive bounds when found, and the group
// dissolves back into a plain slot.
TEST(HyperTree, IdenticalBoxesShareAGroupSlot) {
  HyperTree tree(0, 0, 2, 0);
  auto inclusive = intBox(tree, 0, 1, 5);
  auto lowerOpen = intBox(tree, 0, 1, 5);
  lowerOpen->setMinBoundaryExclusive(0);
  auto upperOpen = intBox(tree, 0, 1, 5);
  upperOpen->setMaxBoundaryExclusive(0);
  int a = 0, b = 0, c = 0;
  void* ha = tree.add(&a, *inclusive);
  void* hb = tree.add(&b, *lowerOpen);
  tree.add(&c, *upperOpen);
  HyperTree::Shape shape = shapeOf(tree);
  EXPECT_EQ(1u, shape.groups);
  EXPECT_EQ(1u, shape.largestBucket);
  auto at = [&](int64_t v) { return sorted(found(tree, *intProbe(tree, {v, 0}))); };
  EXPECT_EQ(sorted({&a, &c}), at(1));
  EXPECT_EQ(sorted({&a, &b, &c}), at(3));
  EXPECT_EQ(sorted({&a, &b}), at(5));
  tree.remove(*lowerOpen, hb);
  EXPECT_EQ(1u, shapeOf(tree).groups);
  // The first member leaves: the last one remains as a plain slot.
  tree.remove(*inclusive, ha);
  shape = shapeOf(tree);
  EXPECT_EQ(0u, shape.groups);
  EXPECT_EQ(1u, shape.largestBucket);
  EXPECT_EQ(std::vector<void*>{&c}, at(1));
  EXPECT_TRUE(at(5).empty());
  EXPECT_EQ(1u, tree.size());
}

// Boxes pinning one dimension go to the exact-key lookup, whose matches come
// first and in ascending pointer order; boxes pinning another dimension go
// to the tree.
TEST(HyperTree, ExactKeysComeFirstInPointerOrder) {
  HyperTree tree(0, 0, 2, 0);
  EXPECT_TRUE(found(tree, *intProbe(tree, {1, 1})).empty());
  int data[4] = {};
  std::vector<std::unique_ptr<HyperVolume>> boxes;
  for (int i = 3; i >= 0; --i) {
    boxes.push_back(intBox(tree, 0, 7, 7));
    EXPECT_EQ(&data[i], tree.add(&data[i], *boxes.back()));
    EXPECT_TRUE(boxes.back()->isExactKey());
  }
  // The same pointer under the same key is held once.
  auto again = intBox(tree, 0, 7, 7);
  tree.add(&data[2], *again);
  auto other = intBox(tree, 1, 7, 7);
  int inTree = 0;
  void* handle = tree.add(&inTree, *other);
  EXPECT_FALSE(other->isExactKey());
  EXPECT_NE(static_cast<void*>(&inTree), handle);
  EXPECT_EQ(6u, tree.size());
  EXPECT_EQ((std::vector<void*>{&data[0], &data[1], &data[2], &data[3], &inTree}), found(tree, *intProbe(tree, {7, 7})));
  EXPECT_EQ((std::vector<void*>{&data[0], &data[1], &data[2], &data[3]}), found(tree, *intProbe(tree, {7, 8})));
  EXPECT_TRUE(found(tree, *intProbe(tree, {8, 8})).empty());
  tree.remove(*boxes[1], &data[2]);
  tree.remove(*again, &data[2]);
  EXPECT_EQ((std::vector<void*>{&data[0], &data[1], &data[3]}), found(tree, *intProbe(tree, {7, 8})));
  EXPECT_EQ(4u, tree.size());
  shapeOf(tree);
}

// The exact boxes of one key go from one pointer to several and back, in
// any order of removal: each step finds exactly the pointers left, lowest
// first, and a key emptied and filled again finds only its new pointer.
TEST(HyperTree, ExactKeyPointersShrinkBackToOne) {
  HyperTree tree(0, 0, 2, 0);
  int data[3] = {};
  std::vector<std::unique_ptr<HyperVolume>> boxes;
  for (int& d : data) {
    boxes.push_back(intBox(tree, 0, 4, 4));
    tree.add(&d, *boxes.back());
  }
  const auto at4 = [&tree] { return found(tree, *intProbe(tree, {4, 0})); };
  EXPECT_EQ((std::vector<void*>{&data[0], &data[1], &data[2]}), at4());
  tree.remove(*boxes[0], &data[0]);
  EXPECT_EQ((std::vector<void*>{&data[1], &data[2]}), at4());
  tree.remove(*boxes[2], &data[2]);
  EXPECT_EQ((std::vector<void*>{&data[1]}), at4());
  tree.remove(*boxes[1], &data[1]);
  EXPECT_TRUE(at4().empty());
  tree.add(&data[2], *boxes[2]);
  EXPECT_EQ((std::vector<void*>{&data[2]}), at4());
  tree.remove(*boxes[2], &data[2]);
  EXPECT_TRUE(tree.empty());
  shapeOf(tree);
}

TEST(HyperTree, ExactStringKeysShareOneBlockAndCountBothSlots) {
  HyperTree tree(0, 0, 0, 1);
  const char* key = "a key longer than eight bytes";
  HyperVolume first(&tree, false);
  first.setMin(key, 0);
  first.setMax(key, 0);
  HyperVolume second(first);
  int a = 0;
  int b = 0;
  tree.add(&a, first);
  tree.add(&b, second);
  ASSERT_TRUE(first.isExactKey());
  ASSERT_TRUE(second.isExactKey());
  EXPECT_EQ(first.getKeyValue().s.block, second.getKeyValue().s.block);
  EXPECT_EQ(2u, tree.getStringBoundCount(1));
  EXPECT_EQ(2u, tree.getStringBoundCount(2));
  HyperVolume probe(&tree, true);
  probe.setMin(key, 0);
  probe.setMax(key, 0);
  EXPECT_EQ(sorted({&a, &b}), found(tree, probe));
  tree.remove(first, &a);
  tree.remove(second, &b);
  EXPECT_EQ(0u, tree.getStringBoundCount(1));
  EXPECT_EQ(0u, tree.getStringBoundCount(2));
  EXPECT_TRUE(found(tree, probe).empty());
}

// Boxes whose split values come out NaN all get the same key: they go to
// one child bucket, which is not split again and keeps growing past 63
// slots; removing them contracts the tree back into one bucket.
TEST(HyperTree, UnsplittableBucketKeepsGrowingAndContracts) {
  HyperTree tree(1, 0, 1, 0, 3);
  constexpr int n = 80;
  std::vector<std::unique_ptr<HyperVolume>> boxes;
  std::vector<void*> handles;
  std::vector<int> data(n);
  for (int i = 0; i < n; ++i) {
    auto box = std::make_unique<HyperVolume>(&tree, false);
    box->setMin(kNaN, 0);
    box->setMax(kNaN, 0);
    box->setMin(kMin, 1);
    box->setMax(kMax, 1);
    handles.push_back(tree.add(&data[i], *box));
    boxes.push_back(std::move(box));
  }
  HyperTree::Shape shape = shapeOf(tree);
  EXPECT_EQ(1u, shape.internalBranches);
  EXPECT_EQ(1u, shape.buckets);
  EXPECT_EQ(unsigned{n}, shape.largestBucket);
  HyperVolume probe(&tree, true);
  probe.setMin(1.0, 0);
  probe.setMax(1.0, 0);
  probe.setMin(int64_t{2}, 1);
  probe.setMax(int64_t{2}, 1);
  EXPECT_EQ(size_t{n}, found(tree, probe).size());
  std::mt19937 random(5);
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  for (int k = 0; k < n - 3; ++k) {
    tree.remove(*boxes[order[k]], handles[order[k]]);
    shapeOf(tree);
  }
  shape = shapeOf(tree);
  EXPECT_EQ(0u, shape.internalBranches);
  EXPECT_EQ(3u, shape.largestBucket);
  EXPECT_EQ(3u, found(tree, probe).size());
}

TEST(HyperTree, LargeResultVectorGivesItsStorageBack) {
  HyperTree tree(0, 0, 1, 1);
  std::vector<std::unique_ptr<HyperVolume>> boxes;
  std::vector<int> data(100);
  for (int i = 0; i < 100; ++i) {
    boxes.push_back(intBox(tree, 0, 0, 1000 + i));
    tree.add(&data[i], *boxes.back());
  }
  vqtl::Vector<void*> results;
  tree.find(*intProbe(tree, {5}), results);
  EXPECT_EQ(100u, results.count());
  tree.find(*intProbe(tree, {-5}), results);
  EXPECT_EQ(0u, results.count());
  EXPECT_LE(results.capacity(), 32u);
}

// find only reads: several threads may search one tree while nothing adds
// or removes (the action lookup searches under a read lock).
TEST(HyperTree, ConcurrentFindsAgree) {
  HyperTree tree(0, 0, 2, 1, 9);
  std::vector<std::unique_ptr<HyperVolume>> boxes;
  std::vector<int> data(300);
  for (int i = 0; i < 300; ++i) {
    auto box = intBox(tree, static_cast<unsigned>(i % 2), i % 50, i % 50 + 10);
    box->setMin(i % 3 == 0 ? "m" : "a", 2);
    tree.add(&data[i], *box);
    boxes.push_back(std::move(box));
  }
  auto probeAt = [&](int64_t v) {
    auto p = intProbe(tree, {v, v});
    p->setMin("n", 2);
    p->setMax("n", 2);
    return p;
  };
  std::vector<std::vector<void*>> expected;
  for (int64_t v = 0; v < 64; ++v) expected.push_back(sorted(found(tree, *probeAt(v))));
  EXPECT_FALSE(expected[20].empty());
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (int64_t v = 0; v < 64; ++v) {
          if (sorted(found(tree, *probeAt(v))) != expected[v]) ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), mismatches);
}

// Random adds, removals and point probes against a linear scan of the same
// boxes, with the tree's links and counts checked after every change. Small
// value ranges give identical boxes (groups), exact keys, splits,
// rebalancing and contraction.
struct RandomCase {
  const char* name;
  unsigned floats, decimals, integers, strings;
  int operations;
};

class HyperTreeRandom : public ::testing::TestWithParam<RandomCase> {};

TEST_P(HyperTreeRandom, AgreesWithALinearScan) {
  const RandomCase& c = GetParam();
  HyperTree tree(c.floats, c.decimals, c.integers, c.strings, 11);
  std::mt19937 random(c.operations);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const double floats[] = {-1.0, -0.0, 0.0, 0.5, 1.0, 3.0};
  const char* decimals[] = {"-1", "0", "0.5", "1", "1.0", "2"};
  const char* strings[] = {"", "a", "ab", "abcd", "abcdefghijkl", "b"};

  // Sets dimension d of v to the values with indexes lo and hi (lo <= hi).
  auto setDim = [&](HyperVolume& v, unsigned d, int lo, int hi) {
    switch (tree.kind(d)) {
      case HyperTree::kFloat:
        v.setMin(floats[lo], d);
        v.setMax(floats[hi], d);
        break;
      case HyperTree::kDecimal:
        v.setMin(decimal64::parse(decimals[lo]), d);
        v.setMax(decimal64::parse(decimals[hi]), d);
        break;
      case HyperTree::kInteger:
        v.setMin(int64_t{lo}, d);
        v.setMax(int64_t{hi}, d);
        break;
      default:
        v.setMin(strings[lo], d);
        v.setMax(strings[hi], d);
        break;
    }
  };
  // No NaN: the event type places an event's NaN at 0 and templates refuse
  // one, so neither reaches a tree (where the split keys and the exact-key
  // lookup would treat it unlike a scan).
  auto valueCount = [&](unsigned d) {
    switch (tree.kind(d)) {
      case HyperTree::kFloat:
        return 6;
      case HyperTree::kDecimal:
        return 6;
      case HyperTree::kInteger:
        return 30;
      default:
        return 6;
    }
  };
  auto makeBox = [&] {
    auto v = std::make_unique<HyperVolume>(&tree, false);
    // A quarter pin one dimension and leave the rest open (exact keys), a
    // quarter pin one and bound the rest at random (keyed boxes where the
    // pinned dimension can serve), the rest are random throughout.
    int form = pick(4);
    unsigned pinned = static_cast<unsigned>(pick(static_cast<int>(tree.dimensions())));
    for (unsigned d = 0; d < tree.dimensions(); ++d) {
      int shape = form == 0 ? (d == pinned ? 1 : 0) : (form == 1 && d == pinned) ? 1 : pick(4);
      if (shape == 0) {
        // Open.
        switch (tree.kind(d)) {
          case HyperTree::kFloat:
            v->setMin(-kInf, d);
            v->setMax(kInf, d);
            break;
          case HyperTree::kDecimal:
            v->setMin(decimal64::DECIMAL64_INFINITY.negate(), d);
            v->setMax(decimal64::DECIMAL64_INFINITY, d);
            break;
          case HyperTree::kInteger:
            v->setMin(kMin, d);
            v->setMax(kMax, d);
            break;
          default:
            break;
        }
      } else {
        int a = pick(valueCount(d));
        int b = shape == 1 ? a : pick(valueCount(d));
        setDim(*v, d, std::min(a, b), std::max(a, b));
        if (shape == 3 && pick(2) == 0) v->setMinBoundaryExclusive(d);
        if (shape == 3 && pick(2) == 0) v->setMaxBoundaryExclusive(d);
      }
    }
    return v;
  };

  struct Stored {
    std::unique_ptr<HyperVolume> volume;  // as handed to add
    std::unique_ptr<HyperVolume> plain;   // an unconverted copy for the scan
    std::unique_ptr<int> data;
    void* handle;
  };
  std::vector<Stored> stored;
  unsigned deepest = 0;
  unsigned mostGroups = 0;
  for (int op = 0; op < c.operations; ++op) {
    if (stored.empty() || pick(20) < 13) {
      Stored s;
      s.volume = makeBox();
      s.plain = std::make_unique<HyperVolume>(*s.volume);
      s.data = std::make_unique<int>(op);
      s.handle = tree.add(s.data.get(), *s.volume);
      stored.push_back(std::move(s));
    } else {
      size_t k = static_cast<size_t>(pick(static_cast<int>(stored.size())));
      tree.remove(*stored[k].volume, stored[k].handle);
      stored[k] = std::move(stored.back());
      stored.pop_back();
    }
    HyperTree::Shape shape;
    ASSERT_TRUE(tree.checkShape(shape)) << "after operation " << op;
    deepest = std::max(deepest, shape.height);
    mostGroups = std::max(mostGroups, shape.groups);
    ASSERT_EQ(stored.size(), tree.size());
    if (op % 7 != 0) continue;
    for (int q = 0; q < 4; ++q) {
      HyperVolume probe(&tree, true);
      for (unsigned d = 0; d < tree.dimensions(); ++d) {
        int v = pick(valueCount(d));
        setDim(probe, d, v, v);
      }
      std::vector<void*> expected;
      for (const Stored& s : stored) {
        if (s.plain->contains(probe)) expected.push_back(s.data.get());
      }
      ASSERT_EQ(sorted(expected), sorted(found(tree, probe))) << "after operation " << op;
    }
  }
  // The run went through splits below the root and through groups.
  EXPECT_GE(deepest, 2u);
  EXPECT_GT(mostGroups, 0u);
  while (!stored.empty()) {
    tree.remove(*stored.back().volume, stored.back().handle);
    stored.pop_back();
  }
  EXPECT_TRUE(tree.empty());
  HyperTree::Shape shape = shapeOf(tree);
  EXPECT_EQ(0u, shape.internalBranches);
  for (unsigned j = 1; j <= 2 * tree.dimensions(); ++j) EXPECT_EQ(0u, tree.getStringBoundCount(j)) << j;
}

INSTANTIATE_TEST_SUITE_P(Kinds, HyperTreeRandom,
                         ::testing::Values(RandomCase{"Integers2", 0, 0, 2, 0, 3000},
                                           RandomCase{"Integers4", 0, 0, 4, 0, 2000},
                                           RandomCase{"EveryKind", 1, 1, 1, 1, 2000},
                                           RandomCase{"FloatsAndStrings", 2, 0, 0, 1, 1500},
                                           RandomCase{"Floats", 2, 0, 0, 0, 1500},
                                           RandomCase{"Decimals", 0, 2, 0, 0, 1500},
                                           RandomCase{"Strings", 0, 0, 0, 2, 1500}),
                         [](const ::testing::TestParamInfo<RandomCase>& info) { return info.param.name; });

// Boxes that pin an integer or string dimension and bound others too are
// found through the exact-key lookup, their other bounds checked after the
// probe: a table of boxes on (qty, sym) and of probes with what each finds.
struct KeyedBoxCase {
  const char* name;
  int64_t qtyLow, qtyHigh;  // qty's bounds; kMin..kMax leaves it open
  bool lowExclusive;
  const char* sym;          // sym's one value
};

TEST(HyperTreeKeyed, OtherBoundsAreCheckedAfterTheProbe) {
  const char* longKey = "a key longer than eight bytes";
  const KeyedBoxCase boxes[] = {
      {"over10", 10, kMax, true, "S1"},         {"upTo5", kMin, 5, false, "S1"},
      {"exactly7", 7, 7, false, "S1"},          {"long", 0, 100, false, longKey},
      {"longOver50", 50, kMax, true, longKey},  {"other", kMin, 0, false, "S2"},
  };
  HyperTree tree(0, 0, 1, 1);
  std::vector<std::unique_ptr<HyperVolume>> volumes;
  std::vector<void*> handles;
  int data[std::size(boxes)] = {};
  for (size_t i = 0; i < std::size(boxes); ++i) {
    const KeyedBoxCase& c = boxes[i];
    auto v = std::make_unique<HyperVolume>(&tree, false);
    v->setMin(c.qtyLow, 0);
    v->setMax(c.qtyHigh, 0);
    if (c.lowExclusive) v->setMinBoundaryExclusive(0);
    v->setMin(c.sym, 1);
    v->setMax(c.sym, 1);
    handles.push_back(tree.add(&data[i], *v));
    EXPECT_TRUE(v->isKeyed()) << c.name;
    EXPECT_FALSE(v->isExactKey()) << c.name;
    volumes.push_back(std::move(v));
  }
  // Every box sits in the lookup: the tree's root bucket is empty.
  EXPECT_EQ(0u, shapeOf(tree).largestBucket);
  EXPECT_EQ(std::size(boxes), tree.size());

  struct Probe {
    int64_t qty;
    const char* sym;
    std::vector<size_t> found;
  };
  const Probe probes[] = {
      {11, "S1", {0}},    {10, "S1", {}},   {5, "S1", {1}},     {7, "S1", {2}},
      {kMin, "S1", {1}},  {kMax, "S1", {0}}, {7, "S11", {}},    {0, longKey, {3}},
      {51, longKey, {3, 4}}, {50, longKey, {3}}, {101, longKey, {4}}, {0, "S2", {5}},
      {1, "S2", {}},
  };
  // "exactly7" pins both dimensions: it is found on qty 7 only.
  for (const Probe& p : probes) {
    HyperVolume probe(&tree, true);
    probe.setMin(p.qty, 0);
    probe.setMax(p.qty, 0);
    probe.setMin(p.sym, 1);
    probe.setMax(p.sym, 1);
    std::vector<void*> expected;
    for (size_t i : p.found) expected.push_back(&data[i]);
    EXPECT_EQ(sorted(expected), sorted(found(tree, probe))) << p.qty << " " << p.sym;
  }
  for (size_t i = 0; i < std::size(boxes); ++i) tree.remove(*volumes[i], handles[i]);
  EXPECT_TRUE(tree.empty());
  EXPECT_FALSE(volumes[0]->isKeyed());
  for (unsigned j = 1; j <= 4; ++j) EXPECT_EQ(0u, tree.getStringBoundCount(j)) << j;
  shapeOf(tree);
}

// Integer keys at the ends of the range and around zero, each with a range
// on the other dimension.
TEST(HyperTreeKeyed, IntegerKeysOfEveryMagnitude) {
  const int64_t keys[] = {kMin, kMin + 1, -1, 0, 1, kMax - 1, kMax};
  HyperTree tree(0, 0, 2, 0);
  std::vector<std::unique_ptr<HyperVolume>> volumes;
  std::vector<void*> handles;
  int data[std::size(keys)] = {};
  for (size_t i = 0; i < std::size(keys); ++i) {
    auto v = intBox(tree, 0, keys[i], keys[i]);
    v->setMin(int64_t{10}, 1);
    handles.push_back(tree.add(&data[i], *v));
    EXPECT_TRUE(v->isKeyed()) << keys[i];
    volumes.push_back(std::move(v));
  }
  for (size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_EQ(std::vector<void*>{&data[i]}, found(tree, *intProbe(tree, {keys[i], 10}))) << keys[i];
    EXPECT_TRUE(found(tree, *intProbe(tree, {keys[i], 9})).empty()) << keys[i];
  }
  // ~kMin is kMax: the stored upper slot of one key never reads as another.
  EXPECT_TRUE(found(tree, *intProbe(tree, {2, 10})).empty());
  for (size_t i = 0; i < std::size(keys); ++i) tree.remove(*volumes[i], handles[i]);
  EXPECT_TRUE(tree.empty());
  shapeOf(tree);
}

// A key whose bound is exclusive on either side names no single value: such
// boxes, and boxes pinning another dimension than the lookup's, go to the
// tree and are still found right.
TEST(HyperTreeKeyed, ExclusiveKeysAndOtherDimensionsGoToTheTree) {
  HyperTree tree(0, 0, 2, 0);
  int keyed = 0, exclusive = 0, otherDim = 0;
  auto first = intBox(tree, 0, 5, 5);
  first->setMax(int64_t{3}, 1);
  void* h1 = tree.add(&keyed, *first);
  ASSERT_TRUE(first->isKeyed());
  auto second = intBox(tree, 0, 5, 5);
  second->setMinBoundaryExclusive(0);
  void* h2 = tree.add(&exclusive, *second);
  EXPECT_FALSE(second->isKeyed());
  auto third = intBox(tree, 1, 2, 2);
  third->setMin(int64_t{5}, 0);
  void* h3 = tree.add(&otherDim, *third);
  EXPECT_FALSE(third->isKeyed());
  EXPECT_EQ(2u, shapeOf(tree).largestBucket);
  EXPECT_EQ(sorted({&keyed, &otherDim}), sorted(found(tree, *intProbe(tree, {5, 2}))));
  EXPECT_TRUE(found(tree, *intProbe(tree, {5, 4})).empty());
  tree.remove(*second, h2);
  tree.remove(*first, h1);
  tree.remove(*third, h3);
  EXPECT_TRUE(tree.empty());
  shapeOf(tree);
}

// Past the limit of keyed boxes under one key the rest go to the tree;
// exact boxes of that key still come first, in pointer order. Removing in
// a scattered order empties both stores.
TEST(HyperTreeKeyed, ManyBoxesUnderOneKeySpillIntoTheTree) {
  HyperTree tree(0, 0, 2, 0);
  constexpr unsigned kCount = HyperTree::PrimaryKeyLookup::kKeyedPerKey + 40;
  std::vector<std::unique_ptr<HyperVolume>> volumes;
  std::vector<void*> handles;
  std::vector<int> data(kCount + 2);
  unsigned keyedCount = 0;
  for (unsigned i = 0; i < kCount; ++i) {
    auto v = intBox(tree, 0, 9, 9);
    v->setMin(int64_t{i}, 1);
    handles.push_back(tree.add(&data[i], *v));
    keyedCount += v->isKeyed() ? 1 : 0;
    volumes.push_back(std::move(v));
  }
  EXPECT_EQ(HyperTree::PrimaryKeyLookup::kKeyedPerKey, keyedCount);
  for (unsigned e = kCount; e < kCount + 2; ++e) {
    volumes.push_back(intBox(tree, 0, 9, 9));
    handles.push_back(tree.add(&data[e], *volumes.back()));
    ASSERT_TRUE(volumes.back()->isExactKey());
  }
  std::vector<void*> result = found(tree, *intProbe(tree, {9, 50}));
  ASSERT_EQ(53u, result.size());
  EXPECT_EQ(sorted({&data[kCount], &data[kCount + 1]}), std::vector<void*>(result.begin(), result.begin() + 2));
  std::vector<void*> expected;
  for (unsigned i = 0; i <= 50; ++i) expected.push_back(&data[i]);
  expected.push_back(&data[kCount]);
  expected.push_back(&data[kCount + 1]);
  EXPECT_EQ(sorted(expected), sorted(result));
  std::vector<size_t> order(volumes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = (i * 37) % order.size();
  HyperTree::Shape shape;
  for (size_t k : order) {
    tree.remove(*volumes[k], handles[k]);
    ASSERT_TRUE(tree.checkShape(shape));
  }
  EXPECT_TRUE(tree.empty());
  EXPECT_TRUE(found(tree, *intProbe(tree, {9, 50})).empty());
}

// A tree destroyed with keyed string boxes still in it gives their blocks
// back (the leak checker of the sanitizer build watches this).
TEST(HyperTreeKeyed, DestroyedWithKeyedBoxesInside) {
  std::vector<std::unique_ptr<HyperVolume>> volumes;
  auto tree = std::make_unique<HyperTree>(0, 0, 1, 1);
  int data[3] = {};
  for (int& d : data) {
    auto v = std::make_unique<HyperVolume>(tree.get(), false);
    v->setMin("a key longer than eight bytes", 1);
    v->setMax("a key longer than eight bytes", 1);
    v->setMin(int64_t{&d - data}, 0);
    tree->add(&d, *v);
    volumes.push_back(std::move(v));
  }
  tree.reset();
  volumes.clear();
}

// Thousands of keys grow the lookup's table many times; removing them in a
// scattered order moves the rest of each probe run back, and every key
// left is still found after every removal batch.
TEST(HyperTreeKeyed, ManyKeysGrowAndShrinkTheTable) {
  HyperTree tree(0, 0, 2, 0);
  constexpr int64_t kKeys = 5000;
  std::vector<std::unique_ptr<HyperVolume>> volumes;
  std::vector<void*> handles;
  std::vector<int> data(kKeys);
  // Keys spread over the whole range, half of them exact boxes.
  auto keyOf = [](int64_t k) { return static_cast<int64_t>(static_cast<uint64_t>(k) * 0x9E3779B97F4A7C15ULL); };
  for (int64_t k = 0; k < kKeys; ++k) {
    auto v = intBox(tree, 0, keyOf(k), keyOf(k));
    if (k % 2 == 0) v->setMin(int64_t{0}, 1);
    handles.push_back(tree.add(&data[k], *v));
    volumes.push_back(std::move(v));
  }
  std::vector<bool> present(kKeys, true);
  auto check = [&] {
    for (int64_t k = 0; k < kKeys; k += 7) {
      std::vector<void*> expected;
      if (present[k]) expected.push_back(&data[k]);
      ASSERT_EQ(expected, found(tree, *intProbe(tree, {keyOf(k), 1}))) << k;
    }
  };
  check();
  for (int64_t n = 0; n < kKeys; ++n) {
    const int64_t k = (n * 3037) % kKeys;
    tree.remove(*volumes[k], handles[k]);
    present[k] = false;
    if (n % 500 == 0) check();
  }
  EXPECT_TRUE(tree.empty());
  check();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
