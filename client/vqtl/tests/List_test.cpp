/*
 * Checks the linked list by filling it at both ends, joining, copying and moving it, and comparing
 * the outcome with values worked out separately. listOf builds inputs, while forwards and
 * backwards flatten a list by walking it from opposite ends, so a link broken in only one
 * direction still fails a comparison. Reference counts, a type whose copy can throw and a
 * std::list driven by the same random steps cover ownership, failure and long mixed sequences.
 */
#include "vqtl/List.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

template <typename T>
std::vector<T> forwards(const vqtl::List<T>& list) {
  std::vector<T> out;
  for (auto it = list.first(); it.valid(); it.next()) out.push_back(it.item());
  return out;
}

template <typename T>
std::vector<T> backwards(const vqtl::List<T>& list) {
  std::vector<T> out;
  for (auto it = list.last(); it.valid(); it.previous()) out.push_back(it.item());
  return out;
}

vqtl::List<int> listOf(std::initializer_list<int> values) {
  vqtl::List<int> list;
  for (int v : values) list.addToEnd(v);
  return list;
}

TEST(List, AddAtBothEndsAndWalkBothWays) {
  vqtl::List<int> list;
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(list.first().valid());
  list.addToEnd(2);
  list.addToFront(1);
  auto three = list.addToEnd(3);
  EXPECT_EQ(three.item(), 3);
  EXPECT_EQ(list.count(), 3u);
  EXPECT_EQ(forwards(list), std::vector<int>({1, 2, 3}));
  EXPECT_EQ(backwards(list), std::vector<int>({3, 2, 1}));
  three.item() = 30;  // replacing the entry at an iterator
  EXPECT_EQ(forwards(list), std::vector<int>({1, 2, 30}));
  auto it = list.first();
  auto copy = it;
  // The first two calls land on 2 and 30 and return true; the third finds no further entry.
  EXPECT_TRUE(it.next());
  EXPECT_EQ(copy.item(), 1) << "a copied iterator keeps its position";
  EXPECT_TRUE(it.next());
  EXPECT_FALSE(it.next()) << "next reports the end";
}

// Joining relinks nodes: entries are neither copied nor lost, the source is
// left empty, and the links stay consistent in both directions.
TEST(List, JoinsMoveNodesAndEmptyTheSource) {
  struct Case {
    // These members do not own their elements. The arrays behind them live as long as the braced
    // cases array, so a copied Case must not outlive it.
    std::initializer_list<int> target, source;
    bool atFront;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {{1, 2}, {3, 4}, false, {1, 2, 3, 4}}, {{1, 2}, {3, 4}, true, {3, 4, 1, 2}},
      {{}, {3, 4}, false, {3, 4}},           {{}, {3, 4}, true, {3, 4}},
      {{1, 2}, {}, false, {1, 2}},           {{1, 2}, {}, true, {1, 2}},
  };
  for (const Case& c : cases) {
    vqtl::List<int> target = listOf(c.target);
    vqtl::List<int> source = listOf(c.source);
    // Taken before the join, while the node still belongs to source. It is invalid when source is
    // empty; otherwise it stands on 3 in each case.
    auto kept = source.first();
    c.atFront ? target.prepend(source) : target.append(source);
    EXPECT_EQ(forwards(target), c.expected);
    EXPECT_EQ(backwards(target), std::vector<int>(c.expected.rbegin(), c.expected.rend()));
    EXPECT_EQ(target.count(), c.expected.size());
    EXPECT_TRUE(source.empty());
    EXPECT_FALSE(source.first().valid());
    if (kept.valid()) {
      EXPECT_EQ(kept.item(), 3) << "nodes move, so iterators on them stay valid";
    }
    // Adding at both ends shows that the join left the target's own ends usable, also when one
    // side was empty.
    target.addToEnd(9);
    target.addToFront(0);
    EXPECT_EQ(forwards(target).size(), c.expected.size() + 2);
  }
  vqtl::List<int> self = listOf({1, 2});
  // Joining a list to itself must change nothing; relinking its own nodes could lose them or close
  // a loop.
  self.append(self);
  self.prepend(self);
  EXPECT_EQ(forwards(self), std::vector<int>({1, 2}));
}

