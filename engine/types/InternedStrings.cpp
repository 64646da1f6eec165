/*
 * Answers lookups in two stages: the bitmap turns away texts no interned string can equal, then a
 * map decides. Additions change the master map and the bitmap together under the write lock, while
 * snapshots lag behind until a delayed job copies the master. The rebuild flag ties these paths
 * together: an addition or invalidate sets it before scheduling the job, and publishing the new
 * snapshot clears it.
 */
#include "types/InternedStrings.h"

#include <cstring>

#include "execution/Context.h"
#include "platform/IntrusivePtr.h"
#include "platform/ObjectPool.h"
#include "threads/Thread.h"
#include "types/ZavuvivivuStringStatic.h"
#include "types/ZavuvivivuStringType.h"

namespace com::veloq::zavuvivivu {

namespace {

// Must equal the first dimension of bitmap_, which is indexed by position.
constexpr unsigned kPositions = 3;
constexpr size_t kLocalScratch = 256;

// The byte at position k of a text of n bytes (0 beyond its end).
unsigned char byteAt(const char* text, unsigned long n, unsigned k) {
  return k < n ? static_cast<unsigned char>(text[k]) : 0;
}

// A NUL-terminated copy of n bytes: on the stack when short, else a pooled
// block freed with the copy.
class ScratchText {
 public:
  // The terminator needs a byte too: 255 bytes still fit the 256-byte local array, while 256 bytes
  // take a pooled block of 257.
  ScratchText(const char* text, unsigned long n)
      : data_(n < kLocalScratch ? local_ : static_cast<char*>(ObjectPool::allocVariableSize(n + 1))) {
    memcpy(data_, text, n);
    data_[n] = '\0';
  }
  ~ScratchText() {
    if (data_ != local_) ObjectPool::freeVariableSize(data_);
  }
  ScratchText(const ScratchText&) = delete;
  ScratchText& operator=(const ScratchText&) = delete;
  const char* get() const { return data_; }

 private:
  char local_[kLocalScratch];
  char* data_;
};

}  // namespace

InternedStrings::InternedStrings()
    : lock_("ZavuvivivuString:internedLock"),
      master_(new InternedStringMap()),
      snapshot_(std::make_shared<const InternedStringMap>()) {}

// False is final, true only a maybe: with "cat" and "dog" interned, "cog" passes all three tests,
// so the map must still be asked.
bool InternedStrings::mayBeInterned(const char* text, unsigned long n) const {
  for (unsigned k = 0; k < kPositions; ++k) {
    unsigned char b = byteAt(text, n, k);
    // The top two bits of the byte choose the word and the low six the bit: 'a' is 97, so word 1,
    // bit 33.
    if ((bitmap_[k][b >> 6].load(std::memory_order_relaxed) & (uint64_t{1} << (b & 63))) == 0) return false;
  }
  return true;
}

void InternedStrings::setBits(const char* text) {
  // Counting stops at the terminator, so "ab" sets the bits of 'a', 'b' and 0, the same bytes
  // mayBeInterned tests for a text of two bytes.
  unsigned long n = strnlen(text, kPositions);
  for (unsigned k = 0; k < kPositions; ++k) {
    unsigned char b = byteAt(text, n, k);
    bitmap_[k][b >> 6].fetch_or(uint64_t{1} << (b & 63), std::memory_order_relaxed);
  }
}

ZavuvivivuString* InternedStrings::find(const InternedStringMap& map, const char* text) {
  if (map.size() == 0) return nullptr;
  // Lookups do not change a map; published snapshots are shared read-only.
  auto entry = const_cast<InternedStringMap&>(map).find(text);
  return entry ? entry.value() : nullptr;
}

ZavuvivivuString* InternedStrings::getInterned(const char* text, unsigned long n,
                                               const CorrObjBaseConstructorArgs& args) {
  // An empty text skips the bitmap and goes straight to the map.
  if (n > 0 && !mayBeInterned(text, n)) return nullptr;
  ScratchText key(text, n);
  if (args.cache != nullptr) {
    std::shared_ptr<const InternedStringMap>& slot = args.cache->internedStrings;
    if (slot == nullptr) {
      // rebuildSnapshot replaces the shared pointer under the write lock, so copying it needs the
      // read lock. The copy keeps that map alive after a newer one is published.
      lock_.readLock(false, false);
      slot = snapshot_;
      lock_.readUnlock();
    }
    return find(*slot, key.get());
  }
  AutoReaderWriter held(lock_);
  lock_.readLock(false, false);
  held.setSide(AutoReaderWriter::kRead);
  return find(*master_, key.get());
}

void InternedStrings::addNewStaticString(ZavuvivivuStringStatic* s) {
  AutoReaderWriter held(lock_);
  lock_.writeLock(0);
  held.setSide(AutoReaderWriter::kWrite);
  const char* text = s->getText();
  // Leaving here for a duplicate also skips the bitmap, the rebuild and the registration with the
  // string type.
  if (master_->find(text)) return;
  master_->add(s, text);
  setBits(text);
  // Without a book-keeping runner the flag stays clear, so a later addition or invalidate can
  // still schedule the rebuild.
  if (!rebuildScheduled_.load(std::memory_order_relaxed) && Context::bookKeepingJobs.load() != nullptr) {
    rebuildScheduled_.store(true, std::memory_order_relaxed);
    scheduleRebuild();
  }
  ZavuvivivuStringType::addInternedStaticString(s);
}

void InternedStrings::invalidate() {
  if (Context::bookKeepingJobs.load() == nullptr) return;
  bool expected = false;
  // No lock is held here, so the exchange lets just one of several concurrent callers schedule the
  // job.
  if (rebuildScheduled_.compare_exchange_strong(expected, true)) scheduleRebuild();
}

void InternedStrings::scheduleRebuild() {
  IntrusivePtr<Invalidator> job(new Invalidator());
  Context::runBookKeepingJob(job.get());
}

void InternedStrings::Invalidator::runJob() {
  Thread::sleep(kRebuildDelayMs);
  instance.rebuildSnapshot();
}

void InternedStrings::rebuildSnapshot() {
  auto rebuilt = std::make_shared<InternedStringMap>();
  {
    // The long copy runs under the read lock, so other readers can go on; the write lock below
    // covers only the swap of the pointer.
    AutoReaderWriter held(lock_);
    lock_.readLock(false, false);
    held.setSide(AutoReaderWriter::kRead);
    if (master_->size() != 0) rebuilt->resize(master_->size());
    for (auto& slot : *master_) rebuilt->add(slot.value, slot.key);
  }
  AutoReaderWriter held(lock_);
  lock_.writeLock(0);
  held.setSide(AutoReaderWriter::kWrite);
  snapshot_ = std::move(rebuilt);
  rebuildScheduled_.store(false, std::memory_order_relaxed);
}

std::shared_ptr<const InternedStringMap> InternedStrings::currentSnapshot() {
  AutoReaderWriter held(lock_);
  lock_.readLock(false, false);
  held.setSide(AutoReaderWriter::kRead);
  return snapshot_;
}

uint64_t InternedStrings::size() {
  AutoReaderWriter held(lock_);
  lock_.readLock(false, false);
  held.setSide(AutoReaderWriter::kRead);
  return master_->size();
}

}  // namespace com::veloq::zavuvivivu
