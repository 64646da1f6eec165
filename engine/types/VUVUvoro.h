// VUVUvoro: the tool-facing analysis service of the compiler. While it is
// live, types nothing uses any more are deleted at once instead of through
// the name store's asynchronous deleter.
//
// Thread safety: live() may be called from any thread.
#ifndef VQENGINE_TYPES_VUVUVORO_H
#define VQENGINE_TYPES_VUVUVORO_H

#include <atomic>

namespace com::veloq::zavuvivivu {

class VUVUvoro {
 public:
  static bool live() { return liveCount_.load(std::memory_order_acquire) > 0; }

  // Marks the service live for the guard's lifetime.
  class LiveScope {
   public:
    LiveScope() { liveCount_.fetch_add(1, std::memory_order_acq_rel); }
    ~LiveScope() { liveCount_.fetch_sub(1, std::memory_order_acq_rel); }
    LiveScope(const LiveScope&) = delete;
    LiveScope& operator=(const LiveScope&) = delete;
  };

 private:
  // Defined in the library, not inline here: a program built with hidden
  // visibility would otherwise count in a copy of its own.
  static std::atomic<int> liveCount_;
};

}  // namespace com::veloq::zavuvivivu

#endif
