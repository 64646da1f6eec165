// The queue of arriving MQTT messages: order, what it counts for what it
// holds, and messages whose transport went.
#include "ArrivalQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace com::tarnwell::connectivity10_11_1::plugins::mqtt {
namespace {

// Transports are only compared, never used.
MQTTTransport* transportNo(uintptr_t n) { return reinterpret_cast<MQTTTransport*>(n * 16); }

std::string payloadOf(const ArrivalQueue::Record& record) {
  return {reinterpret_cast<const char*>(record.payload()), record.payloadLength};
}

void push(ArrivalQueue& queue, uintptr_t transport, const std::string& topic, const std::string& payload) {
  queue.push(transportNo(transport), topic, payload.data(), payload.size());
}

TEST(ArrivalQueueTest, MessagesComeOutOldestFirstAtMostMaxAtATime) {
  ArrivalQueue queue;
  // Enough to fill several blocks.
  const size_t count = 3 * ArrivalQueue::kBlockBytes / ArrivalQueue::recordBytes(3, 8);
  for (size_t i = 0; i < count; ++i) push(queue, i % 3 + 1, "t/" + std::to_string(i % 3), std::to_string(10000000 + i));
  EXPECT_EQ(queue.size(), count);
  size_t next = 0;
  while (!queue.empty()) {
    ArrivalQueue::Taken taken;
    queue.take(1000, SIZE_MAX, taken);
    ASSERT_FALSE(taken.records.empty());
    ASSERT_LE(taken.records.size(), 1000u);
    for (const ArrivalQueue::Record* record : taken.records) {
      ASSERT_EQ(payloadOf(*record), std::to_string(10000000 + next)) << next;
      ASSERT_EQ(record->topic(), "t/" + std::to_string(next % 3));
      ASSERT_EQ(record->transport, transportNo(next % 3 + 1));
      ++next;
    }
    queue.recycle(taken);
  }
  EXPECT_EQ(next, count);
  EXPECT_EQ(queue.heldBytes(), 0u);
}

// heldBytes counts each record and the unused end of every block a record
// did not fit into; bytesToPush says beforehand what a push adds.
TEST(ArrivalQueueTest, HeldBytesCountRecordsAndTheEndsOfClosedBlocks) {
  struct Case {
    const char* name;
    std::vector<size_t> payloads;  // pushed in turn on topic "t"
    size_t held;                   // heldBytes afterwards
  };
  const size_t block = ArrivalQueue::kBlockBytes;
  const size_t header = ArrivalQueue::kRecordHeader;
  // The largest payload on topic "t" whose record a common block takes.
  const size_t big = ArrivalQueue::kOwnBlockBytes - header - 1 - 8;
  const size_t bigRecord = ArrivalQueue::recordBytes(1, big);
  const size_t perBlock = block / bigRecord;
  const std::vector<Case> cases = {
      {"one small", {10}, ArrivalQueue::recordBytes(1, 10)},
      {"rounded to 8", {1, 2, 3}, 3 * 24},
      {"a block's worth and one more", std::vector<size_t>(perBlock + 1, big), block + bigRecord},
      {"one of its own", {ArrivalQueue::kOwnBlockBytes}, ArrivalQueue::recordBytes(1, ArrivalQueue::kOwnBlockBytes)},
      {"one larger than a block", {3 * block}, ArrivalQueue::recordBytes(1, 3 * block)},
      {"small after one of its own", {block, 10}, ArrivalQueue::recordBytes(1, block) + ArrivalQueue::recordBytes(1, 10)},
      {"own after small", {10, block}, block + ArrivalQueue::recordBytes(1, block)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrivalQueue queue;
    for (size_t length : c.payloads) {
      const size_t expected = queue.heldBytes() + queue.bytesToPush(1, length);
      push(queue, 1, "t", std::string(length, 'x'));
      ASSERT_EQ(queue.heldBytes(), expected);
    }
    EXPECT_EQ(queue.heldBytes(), c.held);
    // Taken one by one, every byte counted goes.
    while (!queue.empty()) {
      ArrivalQueue::Taken taken;
      queue.take(1, SIZE_MAX, taken);
      ASSERT_EQ(taken.records.size(), 1u);
    }
    EXPECT_EQ(queue.heldBytes(), 0u);
  }
}

// A take stops once its records' bytes reach the byte limit (the first
// record always goes, however large) and answers their bytes.
TEST(ArrivalQueueTest, ATakeStopsAtItsBytesAndAlwaysTakesOne) {
  struct Case {
    const char* name;
    size_t payload;
    size_t maxBytes;
    size_t expected;  // records taken
  } cases[] = {
      {"under the limit", 8, 10 * ArrivalQueue::recordBytes(1, 8), 10},
      {"at the limit", 8, 3 * ArrivalQueue::recordBytes(1, 8), 3},
      {"one past", 8, 3 * ArrivalQueue::recordBytes(1, 8) + 1, 4},
      {"larger than the limit", 100000, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrivalQueue queue;
    for (int i = 0; i < 12; ++i) push(queue, 1, "t", std::string(c.payload, 'x'));
    ArrivalQueue::Taken taken;
    const size_t bytes = queue.take(100, c.maxBytes, taken);
    EXPECT_EQ(taken.records.size(), std::min<size_t>(c.expected, 12));
    EXPECT_EQ(bytes, taken.records.size() * ArrivalQueue::recordBytes(1, c.payload));
    EXPECT_EQ(queue.size(), 12 - taken.records.size());
  }
}

TEST(ArrivalQueueTest, AForgottenTransportsMessagesComeOutWithoutATransport) {
  ArrivalQueue queue;
  push(queue, 1, "a", "1");
  push(queue, 2, "b", "2");
  ArrivalQueue::Taken first;
  queue.take(1, SIZE_MAX, first);
  push(queue, 1, "a", "3");
  queue.forget(transportNo(1));
  ArrivalQueue::Taken rest;
  queue.take(10, SIZE_MAX, rest);
  ASSERT_EQ(rest.records.size(), 2u);
  EXPECT_EQ(rest.records[0]->transport, transportNo(2));
  EXPECT_EQ(rest.records[1]->transport, nullptr);
  EXPECT_EQ(payloadOf(*rest.records[1]), "3");
  // What was taken before is the taker's.
  EXPECT_EQ(first.records[0]->transport, transportNo(1));
}

// A host that keeps up takes the block being written with every batch, and
// messages arrive while it hands the batch on: the drained blocks are used
// again, so that after the first rounds no block is mapped or unmapped.
TEST(ArrivalQueueTest, AQueueThatKeepsUpUsesItsDrainedBlocksAgain) {
  ArrivalQueue queue;
  const size_t before = ArrivalQueue::mappedBytes();
  size_t settled = 0;
  for (int round = 0; round < 100; ++round) {
    ArrivalQueue::Taken taken;
    push(queue, 1, "bench/in", std::to_string(round));
    queue.take(1000, SIZE_MAX, taken);
    push(queue, 1, "bench/in", "meanwhile");  // while the batch is handed on
    queue.recycle(taken);
    taken = {};
    if (round == 2) settled = ArrivalQueue::mappedBytes();
    if (round > 2) {
      ASSERT_EQ(ArrivalQueue::mappedBytes(), settled) << "round " << round;
    }
    queue.take(1000, SIZE_MAX, taken);
    queue.recycle(taken);
    taken = {};
    if (round > 2) {
      ASSERT_EQ(ArrivalQueue::mappedBytes(), settled) << "round " << round;
    }
  }
  EXPECT_LE(settled - before, (ArrivalQueue::kSpareBlocks + 1) * ArrivalQueue::kBlockBytes);
  queue.clear();
  EXPECT_EQ(ArrivalQueue::mappedBytes(), before);
}

// A drained backlog keeps at most kSpareBlocks of its blocks, and
// releaseSpares gives them back.
TEST(ArrivalQueueTest, ADrainedBacklogKeepsAFewSparesUntilReleased) {
  ArrivalQueue queue;
  const size_t before = ArrivalQueue::mappedBytes();
  const size_t count = 10 * ArrivalQueue::kBlockBytes / ArrivalQueue::recordBytes(1, 1000);
  for (size_t i = 0; i < count; ++i) push(queue, 1, "t", std::string(1000, 'x'));
  ArrivalQueue::Taken taken;
  queue.take(SIZE_MAX, SIZE_MAX, taken);
  EXPECT_TRUE(queue.empty());
  EXPECT_GE(taken.blocks.size(), 10u);
  queue.recycle(taken);
  taken = {};
  EXPECT_EQ(queue.spareBytes(), ArrivalQueue::kSpareBlocks * ArrivalQueue::kBlockBytes);
  EXPECT_EQ(ArrivalQueue::mappedBytes() - before, queue.spareBytes());
  queue.releaseSpares();
  EXPECT_EQ(queue.spareBytes(), 0u);
  EXPECT_EQ(ArrivalQueue::mappedBytes(), before);
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1::plugins::mqtt
