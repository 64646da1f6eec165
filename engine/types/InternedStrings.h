// InternedStrings: the engine's one table of interned strings, static
// strings (ZavuvivivuStringStatic) that may stand for any string with the
// same text. Parsers, recovery and the ROZ method `intern` ask it before
// allocating; every static string enters it while it is built; nothing
// ever leaves it.
//
//   ZavuvivivuString* s = InternedStrings::instance.getInterned(text, n, args);
//   if (s == nullptr) s = ZavuvivivuString::create(text, n, args, false);
//
// Lookups are cheap in the common case: a bitmap of the bytes interned texts
// have at positions 0, 1 and 2 rejects most texts with three bit tests and
// no lock. A text that passes is looked up in the calling context's snapshot
// (ThreadLocalCache::internedStrings: an immutable copy of the master map,
// taken under the read lock on the context's first lookup and kept until
// Context::invalidateCaches), or, for arguments without a context, in the
// master map under the read lock. An addition schedules a rebuild of the
// published snapshot 50 ms later on the book-keeping jobs (one rebuild per
// burst); a context sees the new snapshot once its cache is emptied.
//
// Contracts: getInterned never adds and returns the interned string itself
// (no copy, no count). addNewStaticString is for the ZavuvivivuStringStatic
// constructor only; an equal text already present is kept and the new string
// is not entered.
//
// Thread safety: every operation may be called from any thread. The master
// map, the published snapshot and the persistence row write are guarded by
// the reader/writer lock "ZavuvivivuString:internedLock"; the bitmap and the
// rebuild flag are atomics (bits are only ever set); snapshots are never
// changed after publication.
#ifndef VQENGINE_TYPES_INTERNEDSTRINGS_H
#define VQENGINE_TYPES_INTERNEDSTRINGS_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "execution/ThreadLocalCache.h"
#include "logging/MultiReaderSingleWriter.h"
#include "threads/Job.h"
#include "execution/CorrObjBaseConstructorArgs.h"
#include "vqtl/HashMap.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuString;
class ZavuvivivuStringStatic;

class InternedStrings {
 public:
  // The rebuild of the published snapshot, run as a book-keeping job.
  class Invalidator : public com::veloq::Job {
   public:
    void runJob() override;
    const char* jobName() override { return "InternedStrings::Invalidator"; }
  };

  // How long a rebuild waits so that a burst of additions costs one.
  static constexpr unsigned kRebuildDelayMs = 50;

  // The engine's table (made in events/StaticInitialisation.cpp).
  static InternedStrings instance;

  InternedStrings();
  InternedStrings(const InternedStrings&) = delete;
  InternedStrings& operator=(const InternedStrings&) = delete;

  // The interned string whose text is the n bytes at text, or null.
  ZavuvivivuString* getInterned(const char* text, unsigned long n, const CorrObjBaseConstructorArgs& args);
  // Enters s (see the contracts); called by the ZavuvivivuStringStatic
  // constructor.
  void addNewStaticString(ZavuvivivuStringStatic* s);
  // Schedules a rebuild unless one is pending or no book-keeping runner
  // exists.
  void invalidate();

  // Whether the bitmap lets the n bytes at text through (n > 0).
  bool mayBeInterned(const char* text, unsigned long n) const;
  // Rebuilds and publishes the snapshot at once (the body of the job
  // without its delay).
  void rebuildSnapshot();
  // The published snapshot.
  std::shared_ptr<const InternedStringMap> currentSnapshot();
  // The number of interned strings.
  uint64_t size();

 private:
  // Schedules the rebuild job; under the write lock or from invalidate.
  void scheduleRebuild();
  void setBits(const char* text);
  static ZavuvivivuString* find(const InternedStringMap& map, const char* text);

  MultiReaderSingleWriter lock_;
  // Never freed: the static strings it holds outlive every other static
  // object of the process, and it is what keeps them reachable.
  InternedStringMap* const master_;
  std::shared_ptr<const InternedStringMap> snapshot_;
  std::atomic<bool> rebuildScheduled_{false};
  // Three sets of 256 bits: bit b of set k says some interned text has byte
  // b at position k (byte 0 beyond its end).
  std::atomic<uint64_t> bitmap_[3][4] = {};
};

}  // namespace com::veloq::zavuvivivu

#endif
