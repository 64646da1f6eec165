/*
 * Holds one execution reference for each non-null entry: add takes it over, clear and the
 * destructor give it back, and copy takes a further one for the new batch.
 */
#include "execution/ZavuvivivuEventBatch.h"

#include <memory>

#include "execution/Executor.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuEventBatch::ZavuvivivuEventBatch(size_t reserve, NameStoreReadLock* lock) : lock_(lock) {
  entries_.reserve(reserve);
}

ZavuvivivuEventBatch::~ZavuvivivuEventBatch() { clear(); }

void ZavuvivivuEventBatch::clear() {
  for (Entry& entry : entries_) {
    // Entries can be changed through entries(), and one left null has nothing to release.
    if (entry.second != nullptr) entry.second->decrExecRefCount();
  }
  entries_.clear();
}

void ZavuvivivuEventBatch::add(Target target, DistributableExecutor* executor) {
  try {
    entries_.emplace_back(std::move(target), executor);
  } catch (...) {
    // The caller's reference already belongs to the batch here, so a failed insertion must drop it
    // or it would leak.
    executor->decrExecRefCount();
    throw;
  }
}

ZavuvivivuEventBatch* ZavuvivivuEventBatch::copy() const {
  auto copied = std::make_unique<ZavuvivivuEventBatch>(entries_.size(), nullptr);
  for (const Entry& entry : entries_) {
    if (entry.second == nullptr) continue;
    // Taken before add, which uses up one reference even when it throws.
    entry.second->incrExecRefCount(1);
    copied->add(entry.first, entry.second);
  }
  return copied.release();
}

}  // namespace com::veloq::zavuvivivu
