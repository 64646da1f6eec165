#include "runtime/EngineState.h"

#include <shared_mutex>
#include <string_view>
#include <unordered_set>

#include "runtime/PerThread.h"

namespace com::veloq::zavuvivivu {

// Constant-initialised: usable by any static initialiser. timeTickLock is
// bound where the engine core makes its named locks.
std::atomic<bool> EngineState::externalClock{false};
std::atomic<unsigned long> EngineState::inputQueueSize{20000};
std::atomic<bool> EngineState::nooptimize{false};
std::atomic<bool> EngineState::llvmRuntimeEnabled{false};
std::atomic<ReplayWriter*> EngineState::replayWriter{nullptr};
MThreadRecoverer* EngineState::_recoveryState = nullptr;
std::atomic<bool> EngineState::isQuiescing{false};
std::atomic<int> EngineState::enqueueTosOccurred{0};
std::atomic<double> EngineState::lastLoggedQuiescingWarning{0.0};
std::atomic<uint64_t> EngineState::numEmits{0};
std::atomic<uint64_t> EngineState::numProcessed{0};
std::atomic<int64_t> EngineState::nextObjId{1};

// --- the per-thread record ---
// Read on every pooled allocation and free and on every send: initial-exec
// thread-locals, a load from the thread pointer rather than a TLS call (the
// engine library is loaded with the program, not opened later).
namespace {
__attribute__((tls_model("initial-exec"))) thread_local Context* contextPtr = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local PTCacheList* ptCachePtr = nullptr;
}  // namespace

void EngineState::PerThread::setContext(Context* context) { contextPtr = context; }
Context* EngineState::PerThread::getContext() { return contextPtr; }
PTCacheList* EngineState::PerThread::getPTCache_static() { return ptCachePtr; }
void EngineState::PerThread::setPTCache_static(PTCacheList* cache) { ptCachePtr = cache; }

// --- the emit filter ---
namespace {

// Lets a channel name be looked up without making a std::string of it.
struct ChannelHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};

struct EmitFilter {
  std::shared_mutex filteredChannelsLock;
  std::unordered_set<std::string, ChannelHash, std::equal_to<>> filteredChannels;
};

EmitFilter& emitFilter() {
  static EmitFilter instance;
  return instance;
}

// The filter's size, read without the lock: the common case, no filter at
// all, costs one load. Constant-initialised, so no guard is checked first.
std::atomic<size_t> filteredCount{0};

}  // namespace

bool EngineState::isEmitFiltered(const char* channel) {
  if (filteredCount.load(std::memory_order_acquire) == 0) return false;
  EmitFilter& f = emitFilter();
  std::shared_lock<std::shared_mutex> held(f.filteredChannelsLock);
  return f.filteredChannels.find(std::string_view(channel)) != f.filteredChannels.end();
}

void EngineState::filterEmits(const std::string& channel, bool filtered) {
  EmitFilter& f = emitFilter();
  std::unique_lock<std::shared_mutex> held(f.filteredChannelsLock);
  if (filtered) {
    f.filteredChannels.insert(channel);
  } else {
    f.filteredChannels.erase(channel);
  }
  filteredCount.store(f.filteredChannels.size(), std::memory_order_release);
}

void EngineState::setFilteredChannels(const std::vector<std::string>& channels) {
  EmitFilter& f = emitFilter();
  std::unique_lock<std::shared_mutex> held(f.filteredChannelsLock);
  f.filteredChannels.clear();
  f.filteredChannels.insert(channels.begin(), channels.end());
  filteredCount.store(f.filteredChannels.size(), std::memory_order_release);
}

}  // namespace com::veloq::zavuvivivu
