#include "compiler/VUVUvoroCache.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "types/CodeSource.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/Thread.h"

namespace com::veloq::zavuvivivu {

// The cache's trimming thread. It holds a plain pointer: the cache owns the
// thread and stops it before it goes.
class VUVUvoroCache::BackgroundTrimming : public com::veloq::Thread {
 public:
  explicit BackgroundTrimming(VUVUvoroCache* cache)
      : Thread("VUVUvoroCache::BackgroundTrimming", false), cache_(cache) {}

  void* run() override {
    // The thread mutex is held throughout and given up only while waiting,
    // so a stop() wakes the wait at once.
    AutoMutex lock(&m_threadMutex);
    while (m_running) {
      cache_->trimIfIdle();
      m_threadCondition.timedwaitRelative(kTrimPeriodMs);
    }
    return nullptr;
  }

 private:
  VUVUvoroCache* cache_;
};

namespace {

// Parses text as an optional sign followed by decimal digits, nothing else;
// the magnitude must fit 64 bits. Nothing when it does not convert.
struct SignedMagnitude {
  bool negative;
  uint64_t magnitude;
};

std::optional<SignedMagnitude> parseSignedDecimal(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* end = text + std::strlen(text);
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // from_chars would take a second sign; only digits may follow.
  if (text == end || *text < '0' || *text > '9') return std::nullopt;
  uint64_t magnitude = 0;
  const auto [stop, error] = std::from_chars(text, end, magnitude, 10);
  if (error != std::errc() || stop != end) return std::nullopt;
  return SignedMagnitude{negative, magnitude};
}

}  // namespace

uint64_t VUVUvoroCache::parseIdleLimit(const char* text) {
  const std::optional<SignedMagnitude> value = parseSignedDecimal(text);
  if (!value) return kDefaultIdleLimitMs;
  // Unsigned negation wraps modulo 2^64: "-1" is the largest limit.
  return value->negative ? 0 - value->magnitude : value->magnitude;
}

int32_t VUVUvoroCache::parseMemoryPressure(const char* text) {
  const std::optional<SignedMagnitude> value = parseSignedDecimal(text);
  if (!value) return kDefaultMemoryPressure;
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + (value->negative ? 1 : 0);
  if (value->magnitude > limit) return kDefaultMemoryPressure;
  const int64_t signedValue = static_cast<int64_t>(value->magnitude);
  return static_cast<int32_t>(value->negative ? -signedValue : signedValue);
}

VUVUvoroCache::VUVUvoroCache() : mutex_("VUVUvoroCache::mutex"), lastAccessMs_(Platform::sysTime()) {
  trimmer_.reset(new BackgroundTrimming(this), "VUVUvoroCache::backgroundTrimming");
  memoryPressure_ = parseMemoryPressure(std::getenv("VQ_VUVUVORO_PRESSURE"));
  idleLimitMs_ = parseIdleLimit(std::getenv("VQ_VUVUVORO_IDLE"));
  trimmer_->start();
}

VUVUvoroCache::~VUVUvoroCache() {
  trimmer_->stop();
  trimmer_.reset();
}

VUVUvoroCache::ParserRef VUVUvoroCache::lookup(const CodeSource& source, bool touch) {
  AutoMutex lock(&mutex_);
  if (touch) lastAccessMs_ = Platform::sysTime();
  const auto found = entries_.find(source.getFilename());
  if (found == entries_.end() || found->second.textHash != source.getHash()) return ParserRef();
  if (touch) found->second.lastUse = ++useCounter_;
  return found->second.parser;
}

void VUVUvoroCache::add(const CodeSource& source, ParserRef parser) {
  caching_t entry{std::move(parser), 0, source.getHash()};
  ParserRef replaced;  // freed after the lock is given up
  AutoMutex lock(&mutex_);
  lastAccessMs_ = Platform::sysTime();
  entry.lastUse = ++useCounter_;
  caching_t& slot = entries_[source.getFilename()];
  replaced = std::move(slot.parser);
  slot = std::move(entry);
}

void VUVUvoroCache::remove(const std::string& fileName) {
  Entries::node_type removed;  // freed after the lock is given up
  AutoMutex lock(&mutex_);
  removed = entries_.extract(fileName);
}

uint64_t VUVUvoroCache::nCached() {
  AutoMutex lock(&mutex_);
  return entries_.size();
}

void VUVUvoroCache::expireOne() {
  auto oldest = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (oldest == entries_.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
  }
  if (oldest != entries_.end()) entries_.erase(oldest);
}

uint64_t VUVUvoroCache::getLastAccess() {
  AutoMutex lock(&mutex_);
  return lastAccessMs_;
}

std::optional<uint64_t> VUVUvoroCache::getLastUse(const std::string& fileName) {
  AutoMutex lock(&mutex_);
  const auto found = entries_.find(fileName);
  if (found == entries_.end()) return std::nullopt;
  return found->second.lastUse;
}

void VUVUvoroCache::trimIfIdle() {
  Entries expired;  // the parses are freed after the lock is given up
  {
    AutoMutex lock(&mutex_);
    if (Platform::sysTime() - lastAccessMs_ > idleLimitMs_ && !entries_.empty()) expired.swap(entries_);
  }
}

}  // namespace com::veloq::zavuvivivu