// Copies take their own counted references; moves and joins take none; the
// list gives every reference back when it is destroyed.
TEST(List, CopiesAndMovesKeepCountedReferencesBalanced) {
  auto shared = std::make_shared<int>(7);
  {
    vqtl::List<std::shared_ptr<int>> a;
    a.addToEnd(shared);
    a.addToFront(shared);
    EXPECT_EQ(shared.use_count(), 3);
    vqtl::List<std::shared_ptr<int>> b(a);
    EXPECT_EQ(shared.use_count(), 5);
    vqtl::List<std::shared_ptr<int>> c;
    c.addToEnd(shared);
    c = b;  // copy assignment replaces c's entry with copies of b's
    // From 5, c drops its one entry and gains two copies: 5 - 1 + 2 = 7.
    EXPECT_EQ(shared.use_count(), 7);
    EXPECT_EQ(c.count(), 2u);
    c = std::move(a);
    // c's two copies go and a's two entries change owner: 7 - 2 = 5.
    EXPECT_EQ(shared.use_count(), 5);
    EXPECT_TRUE(a.empty());
    c.append(b);
    EXPECT_EQ(shared.use_count(), 5);
    EXPECT_EQ(c.count(), 4u);
    c = c;
    EXPECT_EQ(c.count(), 4u);
    vqtl::List<std::shared_ptr<int>> d(std::move(c));
    EXPECT_EQ(d.count(), 4u);
    d.clear();
    EXPECT_EQ(shared.use_count(), 1);
  }
  EXPECT_EQ(shared.use_count(), 1);
}

// copiesLeft is shared by all instances: -1 never throws, 0 throws on every copy, and n lets n
// copies pass first. Declaring the copy constructor suppresses the implicit move, so temporaries
// are copied and counted too.
struct ThrowOnCopy {
  static inline int copiesLeft = -1;
  int value = 0;
  explicit ThrowOnCopy(int v) : value(v) {}
  ThrowOnCopy(const ThrowOnCopy& other) : value(other.value) {
    if (copiesLeft == 0) throw std::runtime_error("copy failed");
    if (copiesLeft > 0) --copiesLeft;
  }
};

TEST(List, ThrowingCopyLeavesTheListAsBefore) {
  vqtl::List<ThrowOnCopy> source;
  for (int v = 0; v < 4; ++v) source.addToEnd(ThrowOnCopy(v));
  vqtl::List<ThrowOnCopy> target;
  target.addToEnd(ThrowOnCopy(42));
  // The third copy throws while source has four entries, so the assignment fails partway.
  ThrowOnCopy::copiesLeft = 2;
  EXPECT_THROW(target = source, std::runtime_error);
  ThrowOnCopy::copiesLeft = 0;
  EXPECT_THROW(target.addToEnd(ThrowOnCopy(5)), std::runtime_error);
  ThrowOnCopy::copiesLeft = -1;
  // Stops the test here if the count is wrong, before item() is used on a possibly empty list.
  ASSERT_EQ(target.count(), 1u);
  EXPECT_EQ(target.first().item().value, 42);
  EXPECT_EQ(target.first().item().value, target.last().item().value);
}

TEST(List, RandomEndOperationsAndJoinsMatchStdList) {
  // The fixed seed repeats the same steps on every run, so a failure can be reproduced.
  std::mt19937 random(7);
  vqtl::List<int> list;
  std::list<int> model;
  for (int step = 0; step < 3000; ++step) {
    int value = static_cast<int>(random() % 1000);
    switch (random() % 4) {
      case 0: list.addToEnd(value), model.push_back(value); break;
      case 1: list.addToFront(value), model.push_front(value); break;
      case 2: {
        // other is destroyed at the end of this case, so the joined nodes must no longer belong to
        // it.
        vqtl::List<int> other = listOf({value, value + 1});
        list.append(other);
        model.push_back(value), model.push_back(value + 1);
        break;
      }
      default: {
        vqtl::List<int> other = listOf({value});
        list.prepend(other);
        model.push_front(value);
      }
    }
  }
  EXPECT_EQ(forwards(list), std::vector<int>(model.begin(), model.end()));
  EXPECT_EQ(backwards(list), std::vector<int>(model.rbegin(), model.rend()));
  EXPECT_EQ(list.count(), model.size());
}

}  // namespace
