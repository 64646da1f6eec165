/*
 * Exercises a binary heap whose add returns a node handle, through which an entry can later be
 * read, changed, located or removed. Small tests pin the array's growth and shrinking, ties and
 * the empty case. A long random run then mirrors each operation in an ordered set and checks the
 * heap's structure at intervals.
 */
#include "vqtl/Heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

// A wake-up time and the identity of its waiter.
struct Wakeup {
  uint64_t time;
  int id;
};

// Only the time takes part in the order, so entries with equal times are ties whatever their ids.
struct WakeupUtil {
  static bool less(const Wakeup& a, const Wakeup& b) { return a.time < b.time; }
};

using WakeupHeap = vqtl::Heap<Wakeup, WakeupUtil>;

TEST(Heap, ArrayDoublesFromOneAndShrinksAsNodesGo) {
  WakeupHeap heap;
  EXPECT_EQ(heap.capacity(), 0u);
  const unsigned long expected[] = {1, 2, 4, 4, 8};
  for (int i = 0; i < 5; ++i) {
    // Times fall from 10 to 6, so each new entry has to climb to the top.
    heap.add({static_cast<uint64_t>(10 - i), i});
    EXPECT_EQ(heap.capacity(), expected[i]) << "after add " << i + 1;
  }
  heap.removeFirst();
  heap.removeFirst();
  // Three entries in 8 slots keep the array. It halves once a quarter is left: 2 of 8 gives 4,
  // then 1 of 4 gives 2. The empty heap ends with no array.
  EXPECT_EQ(heap.capacity(), 8u);
  heap.removeFirst();
  EXPECT_EQ(heap.count(), 2u);
  EXPECT_EQ(heap.capacity(), 4u);
  heap.removeFirst();
  EXPECT_EQ(heap.capacity(), 2u);
  EXPECT_EQ(heap.first().time, 10u);
  heap.removeFirst();
  EXPECT_EQ(heap.count(), 0u);
  EXPECT_EQ(heap.capacity(), 0u);
}

TEST(Heap, RemovingFromAnEmptyHeapThrows) {
  WakeupHeap heap;
  EXPECT_THROW(heap.removeFirst(), vqtl::HeapException);
  void* node = heap.add({1, 1});
  heap.remove(node);
  EXPECT_EQ(heap.capacity(), 0u);
  // Written out rather than with EXPECT_THROW so that the message can be checked too. The handle
  // is stale by now, so the exception has to come from the heap being empty.
  try {
    heap.remove(node);
    FAIL() << "no exception";
  } catch (const vqtl::HeapException& e) {
    EXPECT_STREQ(e.what(), "HeapException");
  }
}

TEST(Heap, EqualEntriesKeepTheFirstAddedOnTop) {
  WakeupHeap heap;
  void* first = heap.add({5, 1});
  void* second = heap.add({5, 2});
  EXPECT_EQ(heap.first().id, 1);
  EXPECT_EQ(WakeupHeap::positionOf(first), 0u);
  EXPECT_EQ(WakeupHeap::positionOf(second), 1u);
  heap.add({4, 3});
  EXPECT_EQ(heap.first().id, 3);
}

TEST(Heap, RemoveOfTheLastPositionMovesNothing) {
  WakeupHeap heap;
  heap.add({1, 1});
  void* middle = heap.add({2, 2});
  void* last = heap.add({3, 3});
  heap.remove(last);
  EXPECT_EQ(heap.count(), 2u);
  EXPECT_EQ(WakeupHeap::positionOf(middle), 1u);
  EXPECT_EQ(heap.first().id, 1);
}

