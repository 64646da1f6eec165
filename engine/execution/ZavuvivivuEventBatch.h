// ZavuvivivuEventBatch: a message body of events already parsed, each with
// its target: a channel name or the id of a context. Chains, plug-ins and
// in-process senders hand such batches to the engine's input
// (ZavuvivivuImplementation::sendEvents), which takes the executors over.
//
// The producer parsed the events under the name store's read locks and
// keeps them, through lock, while the batch is handled; the input gives
// them up around its injections and leaves lock as it found it.
//
//   ZavuvivivuEventBatch batch(2, &lock);
//   batch.add("prices", event);          // takes the caller's reference
//   batch.add(int64_t{3}, other);         // to context 3
//   engine->sendEvents(sender, &batch, "chain", false);
//
// Thread safety: one thread at a time.
#ifndef VQENGINE_EXECUTION_ZAVUVIVIVUEVENTBATCH_H
#define VQENGINE_EXECUTION_ZAVUVIVIVUEVENTBATCH_H

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "message/ApplicationSpecificMessage.h"

namespace com::veloq::zavuvivivu {

class DistributableExecutor;
class NameStoreReadLock;

class ZavuvivivuEventBatch : public message::ApplicationSpecificMessage {
 public:
  // A channel name or a context id.
  using Target = std::variant<std::string, int64_t>;
  using Entry = std::pair<Target, DistributableExecutor*>;

  // reserve: entries to make room for; lock: the producer's read locks of
  // the name store (may be null).
  explicit ZavuvivivuEventBatch(size_t reserve = 0, NameStoreReadLock* lock = nullptr);
  // Releases the executors still held.
  ~ZavuvivivuEventBatch() override;
  ZavuvivivuEventBatch(const ZavuvivivuEventBatch&) = delete;
  ZavuvivivuEventBatch& operator=(const ZavuvivivuEventBatch&) = delete;

  // Takes one reference of executor.
  void add(Target target, DistributableExecutor* executor);
  // Releases the executors still held and empties the batch; the room
  // reserved stays, so a producer reuses one batch.
  void clear();
  // A batch sharing the executors (one more reference each), without lock.
  ApplicationSpecificMessage* clone() const override { return copy(); }
  ZavuvivivuEventBatch* copy() const;

  std::vector<Entry>& entries() { return entries_; }
  NameStoreReadLock* lock() const { return lock_; }
  // A producer that takes its read locks per batch sets them here while it
  // holds them and null afterwards.
  void setLock(NameStoreReadLock* lock) { lock_ = lock; }

 private:
  NameStoreReadLock* lock_;
  std::vector<Entry> entries_;
};

}  // namespace com::veloq::zavuvivivu

#endif
