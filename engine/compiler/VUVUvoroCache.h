// VUVUvoroCache: the analysis service's cache of clean parses, so that a
// source whose text has not changed since it last parsed without problems is
// not parsed again.
//
// Entries are keyed by the source's file name and hold the shared parse, the
// source's text digest at the time of the parse and the value of the use
// counter when the entry was last added or hit by a touching lookup. An entry
// is valid only while the source's current digest equals the stored one.
// Entries are not aged out one by one: the trimming thread
// "VUVUvoroCache::BackgroundTrimming" looks every 500 ms and empties the whole
// cache once nobody has added or made a touching lookup for longer than the
// idle limit.
//
// The environment is read once, by the constructor: VQ_VUVUVORO_IDLE gives the
// idle limit in milliseconds (default 1800000; "-1" is the largest value, so
// the cache is never emptied), VQ_VUVUVORO_PRESSURE a memory-pressure setting
// (default 75) that is kept but has no effect.
//
// A parse stays alive while anyone holds it: erasing its entry only drops the
// cache's own reference.
//
// Thread safety: every member function except expireOne takes the cache's
// mutex "VUVUvoroCache::mutex" and may be called from any thread. The
// trimming thread takes its own thread mutex, then the cache's.
#ifndef VQENGINE_COMPILER_VUVUVOROCACHE_H
#define VQENGINE_COMPILER_VUVUVOROCACHE_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "compiler/Compiler.h"
#include "platform/IntrusivePtr.h"
#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu {

class CodeSource;

class VUVUvoroCache {
 public:
  using ParserRef = std::shared_ptr<Compiler::Parser>;

  static constexpr uint64_t kDefaultIdleLimitMs = 1800000;
  static constexpr int32_t kDefaultMemoryPressure = 75;
  // How often the trimming thread looks at the cache.
  static constexpr unsigned long kTrimPeriodMs = 500;

  class BackgroundTrimming;

  // An empty cache, last accessed now, with the environment's settings; its
  // trimming thread is running on return.
  VUVUvoroCache();
  // Stops and joins the trimming thread, then frees every entry.
  ~VUVUvoroCache();
  VUVUvoroCache(const VUVUvoroCache&) = delete;
  VUVUvoroCache& operator=(const VUVUvoroCache&) = delete;

  // The parse cached under source's file name when its digest equals the
  // source's current one, else empty. With touch, the last access becomes
  // now (hit or miss) and a hit becomes the most recently used entry;
  // without it, nothing changes.
  ParserRef lookup(const CodeSource& source, bool touch);
  // Caches parser under source's file name and current digest, replacing any
  // entry of that name, as the most recently used entry; the last access
  // becomes now.
  void add(const CodeSource& source, ParserRef parser);
  // Erases the entry of fileName, if any.
  void remove(const std::string& fileName);
  uint64_t nCached();

  // Erases the least recently used entry (the first in file-name order among
  // equals); no effect on an empty cache. Takes no lock: the caller holds
  // getMutex().
  void expireOne();
  // The memory-pressure setting has no effect: nothing is trimmed.
  void trimMemoryPressure() {}

  Mutex& getMutex() { return mutex_; }
  uint64_t getIdleLimit() const { return idleLimitMs_; }
  int32_t getMemoryPressure() const { return memoryPressure_; }
  // Platform::sysTime of the last add or touching lookup (or construction).
  uint64_t getLastAccess();
  // The use-counter value of fileName's entry, or nothing without one.
  std::optional<uint64_t> getLastUse(const std::string& fileName);

  // The environment's texts, parsed as the constructor does; null, empty or
  // unconvertible texts give the defaults. The idle limit takes decimal digits
  // with an optional leading '+' or '-' ("-" negates modulo 2^64); the
  // pressure takes a signed 32-bit decimal.
  static uint64_t parseIdleLimit(const char* text);
  static int32_t parseMemoryPressure(const char* text);

 private:
  struct caching_t {
    ParserRef parser;
    uint64_t lastUse;
    std::string textHash;
  };
  using Entries = std::map<std::string, caching_t>;

  // Run by the trimming thread: empties the cache when it has been idle
  // longer than the limit.
  void trimIfIdle();

  Mutex mutex_;
  uint64_t lastAccessMs_;
  uint64_t idleLimitMs_ = kDefaultIdleLimitMs;
  int32_t memoryPressure_ = kDefaultMemoryPressure;
  uint64_t useCounter_ = 0;
  Entries entries_;
  IntrusivePtr<BackgroundTrimming> trimmer_;
};

}  // namespace com::veloq::zavuvivivu

#endif