// Checks that every live node's stored position is its own, that the
// positions cover 0 .. count - 1, and that no child is less than its parent.
void expectConsistent(const WakeupHeap& heap, const std::map<int, void*>& handles) {
  // A failed ASSERT leaves only this helper, so the calling test carries on.
  ASSERT_EQ(heap.count(), handles.size());
  std::vector<const Wakeup*> byPosition(handles.size(), nullptr);
  for (const auto& [id, node] : handles) {
    unsigned long position = WakeupHeap::positionOf(node);
    // Must stop the helper on failure, because the position is used as an index next. Distinct
    // positions below the count fill every slot, so the parent check further down meets no null.
    ASSERT_LT(position, byPosition.size());
    ASSERT_EQ(byPosition[position], nullptr) << "two nodes at " << position;
    byPosition[position] = &WakeupHeap::entryOf(node);
    ASSERT_EQ(byPosition[position]->id, id);
  }
  for (size_t i = 1; i < byPosition.size(); ++i) ASSERT_LE(byPosition[(i - 1) / 2]->time, byPosition[i]->time);
  if (!handles.empty()) {
    // Compares addresses: first() must refer to the entry inside the top node, not to a copy.
    ASSERT_EQ(&heap.first(), byPosition[0]);
  }
}

// Seeded random adds, removals of the first node and of arbitrary nodes,
// and key changes followed by heapify, against a std::set of (time, id).
TEST(Heap, MatchesAnOrderedSetUnderRandomOperations) {
  std::mt19937_64 random(31337);
  WakeupHeap heap;
  std::set<std::pair<uint64_t, int>> model;
  std::map<int, void*> handles;
  std::vector<int> live;
  int nextId = 0;
  auto forget = [&](size_t index) {
    // Fills the gap with the last id, so the order of live is not kept. Ids are unique, so the
    // search loop below need not look at the moved id again.
    live[index] = live.back();
    live.pop_back();
  };
  for (int step = 0; step < 20000; ++step) {
    unsigned op = random() % 8;
    // An empty heap forces an add, so the other branches always have a node to work on.
    if (op < 3 || live.empty()) {
      // Few distinct times, so that equal entries meet often.
      Wakeup w{random() % 50, nextId++};
      handles[w.id] = heap.add(w);
      model.insert({w.time, w.id});
      live.push_back(w.id);
    } else if (op < 5) {
      ASSERT_EQ(heap.first().time, model.begin()->first);
      // Among equal times the heap may choose another id than the set's smallest, so the id comes
      // from the heap, and is copied before its node goes.
      int id = heap.first().id;
      ASSERT_TRUE(model.erase({heap.first().time, id}));
      heap.removeFirst();
      handles.erase(id);
      for (size_t i = 0; i < live.size(); ++i)
        if (live[i] == id) forget(i);
    } else if (op < 7) {
      size_t index = random() % live.size();
      int id = live[index];
      void* node = handles[id];
      ASSERT_TRUE(model.erase({WakeupHeap::entryOf(node).time, id}));
      heap.remove(node);
      handles.erase(id);
      forget(index);
    } else {
      int id = live[random() % live.size()];
      void* node = handles[id];
      Wakeup& entry = WakeupHeap::entryOf(node);
      // The set is keyed by the old time, so this erase has to come before the entry changes.
      model.erase({entry.time, id});
      entry.time = random() % 50;
      model.insert({entry.time, id});
      // The new time may be smaller or larger, so the node may have to move up or down from its
      // position.
      heap.heapify(WakeupHeap::positionOf(node));
    }
    if (!model.empty()) {
      ASSERT_EQ(heap.first().time, model.begin()->first);
    }
    if (step % 97 == 0) expectConsistent(heap, handles);
    ASSERT_TRUE(heap.capacity() == 0 ? heap.count() == 0 : heap.capacity() >= heap.count());
  }
  expectConsistent(heap, handles);

  // Draining gives the times in order.
  uint64_t previous = 0;
  while (heap.count() > 0) {
    ASSERT_GE(heap.first().time, previous);
    previous = heap.first().time;
    heap.removeFirst();
  }
}

// The sanitizer build's leak check fails this test if a node is lost.
TEST(Heap, DestructorReleasesNodesStillInTheHeap) {
  WakeupHeap heap;
  // 37 and 100 share no factor, so the times are 0 to 99, each once, in scattered order.
  for (int i = 0; i < 100; ++i) heap.add({static_cast<uint64_t>(i * 37 % 100), i});
}

}  // namespace
