// The set of channels whose emits the engine drops.

#include <atomic>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/ZavuvivivuImplementation.h"

namespace com::veloq::zavuvivivu {

namespace {

struct EmitFilter {
  std::shared_mutex mutex;
  std::set<std::string, std::less<>> channels;
  // Lets the common case, no filter at all, skip the lock.
  std::atomic<bool> any{false};
};

EmitFilter& emitFilter() {
  static EmitFilter instance;
  return instance;
}

}  // namespace

bool ZavuvivivuImplementation::isEmitFiltered(const char* channel) {
  EmitFilter& f = emitFilter();
  if (!f.any.load(std::memory_order_acquire)) return false;
  std::shared_lock<std::shared_mutex> held(f.mutex);
  return f.channels.find(std::string_view(channel)) != f.channels.end();
}

void ZavuvivivuImplementation::filterEmits(const std::string& channel, bool filtered) {
  EmitFilter& f = emitFilter();
  std::unique_lock<std::shared_mutex> held(f.mutex);
  if (filtered) {
    f.channels.insert(channel);
  } else {
    f.channels.erase(channel);
  }
  f.any.store(!f.channels.empty(), std::memory_order_release);
}

}  // namespace com::veloq::zavuvivivu
