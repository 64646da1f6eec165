/*
 * Checks ThreadSafeQueue for order, limits, ring capacity, blocking and concurrent use. Each item
 * carries three words derived from one number, so that reading it back also shows whether its
 * parts still belong together. Single-threaded tests compare return values and capacity, partly
 * against a plain model that is driven with the same random operations. The threaded tests then
 * let producers and consumers share one queue and count what arrives; each queue is initialised
 * before use and destroyed once its threads are joined.
 */
#include "vqcommon/vq_threadsafequeue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <random>
#include <thread>
#include <vector>

namespace {

ThreadSafeQueueItem item(uint64_t n) { return ThreadSafeQueueItem{{n, ~n, n * 3}}; }

// Unpacks an item and checks the two derived words, so an item mixed from two others or copied
// only in part is noticed wherever it is read.
uint64_t number(const ThreadSafeQueueItem& it) {
  EXPECT_EQ(it.words[1], ~it.words[0]);
  EXPECT_EQ(it.words[2], it.words[0] * 3);
  return it.words[0];
}

class ThreadSafeQueueTest : public testing::Test {
 protected:
  void SetUp() override { vq_threadInit(); }
};

TEST_F(ThreadSafeQueueTest, LimitBoundsSingleAddsAndBatches) {
  ThreadSafeQueue q;
  vq_qtsInit(&q, 2);
  ThreadSafeQueueItem one = item(1), two = item(2), three = item(3);
  EXPECT_EQ(vq_qtsAdd(&q, &one), 0);
  EXPECT_EQ(vq_qtsAdd(&q, &two), 0);
  // A full queue refuses the item with 1 and doesn't wait for room.
  EXPECT_EQ(vq_qtsAdd(&q, &three), 1);
  EXPECT_EQ(vq_qtsSize(&q), 2u);
  ThreadSafeQueueItem out;
  vq_qtsRemove(&q, &out);
  EXPECT_EQ(number(out), 1u);
  vq_qtsRemove(&q, &out);
  EXPECT_EQ(number(out), 2u);

  ThreadSafeQueueItem batch[5] = {item(10), item(11), item(12), item(13), item(14)};
  // The return value is the number of items left out: five offered, two fit, three remain. The
  // ones taken are the first of the batch, 10 and 11.
  EXPECT_EQ(vq_qtsAddBatch(&q, batch, 5), 3u);
  EXPECT_EQ(vq_qtsSize(&q), 2u);
  EXPECT_EQ(vq_qtsAddBatch(&q, batch, 1), 1u);
  ASSERT_EQ(vq_qtsRemoveNB(&q, &out), 0);
  EXPECT_EQ(number(out), 10u);
  ASSERT_EQ(vq_qtsRemoveNB(&q, &out), 0);
  EXPECT_EQ(number(out), 11u);
  EXPECT_EQ(vq_qtsAddBatch(&q, batch, 0), 0u);
  vq_qtsDestroy(&q);
}

TEST_F(ThreadSafeQueueTest, GrowsToAPowerOfTwoAndShrinksBackToOne) {
  ThreadSafeQueue q;
  // A limit of 0 means no bound. Capacity starts at 1 and doubles, so 1000 items end at 1024.
  vq_qtsInit(&q, 0);
  EXPECT_EQ(q.capacity, 1u);
  for (uint64_t i = 0; i < 1000; ++i) {
    ThreadSafeQueueItem in = item(i);
    ASSERT_EQ(vq_qtsAdd(&q, &in), 0);
  }
  EXPECT_EQ(q.capacity, 1024u);
  for (uint64_t i = 0; i < 1000; ++i) {
    ThreadSafeQueueItem out;
    vq_qtsRemove(&q, &out);
    ASSERT_EQ(number(out), i);
  }
  EXPECT_EQ(q.capacity, 1u);
  EXPECT_EQ(vq_qtsSize(&q), 0u);
  vq_qtsDestroy(&q);
}

TEST_F(ThreadSafeQueueTest, RemoveNBOnAnEmptyQueueLeavesTheOutputAlone) {
  ThreadSafeQueue q;
  vq_qtsInit(&q, 0);
  // Filled in advance, so that number() can show all three words to be unchanged after the failed
  // removal.
  ThreadSafeQueueItem out = item(77);
  EXPECT_EQ(vq_qtsRemoveNB(&q, &out), 1);
  EXPECT_EQ(number(out), 77u);
  vq_qtsDestroy(&q);
}

// Reference behaviour: a std::deque plus the documented ring capacity rules.
struct ModelQueue {
  std::deque<uint64_t> items;
  uint32_t capacity = 1;
  uint32_t limit;

