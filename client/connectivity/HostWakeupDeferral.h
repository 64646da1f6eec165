// HostWakeupDeferral: how the chain C interface's trw_defer_host_wakeups and
// trw_make_host_wakeups reach the engine, which keeps its workers' wake-ups
// per thread. libvqclient names no engine class, so the engine registers its
// implementation when its connectivity host is made; until then, and in a
// process that registers none (the plug-in tests' stand-in hosts), both C
// functions do nothing.
//
// Thread safety: registration and lookup are atomic; the registered object
// must outlive every plug-in call (the engine's is a static).
#ifndef VQCLIENT_CONNECTIVITY_HOSTWAKEUPDEFERRAL_H
#define VQCLIENT_CONNECTIVITY_HOSTWAKEUPDEFERRAL_H

namespace com::tarnwell::connectivity10_11_1 {

class HostWakeupDeferral {
 public:
  // The registered deferral, or null.
  static HostWakeupDeferral* registered();
  // Makes deferral the one the C functions call (null: none).
  static void registerDeferral(HostWakeupDeferral* deferral);

  // Opens a span on the calling thread (spans nest).
  virtual void defer() = 0;
  // Closes the calling thread's innermost span; the outermost makes the
  // wake-ups kept. Without an open span it does nothing.
  virtual void make() = 0;

 protected:
  ~HostWakeupDeferral() = default;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
