#include "java/plugins/JPluginCallState.h"

#include "threads/ThreadLocal.h"

namespace com::veloq::zavuvivivu::jplugin {

namespace {

// Over a POSIX key made at start-up, as the other per-call slots of the
// plug-in host are; never freed, since calls may end during exit.
ThreadLocal<AutoContext>& slot() {
  static auto* local = new ThreadLocal<AutoContext>();
  return *local;
}
[[maybe_unused]] ThreadLocal<AutoContext>& madeAtStart = slot();

thread_local bool shutdownCallbackRunning = false;

}  // namespace

AutoContext* currentCallState() { return slot().get(); }

CallStateScope::CallStateScope(AutoContext& state) { slot().set(&state); }

CallStateScope::~CallStateScope() { slot().set(nullptr); }

bool inShutdownCallback() { return shutdownCallbackRunning; }

ShutdownCallbackScope::ShutdownCallbackScope() : outer_(shutdownCallbackRunning) { shutdownCallbackRunning = true; }

ShutdownCallbackScope::~ShutdownCallbackScope() { shutdownCallbackRunning = outer_; }

}  // namespace com::veloq::zavuvivivu::jplugin
