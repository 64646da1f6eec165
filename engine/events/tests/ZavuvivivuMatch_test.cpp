#include "events/ZavuvivivuMatch.h"

#include <gtest/gtest.h>

#include <memory>

#include "events/HyperTree.h"
#include "events/HyperVolume.h"

namespace com::veloq::zavuvivivu {
namespace {

TEST(ZavuvivivuMatchTest, WithoutPrototypeEveryListenerLivesInTheSets) {
  ZavuvivivuMatch m(static_cast<const HyperTree*>(nullptr));
  EXPECT_EQ(nullptr, m.matchedTree);
  EXPECT_EQ(nullptr, m.unmatchedTree);
  EXPECT_EQ(nullptr, m.completedTree);
  EXPECT_EQ(0u, m.size());
  int a, b, c;
  m.wildcardListeners.add(&a);
  m.unmatchedNullListeners.add(&b);
  m.completedWildcardListeners.add(&c);
  m.completedWildcardListeners.add(&a);
  EXPECT_EQ(4u, m.size());
}

TEST(ZavuvivivuMatchTest, TreesAreEmptyCopiesOfThePrototypeAndSizeCountsAllSix) {
  HyperTree prototype(1, 0, 1, 0);
  ZavuvivivuMatch m(&prototype);
  ASSERT_NE(nullptr, m.matchedTree);
  ASSERT_NE(nullptr, m.unmatchedTree);
  ASSERT_NE(nullptr, m.completedTree);
  EXPECT_NE(m.matchedTree, m.unmatchedTree);
  EXPECT_NE(m.unmatchedTree, m.completedTree);
  EXPECT_EQ(prototype.dimensions(), m.matchedTree->dimensions());
  EXPECT_EQ(0u, m.size());

  int leaves[6];
  HyperVolume v1(m.matchedTree, false), v2(m.unmatchedTree, false), v3(m.completedTree, false);
  v1.setMin(int64_t{5}, 1);
  v1.setMax(int64_t{5}, 1);
  v2.setMin(1.0, 0);
  v3.setMax(int64_t{7}, 1);
  m.matchedTree->add(&leaves[0], v1);
  m.unmatchedTree->add(&leaves[1], v2);
  m.completedTree->add(&leaves[2], v3);
  m.wildcardListeners.add(&leaves[3]);
  m.unmatchedNullListeners.add(&leaves[4]);
  m.completedWildcardListeners.add(&leaves[5]);
  EXPECT_EQ(6u, m.size());
  // The prototype stays empty: every context fills its own copies.
  EXPECT_EQ(0u, prototype.size());
}

TEST(ZavuvivivuMatchTest, EachTreeHasOneReusedProbe) {
  HyperTree prototype(0, 0, 1, 0);
  ZavuvivivuMatch m(&prototype);
  HyperVolume& matched = m.probeFor(m.matchedTree);
  EXPECT_EQ(&matched, &m.probeFor(m.matchedTree));
  EXPECT_NE(&matched, &m.probeFor(m.unmatchedTree));
  EXPECT_NE(&matched, &m.probeFor(m.completedTree));
  EXPECT_TRUE(matched.isInverted());
  EXPECT_EQ(m.completedTree, m.probeFor(m.completedTree).getTree());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
