// MainContextUse: the engine's main context held for a short read by a
// thread the engine neither runs nor stops, such as a thread a Java
// application started itself.
//
// Such a thread may ask for the main context while the engine shuts down:
// Context::postShutdown frees the main context before the embedded
// runtimes (and their threads) go. A use keeps the main context from being
// freed while it lasts, and a use that begins once the engine has let the
// main context go sees none.
//
//   MainContextUse main;
//   if (!main) return nullptr;          // not started, or shut down
//   const uint64_t id = main->getContextId();
//
// Contract: get() is the main context or null (before Context::
// initMainContext, and from the moment Context::postShutdown takes it away);
// a non-null main context stays alive until the use ends. Uses are short
// and must not wait for engine work: the engine's shutdown waits for them.
//
// Thread safety: any thread. Uses take one mutex in turn (each copies a few
// fields), so a stream of uses from many threads cannot hold off the
// shutdown the way overlapping shared holds could. Context replaces or takes
// away the main context through ReplacingMainContext, which waits for the
// use under way.
#ifndef VQENGINE_EXECUTION_MAINCONTEXTUSE_H
#define VQENGINE_EXECUTION_MAINCONTEXTUSE_H

#include <mutex>

namespace com::veloq::zavuvivivu {

class Context;

class MainContextUse {
 public:
  MainContextUse();
  MainContextUse(const MainContextUse&) = delete;
  MainContextUse& operator=(const MainContextUse&) = delete;

  Context* get() const { return main_; }
  Context* operator->() const { return main_; }
  explicit operator bool() const { return main_ != nullptr; }

  // Held by Context while it stores a new main context or takes the old
  // one away; the old one may be freed once this ends.
  class ReplacingMainContext {
   public:
    ReplacingMainContext();

   private:
    std::lock_guard<std::mutex> held_;
  };

 private:
  static std::mutex& uses();

  std::lock_guard<std::mutex> held_;
  Context* main_;
};

}  // namespace com::veloq::zavuvivivu

#endif  // VQENGINE_EXECUTION_MAINCONTEXTUSE_H
