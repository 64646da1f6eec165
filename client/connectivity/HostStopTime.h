// HostStopTime: how the chain C interface's trw_host_stop_millis_left
// reaches the engine, whose stop runs against a time-out. libvqclient names
// no engine class, so the engine registers its implementation when its
// connectivity host is made; until then, and in a process that registers
// none (the plug-in tests' stand-in hosts), no stop counts down.
//
// Thread safety: registration and lookup are atomic; the registered object
// must outlive every plug-in call (the engine's is a static), and its
// millisLeft may be called from any thread.
#ifndef VQCLIENT_CONNECTIVITY_HOSTSTOPTIME_H
#define VQCLIENT_CONNECTIVITY_HOSTSTOPTIME_H

#include <cstdint>

namespace com::tarnwell::connectivity10_11_1 {

class HostStopTime {
 public:
  // The registered stop time, or null.
  static HostStopTime* registered();
  // Makes stopTime the one the C function asks (null: none).
  static void registerStopTime(HostStopTime* stopTime);

  // What is left of the stop's time-out in milliseconds (0 once it is
  // due), or -1 while no stop counts down.
  virtual int64_t millisLeft() = 0;

 protected:
  ~HostStopTime() = default;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
