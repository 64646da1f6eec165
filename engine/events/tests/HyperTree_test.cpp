#include "events/HyperTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "events/HyperVolume.h"
#include "platform/Decimal64.h"
#include "testsupport/ValueTextHelpers.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::volumeText;

std::vector<void*> found(const HyperTree& tree, const HyperVolume& probe) {
  vqtl::Vector<void*> results;
  tree.find(probe, results);
  std::vector<void*> out(results.items(), results.items() + results.count());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(HyperTree, DimensionCountsAndKinds) {
  EXPECT_THROW(HyperTree(0, 0, 0, 0), HyperTreeException);
  EXPECT_THROW(HyperTree(30, 0, 0, 3), HyperTreeException);
  EXPECT_THROW(HyperTree(0xFFFFFFFFu, 0, 0, 2), HyperTreeException);
  HyperTree tree(1, 1, 1, 1);
  EXPECT_EQ(4u, tree.dimensions());
  EXPECT_EQ(HyperTree::kFloat, tree.kind(0));
  EXPECT_EQ(HyperTree::kDecimal, tree.kind(1));
  EXPECT_EQ(HyperTree::kInteger, tree.kind(2));
  EXPECT_EQ(HyperTree::kString, tree.kind(3));
  EXPECT_EQ(HyperTree::kNone, tree.kind(4));
  HyperTree copy(tree);
  EXPECT_EQ(4u, copy.dimensions());
  EXPECT_TRUE(copy.empty());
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

TEST(HyperTree, ExclusiveBoundsRefuseTheirOwnValue) {
  HyperTree tree(1, 0, 0, 0);
  HyperVolume open(&tree, false);
  open.setMin(1.0, 0);
  open.setMinBoundaryExclusive(0);
  open.setMax(2.0, 0);
  open.setMaxBoundaryExclusive(0);
  EXPECT_EQ("(1,2)", volumeText(open));
  int data = 0;
  tree.add(&data, open);
  for (double v : {1.0, 2.0, 0.5}) {
    HyperVolume p(&tree, true);
    p.setMin(v, 0);
    p.setMax(v, 0);
    EXPECT_TRUE(found(tree, p).empty()) << v;
  }
  HyperVolume inside(&tree, true);
  inside.setMin(1.5, 0);
  inside.setMax(1.5, 0);
  EXPECT_EQ(1u, found(tree, inside).size());
}

// A probe range finds every stored box that overlaps it.
TEST(HyperTree, InvertedRangeProbeFindsOverlaps) {
  HyperTree tree(0, 0, 1, 0);
  HyperVolume low(&tree, false);
  low.setMin(int64_t{0}, 0);
  low.setMax(int64_t{5}, 0);
  HyperVolume high(&tree, false);
  high.setMin(int64_t{10}, 0);
  high.setMax(int64_t{20}, 0);
  int a = 0;
  int b = 0;
  tree.add(&a, low);
  tree.add(&b, high);
  HyperVolume probe(&tree, true);
  probe.setMin(int64_t{4}, 0);
  probe.setMax(int64_t{12}, 0);
  EXPECT_EQ(2u, found(tree, probe).size());
  HyperVolume gap(&tree, true);
  gap.setMin(int64_t{6}, 0);
  gap.setMax(int64_t{9}, 0);
  EXPECT_TRUE(found(tree, gap).empty());
}

TEST(HyperVolume, TextFormOfEachKind) {
  HyperTree tree(1, 1, 1, 1);
  HyperVolume v(&tree, false);
  EXPECT_EQ("*,*,*,[,]", volumeText(v));
  EXPECT_EQ("[0,1]", [&] {
    HyperTree one(0, 0, 1, 0);
    HyperVolume b(&one, false);
    StringBuffer out;
    b.toString(out, {true});
    return std::string(out.data, out.size);
  }());
  v.setMin(-std::numeric_limits<double>::infinity(), 0);
  v.setMax(2.5, 0);
  v.setMin(decimal64::parse("1.5"), 1);
  v.setMax(decimal64::DECIMAL64_INFINITY, 1);
  v.setMin(int64_t{5}, 2);
  v.setMinBoundaryExclusive(2);
  v.setMax(std::numeric_limits<int64_t>::max(), 2);
  v.setMin("a", 3);
  v.setMax("a", 3);
  EXPECT_EQ("[,2.5],[1.5,],(5,],[\"a\",\"a\"]", volumeText(v));
  HyperVolume copy(v);
  EXPECT_EQ(volumeText(v), volumeText(copy));
}

TEST(HyperVolume, DecimalBoundsCompareByValue) {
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

}  // namespace
}  // namespace com::veloq::zavuvivivu
