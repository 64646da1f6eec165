// The stream network's node queue against std::priority_queue with lazy
// deletion (stale entries skipped when they reach the top), over 10,000
// nodes: wake-up changes (a node leaves and re-enters at a new key),
// removals and pops, in one pre-drawn order that both run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <queue>
#include <random>
#include <tuple>
#include <vector>

#include "streams/network/IntrusivePriorityQueue.h"

namespace {

constexpr int kNodes = 10000;
constexpr int kOperations = 100000;

// One record serves both queues. The intrusive queue uses slot, which the benchmark reads as
// "queued" when it is not null; the lazy baseline uses queued and version instead. The ordinal
// equals the index in the items vector, and the baseline relies on that to get from an entry back
// to its item.
struct Item {
  double wakeup = 0;
  uint64_t ordinal = 0;
  Item** slot = nullptr;
  uint32_t version = 0;  // the baseline's: entries of older versions are stale
  bool queued = false;   // the baseline's
};

struct ItemTraits {
  // Equal wake-ups fall back to the ordinal, so no two items tie. The baseline's tuples compare in
  // the same order, which makes both sides pop the same items.
  static bool less(const Item* a, const Item* b) {
    return a->wakeup != b->wakeup ? a->wakeup < b->wakeup : a->ordinal < b->ordinal;
  }
  // Returns a reference to the pointer, so that the queue can store an item's position in the item
  // itself and find it again without a search.
  static Item**& slot(Item* item) { return item->slot; }
};

enum Kind : uint8_t { kChange, kRemove, kPop };
struct Operation {
  Kind kind;
  uint32_t item;
  double wakeup;
};

// 50% wake-up changes, 20% removals, 30% pops.
const std::vector<Operation>& operations() {
  // Drawn once from a fixed seed, before the timed loop of whichever benchmark asks first; both
  // then replay the same list.
  static const std::vector<Operation> all = [] {
    std::mt19937_64 random(11);
    std::vector<Operation> ops;
    for (int i = 0; i < kOperations; ++i) {
      const unsigned roll = random() % 10;
      // Rolls 0 to 4 give a change, 5 and 6 a removal, 7 to 9 a pop.
      const Kind kind = roll < 5 ? kChange : roll < 7 ? kRemove : kPop;
      // An item and a wake-up are drawn for each kind, though a removal ignores the wake-up and a
      // pop ignores both. The braces fix the order of the draws: item first, then wake-up.
      ops.push_back({kind, static_cast<uint32_t>(random() % kNodes), static_cast<double>(random() % 100000)});
    }
    return ops;
  }();
  return all;
}

std::vector<Item> freshItems() {
  std::vector<Item> items(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    items[i].ordinal = static_cast<uint64_t>(i);
    // Spreads the keys without a random draw: item 13 gets 102947 % 100000 = 2947. As 7919 shares
    // no factor with 100000, the 10,000 starting keys are all different.
    items[i].wakeup = static_cast<double>((i * 7919) % 100000);
  }
  return items;
}

void BM_IntrusivePriorityQueue_WakeupChanges(benchmark::State& state) {
  const std::vector<Operation>& ops = operations();
  for (auto _ : state) {
    // Fresh items for each iteration, because a run changes keys and slots. The queue keeps
    // pointers into this vector, so it must not be resized while the queue lives.
    std::vector<Item> items = freshItems();
    com::veloq::zavuvivivu::esq::IntrusivePriorityQueue<Item, ItemTraits> queue;
    for (Item& item : items) queue.push(&item);
    uint64_t popped = 0;
    for (const Operation& op : ops) {
      Item& item = items[op.item];
      switch (op.kind) {
        case kChange:
          // The item has to leave before its key changes, since its place in the queue was chosen
          // by the old key. An item that was popped or removed earlier has a null slot and is
          // simply pushed again.
          if (item.slot != nullptr) queue.remove(&item);
          item.wakeup = op.wakeup;
          queue.push(&item);
          break;
        case kRemove:
          if (item.slot != nullptr) queue.remove(&item);
          break;
        case kPop:
          // A pop on an empty queue does nothing. Otherwise the ordinal is summed, so that the
          // result depends on which items came out.
          if (Item* top = queue.top()) {
            popped += top->ordinal;
            queue.remove(top);
          }
          break;
      }
    }
    benchmark::DoNotOptimize(popped);
  }
  state.SetItemsProcessed(state.iterations() * kOperations);
}
BENCHMARK(BM_IntrusivePriorityQueue_WakeupChanges)->Unit(benchmark::kMicrosecond);

void BM_StdPriorityQueueLazy_WakeupChanges(benchmark::State& state) {
  const std::vector<Operation>& ops = operations();
  // (wakeup, ordinal, version): the smallest on top.
  using Entry = std::tuple<double, uint64_t, uint32_t>;
  for (auto _ : state) {
    std::vector<Item> items = freshItems();
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (Item& item : items) {
      item.queued = true;
      queue.emplace(item.wakeup, item.ordinal, item.version);
    }
    // Discards entries from the top until one is current or the queue is empty. After a change, an
    // item at version 0 moves to version 1 and has two entries; the one with version 0 is thrown
    // away here when it surfaces.
    auto dropStale = [&] {
      while (!queue.empty()) {
        const auto& [wakeup, ordinal, version] = queue.top();
        const Item& item = items[ordinal];
        if (item.queued && item.version == version) return;
        queue.pop();
      }
    };
    uint64_t popped = 0;
    for (const Operation& op : ops) {
      Item& item = items[op.item];
      switch (op.kind) {
        case kChange:
          // The older entry stays in the queue and is made stale by the new version. A change thus
          // costs one push and no search, and the queue grows until pops clear the leftovers.
          ++item.version;
          item.wakeup = op.wakeup;
          item.queued = true;
          queue.emplace(item.wakeup, item.ordinal, item.version);
          break;
        case kRemove:
          ++item.version;
          // No entry is touched: a removal costs two writes here, and its price is paid later in
          // dropStale.
          item.queued = false;
          break;
        case kPop:
          dropStale();
          if (!queue.empty()) {
            // Refers to the item, not to the queue's entry, so it remains valid after the pop
            // below.
            Item& top = items[std::get<1>(queue.top())];
            popped += top.ordinal;
            top.queued = false;
            ++top.version;
            queue.pop();
          }
          break;
      }
    }
    benchmark::DoNotOptimize(popped);
  }
  state.SetItemsProcessed(state.iterations() * kOperations);
}
BENCHMARK(BM_StdPriorityQueueLazy_WakeupChanges)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
