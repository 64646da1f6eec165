/*
 * Packs waiting messages into mapped blocks, writing at the back block and reading from the front
 * one. push() gets its place from blockFor(), which closes a back block that is too full and opens
 * another, from the spares if it can. take() hands out pointers into the blocks and moves each
 * drained block out with them; recycle() then brings standard blocks back as spares. The held
 * count follows every step: records as they come and go, and a block's unused end from its closing
 * until it leaves.
 */
#include "ArrivalQueue.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace com::tarnwell::connectivity10_11_1::plugins::mqtt {

namespace {

// The capacity of the block a record of bytes starts.
size_t capacityFor(size_t bytes) { return bytes >= ArrivalQueue::kOwnBlockBytes ? bytes : ArrivalQueue::kBlockBytes; }

// A closed block takes nothing more. One closed exactly full has an endCounted of 0, but then it
// has no bytes left for a record either.
bool hasRoom(const ArrivalQueue::Block& block, size_t bytes) {
  return block.endCounted == 0 && block.capacity - block.used >= bytes;
}

}  // namespace

namespace {
std::atomic<size_t> mapped{0};
}  // namespace

void ArrivalQueue::Unmap::operator()(std::byte* pages) const noexcept {
  ::munmap(pages, length);
  mapped.fetch_sub(length, std::memory_order_relaxed);
}

size_t ArrivalQueue::mappedBytes() noexcept { return mapped.load(std::memory_order_relaxed); }

ArrivalQueue::BlockMemory ArrivalQueue::mapBlock(size_t capacity) {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Whole pages, rounded up: with pages of 4096 bytes, 40000 becomes 10 pages, 40960 bytes.
  const size_t length = (capacity + page - 1) / page * page;
  void* pages = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  mapped.fetch_add(length, std::memory_order_relaxed);
  return BlockMemory(static_cast<std::byte*>(pages), Unmap{length});
}

// Must foresee what blockFor() will do. With 144 bytes left in the back block, a record of 200
// closes it and adds 200 + 144 = 344.
size_t ArrivalQueue::bytesToPush(size_t topicLength, size_t payloadLength) const noexcept {
  const size_t bytes = recordBytes(topicLength, payloadLength);
  if (blocks.empty() || hasRoom(blocks.back(), bytes)) return bytes;
  return bytes + (blocks.back().capacity - blocks.back().used);
}

ArrivalQueue::Block& ArrivalQueue::blockFor(size_t bytes) {
  if (!blocks.empty() && hasRoom(blocks.back(), bytes)) return blocks.back();
  if (!blocks.empty()) {
    Block& closed = blocks.back();
    closed.endCounted = closed.capacity - closed.used;
    held += closed.endCounted;
  }
  const size_t capacity = capacityFor(bytes);
  if (capacity == kBlockBytes && !spares.empty()) {
    blocks.push_back(Block{std::move(spares.back()), kBlockBytes});
    spares.pop_back();
  } else {
    blocks.push_back(Block{mapBlock(capacity), capacity});
  }
  return blocks.back();
}

void ArrivalQueue::push(MQTTTransport* transport, std::string_view topic, const void* payload, size_t payloadLength) {
  const size_t bytes = recordBytes(topic.size(), payloadLength);
  Block& block = blockFor(bytes);
  std::byte* at = block.memory.get() + block.used;
  // Record sizes are multiples of 8, so each header starts aligned.
  Record* record = new (at) Record{transport, static_cast<uint32_t>(topic.size()), static_cast<uint32_t>(payloadLength)};
  std::memcpy(record + 1, topic.data(), topic.size());
  // An empty payload may come with a null pointer, which memcpy must not be given.
  if (payloadLength > 0) std::memcpy(reinterpret_cast<std::byte*>(record + 1) + topic.size(), payload, payloadLength);
  block.used += bytes;
  held += bytes;
  ++records;
}

size_t ArrivalQueue::take(size_t max, size_t maxBytes, Taken& taken) {
  size_t takenBytes = 0;
  // The byte bound is checked before a record is taken, so the last one may pass it: with maxBytes
  // 1000 and records of 600, two are taken, 1200 bytes.
  auto room = [&] { return taken.records.size() < max && (taken.records.empty() || takenBytes < maxBytes); };
  while (room() && !blocks.empty()) {
    Block& front = blocks.front();
    while (room() && front.read < front.used) {
      const auto* record = reinterpret_cast<const Record*>(front.memory.get() + front.read);
      const size_t bytes = recordBytes(record->topicLength, record->payloadLength);
      front.read += bytes;
      held -= bytes;
      takenBytes += bytes;
      --records;
      taken.records.push_back(record);
    }
    // A block read in part stays queued, and its records already handed out stay readable there;
    // it leaves with the take() that empties it.
    if (front.read < front.used) return takenBytes;
    // Every record of the front block is taken: the block leaves with them,
    // and the next message that arrives starts another.
    held -= front.endCounted;
    // Moving a Block moves the pointer to its pages, not the pages, so the records in taken stay
    // valid.
    taken.blocks.push_back(std::move(front));
    blocks.pop_front();
  }
  return takenBytes;
}

void ArrivalQueue::recycle(Taken& taken) {
  for (Block& block : taken.blocks) {
    if (spares.size() == kSpareBlocks) return;
    if (block.capacity == kBlockBytes && block.memory) spares.push_back(std::move(block.memory));
  }
}

// Walks only the records not yet taken, stepping by each one's own lengths; those already handed
// out keep their transport.
void ArrivalQueue::forget(const MQTTTransport* transport) {
  for (Block& block : blocks) {
    for (size_t at = block.read; at < block.used;) {
      auto* record = reinterpret_cast<Record*>(block.memory.get() + at);
      if (record->transport == transport) record->transport = nullptr;
      at += recordBytes(record->topicLength, record->payloadLength);
    }
  }
}

void ArrivalQueue::clear() {
  blocks.clear();
  spares.clear();
  records = 0;
  held = 0;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins::mqtt