  void growTo(uint64_t needed) {
    // At the limit the ring can't grow further, and addBatch takes only what fits.
    if (limit != 0 && capacity == limit) return;
    uint64_t c = capacity;
    while (c < needed) c *= 2;
    // The doubled size is cut to the limit, which need not be a power of two: with limit 5, going
    // from 4 to hold 6 gives 8 and then 5.
    capacity = static_cast<uint32_t>(limit != 0 && c > limit ? limit : c);
  }
  uint32_t addBatch(uint64_t first, uint32_t n) {
    if (capacity < items.size() + n) growTo(items.size() + n);
    // With capacity 5 and three items present, a batch of seven adds two and returns 5.
    uint32_t added = static_cast<uint32_t>(std::min<uint64_t>(n, capacity - items.size()));
    for (uint32_t i = 0; i < added; ++i) items.push_back(first + i);
    return n - added;
  }
  uint64_t take() {
    // The queue must not be empty here; the caller tests that first.
    uint64_t n = items.front();
    items.pop_front();
    // Shrinks once no more than a quarter is in use. With capacity 8, the removal that leaves two
    // items halves it to 4, which keeps room to add without growing at once.
    if (capacity / 4 >= items.size() && capacity > 1) {
      uint32_t c = capacity / 2;
      while (items.size() < c / 2) c /= 2;
      capacity = c;
    }
    return n;
  }
};

TEST_F(ThreadSafeQueueTest, RandomOperationsMatchTheModel) {
  for (uint32_t limit : {0u, 5u, 100u}) {
    std::mt19937 random(7 + limit);
    ThreadSafeQueue q;
    vq_qtsInit(&q, limit);
    ModelQueue model{{}, 1, limit};
    uint64_t next = 0;
    for (int step = 0; step < 20000; ++step) {
      // Phases of 1000 steps alternate between 60 and 30 percent additions, so the ring is driven
      // both to fill and to drain, and capacity changes in both directions.
      bool growing = (step / 1000) % 2 == 0;
      unsigned op = random() % 100;
      if (op < (growing ? 45u : 20u)) {
        ThreadSafeQueueItem in = item(next);
        int full = model.addBatch(next, 1) == 1 ? 1 : 0;
        ASSERT_EQ(vq_qtsAdd(&q, &in), full);
        if (!full) ++next;
      } else if (op < (growing ? 60u : 30u)) {
        uint32_t n = random() % 40;
        std::vector<ThreadSafeQueueItem> batch;
        for (uint32_t i = 0; i < n; ++i) batch.push_back(item(next + i));
        uint32_t notAdded = model.addBatch(next, n);
        ASSERT_EQ(vq_qtsAddBatch(&q, batch.data(), n), notAdded);
        // Advances only by the accepted items, so the numbers in the queue stay consecutive even
        // after a refusal.
        next += n - notAdded;
      } else {
        ThreadSafeQueueItem out = item(UINT32_MAX);
        if (model.items.empty()) {
          ASSERT_EQ(vq_qtsRemoveNB(&q, &out), 1);
          continue;
        }
        ASSERT_EQ(vq_qtsRemoveNB(&q, &out), 0);
        ASSERT_EQ(number(out), model.take());
      }
      ASSERT_EQ(q.capacity, model.capacity) << "step " << step;
      ASSERT_EQ(vq_qtsSize(&q), model.items.size());
    }
    vq_qtsDestroy(&q);
  }
}

TEST_F(ThreadSafeQueueTest, AddWakesABlockedConsumer) {
  ThreadSafeQueue q;
  vq_qtsInit(&q, 0);
  std::atomic<bool> started{false};
  std::atomic<bool> taken{false};
  ThreadSafeQueueItem out{};
  std::thread consumer([&] {
    started = true;
    vq_qtsRemove(&q, &out);
    taken = true;
  });
  while (!started) std::this_thread::yield();
  vq_sleep(50);  // let the consumer reach the wait
  // Still false, which shows that the removal waits on an empty queue instead of returning.
  EXPECT_FALSE(taken);
  ThreadSafeQueueItem in = item(42);
  EXPECT_EQ(vq_qtsAdd(&q, &in), 0);
  // The join comes before out is read, because out is a plain variable written by the consumer.
  consumer.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(number(out), 42u);
  vq_qtsDestroy(&q);
}

// Producers (single items and batches, retrying when the bounded queue is
// full) and blocking consumers: every item arrives once, and the items of one
// producer that a consumer sees come in the producer's order.
TEST_F(ThreadSafeQueueTest, ProducersAndConsumersExchangeEveryItemOnce) {
  constexpr int kProducers = 4;
  constexpr int kConsumers = 3;
  constexpr uint64_t kPerProducer = 20000;
  for (uint32_t limit : {0u, 64u}) {
    ThreadSafeQueue q;
    vq_qtsInit(&q, limit);
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
      threads.emplace_back([&q, p] {
        uint64_t i = 0;
        while (i < kPerProducer) {
          if (i % 3 == 0) {
            ThreadSafeQueueItem batch[7];
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(7, kPerProducer - i));
            // The producer sits in the upper 32 bits and its running index in the lower ones, so a
            // consumer can tell both from the number alone.
            for (uint32_t k = 0; k < n; ++k) batch[k] = item((uint64_t(p) << 32) | (i + k));
            // Counts only what was accepted; the rest of the batch is built again from the new i
            // on the next pass, which keeps the producer's order.
            i += n - vq_qtsAddBatch(&q, batch, n);
          } else {
            ThreadSafeQueueItem in = item((uint64_t(p) << 32) | i);
            if (vq_qtsAdd(&q, &in) == 0) ++i;
          }
          if (i % 1000 == 0) std::this_thread::yield();
        }
      });
    }
    // Sized before the consumers start, so each one appends to its own inner vector and the outer
    // one never moves.
    std::vector<std::vector<uint64_t>> received(kConsumers);
    constexpr uint64_t kTotal = kProducers * kPerProducer;
    for (int c = 0; c < kConsumers; ++c) {
      // The shares must add up to the total, since a removal with nothing left to come would block
      // forever. 80000 items over three consumers give 26666 each, and the first takes the
      // remaining two as well.
      uint64_t share = kTotal / kConsumers + (c == 0 ? kTotal % kConsumers : 0);
      threads.emplace_back([&q, &received, c, share] {
        for (uint64_t k = 0; k < share; ++k) {
          ThreadSafeQueueItem out;
          vq_qtsRemove(&q, &out);
          received[c].push_back(number(out));
        }
      });
    }
    for (std::thread& t : threads) t.join();

    std::vector<uint64_t> counts(kProducers * kPerProducer, 0);
    for (const auto& seen : received) {
      // Starts at -1 so that index 0 counts as an increase.
      std::vector<int64_t> last(kProducers, -1);
      for (uint64_t n : seen) {
        uint64_t p = n >> 32, i = n & 0xffffffffu;
        // These two bounds come before the index into counts, which would otherwise go out of
        // range on a damaged number.
        ASSERT_LT(p, uint64_t{kProducers});
        ASSERT_LT(i, kPerProducer);
        EXPECT_GT(static_cast<int64_t>(i), last[p]);
        last[p] = static_cast<int64_t>(i);
        ++counts[p * kPerProducer + i];
      }
    }
    // Each counter must be exactly 1: a lost item would leave 0 and a repeated one 2.
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 1), static_cast<long>(counts.size()));
    EXPECT_EQ(vq_qtsSize(&q), 0u);
    vq_qtsDestroy(&q);
  }
}

}  // namespace
