// ArrivalQueue: the MQTT messages that wait for the host, each held as its
// bytes alone (the transport it goes to, its topic and its payload) packed
// one after another into blocks, oldest first. A message that waits costs
// what its bytes take and no allocation of its own; the message the host
// gets (a buffer payload and its metadata map) is made only when it is
// taken, a batch at a time. A block is freed once every message in it has
// been taken (but for the few spares below), so a backlog that drains gives
// its memory back as it drains.
//
// heldBytes() is what the queue holds in blocks: each message's record
// (kRecordHeader bytes, its topic and its payload, rounded up to 8 bytes),
// and the unused end of every block a message did not fit into. Only the
// unused end of the newest block is left out, so the blocks allocated are
// heldBytes() plus at most kBlockBytes. Up to kSpareBlocks drained blocks
// of kBlockBytes are kept for the messages that come next (a host that
// keeps up takes the block being written with each batch, and a block
// mapped and unmapped for every batch costs the process a flush of every
// core's address cache), until releaseSpares(). A message of
// kOwnBlockBytes or more takes a block of its own, so that no more than that
// is left unused in a block.
//
// Thread safety: none; the owner guards every call with one lock. The
// records that take() hands out are only read, and stay valid until the
// owner hands the Taken back through recycle() or drops it, while other
// messages are pushed under the lock.
#ifndef VQ_BROKERLINK_ARRIVALQUEUE_H
#define VQ_BROKERLINK_ARRIVALQUEUE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace com::tarnwell::connectivity10_11_1::plugins::mqtt {

class MQTTTransport;

class ArrivalQueue {
 public:
  // What one waiting message is, at the start of its record; its topic and
  // then its payload follow it.
  struct Record {
    MQTTTransport* transport;  // null once the transport is gone
    uint32_t topicLength;
    uint32_t payloadLength;

    std::string_view topic() const noexcept {
      return {reinterpret_cast<const char*>(this + 1), topicLength};
    }
    const unsigned char* payload() const noexcept {
      return reinterpret_cast<const unsigned char*>(this + 1) + topicLength;
    }
  };

  static constexpr size_t kRecordHeader = sizeof(Record);
  static constexpr size_t kBlockBytes = size_t{256} << 10;
  static constexpr size_t kOwnBlockBytes = kBlockBytes / 8;
  // The drained blocks kept for reuse: one being written, one in the
  // batch the host is taking and one drained spare cover a host that keeps
  // up; a few more a host that takes its batches unevenly.
  static constexpr size_t kSpareBlocks = 4;

  // A block's pages, mapped for it alone: a freed block goes back to the
  // system at once, not into an allocator's free memory, where the
  // messages made of its records (allocated on other threads) could not
  // use it while the backlog drains.
  struct Unmap {
    size_t length;  // 0 in a value-initialised one, which has nothing to unmap
    void operator()(std::byte* pages) const noexcept;
  };
  using BlockMemory = std::unique_ptr<std::byte[], Unmap>;
  // Pages for at least capacity bytes; std::bad_alloc when none are left.
  static BlockMemory mapBlock(size_t capacity);
  // The bytes of every queue's blocks mapped now, in the whole process:
  // what they cost beside the allocator's figures. From any thread.
  static size_t mappedBytes() noexcept;

  // A block of records.
  struct Block {
    BlockMemory memory;
    size_t capacity = 0;
    size_t used = 0;         // bytes of records written
    size_t read = 0;         // bytes of records taken
    size_t endCounted = 0;   // the unused end, counted once the block is closed
  };

  // What take() hands out: the records, oldest first, and the blocks whose
  // last record is among them.
  struct Taken {
    std::vector<const Record*> records;
    std::vector<Block> blocks;
  };

  ArrivalQueue() = default;
  ArrivalQueue(const ArrivalQueue&) = delete;
  ArrivalQueue& operator=(const ArrivalQueue&) = delete;

  // The bytes a message of these lengths holds in a block.
  static size_t recordBytes(size_t topicLength, size_t payloadLength) noexcept {
    return (kRecordHeader + topicLength + payloadLength + 7) & ~size_t{7};
  }
  // The bytes heldBytes() grows by if the message of these lengths is
  // pushed now.
  size_t bytesToPush(size_t topicLength, size_t payloadLength) const noexcept;

  // Appends a message for transport; the bytes are copied.
  void push(MQTTTransport* transport, std::string_view topic, const void* payload, size_t payloadLength);
  // Moves the oldest records into taken, which must be empty: at most max
  // records, and no more once their recordBytes reach maxBytes (the first
  // is always moved); answers their recordBytes.
  size_t take(size_t max, size_t maxBytes, Taken& taken);
  // Keeps taken's blocks of kBlockBytes as spares, up to kSpareBlocks; the
  // rest are freed when taken is cleared or destroyed, best without the
  // lock.
  void recycle(Taken& taken);
  // Frees the spare blocks: for an owner whose queue has gone idle.
  void releaseSpares() noexcept { spares.clear(); }
  // The bytes of the spare blocks kept.
  size_t spareBytes() const noexcept { return spares.size() * kBlockBytes; }
  // Marks every waiting message for transport as gone: take() still hands
  // it out, with a null transport.
  void forget(const MQTTTransport* transport);
  // Frees every block, the spares included.
  void clear();

  bool empty() const noexcept { return records == 0; }
  size_t size() const noexcept { return records; }
  size_t heldBytes() const noexcept { return held; }

 private:
  // A block with room for bytes at the back, closing the back one when it
  // has none.
  Block& blockFor(size_t bytes);

  std::deque<Block> blocks;
  std::vector<BlockMemory> spares;  // at most kSpareBlocks, each of kBlockBytes
  size_t records = 0;
  size_t held = 0;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins::mqtt

#endif
