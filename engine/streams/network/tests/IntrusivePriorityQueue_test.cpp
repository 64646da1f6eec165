/*
 * Checks a priority queue whose items carry a pointer back to their own array entry, so that an
 * item can be removed from anywhere without a search. The tests own the items in vectors and push
 * their addresses, which means a vector must not grow while its items are queued. Hand-worked
 * cases pin down pop order, array growth, lazy removal, swap and clear. A seeded random run then
 * compares the queue with an ordered set that uses the same comparison.
 */
#include "streams/network/IntrusivePriorityQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace com::veloq::zavuvivivu::esq {
namespace {

struct Item {
  int key;
  int id;
  // Null while the item is not queued; the tests rely on this to tell queued items from free ones.
  Item** slot = nullptr;
};

struct ItemTraits {
  // Smaller keys come first and the id breaks ties, so two distinct items never compare as equal
  // as long as their ids differ.
  static bool less(const Item* a, const Item* b) { return a->key != b->key ? a->key < b->key : a->id < b->id; }
  // Returns a reference to the pointer itself, which lets the queue update the slot in place.
  static Item**& slot(Item* item) { return item->slot; }
};

using Queue = IntrusivePriorityQueue<Item, ItemTraits>;

// Every queued item's slot pointer points at the entry that holds it.
void expectSlotsConsistent(const Queue& queue) {
  queue.forEach([](Item* item) { EXPECT_EQ(item, *item->slot); });
}

TEST(IntrusivePriorityQueueHeap, PopsInKeyOrderThenIdOnTies) {
  std::vector<Item> items = {{5, 0}, {1, 1}, {3, 2}, {1, 3}, {4, 4}, {2, 5}};
  Queue queue;
  for (Item& item : items) queue.push(&item);
  std::vector<int> order;
  while (Item* top = queue.top()) {
    order.push_back(top->id);
    // Removal goes through the item that top() just returned; without it the loop would see the
    // same top forever.
    queue.remove(top);
    EXPECT_EQ(nullptr, top->slot);
  }
  // Keys come out as 1, 1, 2, 3, 4, 5; ids 1 and 3 share key 1, so the lower id leads.
  EXPECT_EQ((std::vector<int>{1, 3, 5, 2, 4, 0}), order);
}

TEST(IntrusivePriorityQueueHeap, FirstArrayHoldsEightThenDoubles) {
  std::vector<Item> items(17);
  Queue queue;
  EXPECT_EQ(0u, queue.capacity());
  std::vector<std::size_t> capacities;
  for (int i = 0; i < 17; ++i) {
    // Keys fall from 17 to 1, so each push is a new minimum and has to rise to the top, across
    // both array growths.
    items[i] = {17 - i, i};
    queue.push(&items[i]);
    if (capacities.empty() || capacities.back() != queue.capacity()) capacities.push_back(queue.capacity());
  }
  // The 1st, 9th and 17th pushes are the ones that change the capacity.
  EXPECT_EQ((std::vector<std::size_t>{8, 16, 32}), capacities);
  expectSlotsConsistent(queue);
  EXPECT_EQ(16, queue.top()->id);
}

TEST(IntrusivePriorityQueueHeap, RemovalLeavesAHoleThatTheTopRepairs) {
  std::vector<Item> items = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
  Queue queue;
  for (Item& item : items) queue.push(&item);
  queue.remove(&items[0]);  // the top: a hole with children
  EXPECT_EQ(7u, queue.count()) << "an inner hole stays until the top is read";
  EXPECT_EQ(&items[1], queue.top());
  expectSlotsConsistent(queue);
}

TEST(IntrusivePriorityQueueHeap, SwapKeepsSlotsValid) {
  std::vector<Item> items = {{3, 0}, {1, 1}, {2, 2}};
  Queue a;
  Queue b;
  a.push(&items[0]);
  a.push(&items[1]);
  b.push(&items[2]);
  a.swap(b);
  EXPECT_EQ(&items[2], a.top());
  EXPECT_EQ(&items[1], b.top());
  EXPECT_TRUE(b.holds(&items[0]));
  EXPECT_FALSE(a.holds(&items[0]));
  // Removing through b works on an item pushed into a, so its slot must be valid for the queue
  // that now holds it.
  b.remove(&items[1]);
  EXPECT_EQ(&items[0], b.top());
}

TEST(IntrusivePriorityQueueHeap, ClearEmptiesSlotsAndReportsEachItem) {
  std::vector<Item> items = {{3, 0}, {1, 1}, {2, 2}};
  Queue queue;
  for (Item& item : items) queue.push(&item);
  queue.remove(&items[1]);
  std::vector<int> dropped;
  queue.clear([&](Item* item) { dropped.push_back(item->id); });
  // The item removed beforehand may have left a hole, and clear must not report it: three pushed
  // less one removed gives two.
  EXPECT_EQ(2u, dropped.size());
  for (Item& item : items) EXPECT_EQ(nullptr, item.slot);
  EXPECT_EQ(nullptr, queue.top());
}

// Random pushes, removals anywhere, key changes and pops against an
// ordered set: the top is always the set's first, and holes do not make the
// array grow with the number of changes.
TEST(IntrusivePriorityQueueHeap, AgreesWithAnOrderedSetUnderRandomChanges) {
  constexpr int kItems = 300;
  std::vector<Item> items(kItems);
  auto cmp = [](const Item* a, const Item* b) { return ItemTraits::less(a, b); };
  std::set<Item*, decltype(cmp)> model(cmp);
  Queue queue;
  std::mt19937 random(7);
  for (int i = 0; i < kItems; ++i) items[i] = {0, i};
  for (int step = 0; step < 200000; ++step) {
    Item& item = items[random() % kItems];
    switch (random() % 4) {
      case 0:  // push (or change the key of a queued one)
      case 1:
        // A queued item leaves both structures before its key changes, because both are ordered by
        // that key and could not find or place it correctly afterwards.
        if (item.slot != nullptr) {
          model.erase(&item);
          queue.remove(&item);
        }
        item.key = static_cast<int>(random() % 1000);
        model.insert(&item);
        queue.push(&item);
        break;
      case 2:  // remove anywhere
        if (item.slot != nullptr) {
          model.erase(&item);
          queue.remove(&item);
        }
        break;
      default: {  // pop
        Item* top = queue.top();
        ASSERT_EQ(model.empty() ? nullptr : *model.begin(), top) << "at step " << step;
        if (top != nullptr) {
          model.erase(top);
          queue.remove(top);
        }
      }
    }
    // count() includes holes, so it may exceed the number of live items, which is at most 300; the
    // bound allows 600 entries in total.
    ASSERT_LE(queue.count(), 2u * kItems) << "holes pile up, at step " << step;
  }
  expectSlotsConsistent(queue);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
