// HostStopDeadline: how the chain C interface's trw_host_stop_millis_left
// reaches the engine, whose stop counts its time-out down. libvqclient
// names no engine class, so the engine registers its implementation when
// its connectivity host is made; until then, and in a process that
// registers none (the plug-in tests' stand-in hosts), the C function
// answers -1 (no stop counts down).
//
// Thread safety: registration and lookup are atomic; the registered object
// must outlive every plug-in call (the engine's is a static), and
// millisLeft may be called from any thread.
#ifndef VQCLIENT_CONNECTIVITY_HOSTSTOPDEADLINE_H
#define VQCLIENT_CONNECTIVITY_HOSTSTOPDEADLINE_H

#include <cstdint>

namespace com::tarnwell::connectivity10_11_1 {

class HostStopDeadline {
 public:
  // The registered deadline, or null.
  static HostStopDeadline* registered();
  // Makes deadline the one the C function asks (null: none).
  static void registerDeadline(HostStopDeadline* deadline);

  // What is left of the stop's time-out in milliseconds (0 once it has
  // passed); -1 when none counts down.
  virtual int64_t millisLeft() = 0;

 protected:
  ~HostStopDeadline() = default;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
