// StopDeadline: what is left of the process's stop, as the layers below the
// engine read it. The engine, which counts its stop's time-out down,
// registers its implementation once; until then, and in a process that
// registers none (the tests of the lower layers, the tools), no stop counts
// down and millisLeft answers -1. BoundedWait ends every wait by it.
//
// Thread safety: registration and lookup are atomic; the registered object
// must outlive every caller (the engine's is never destroyed), and
// millisLeft may be called from any thread.
#ifndef VQCLIENT_THREADS_STOPDEADLINE_H
#define VQCLIENT_THREADS_STOPDEADLINE_H

#include <cstdint>

namespace com::veloq {

class StopDeadline {
 public:
  // The registered deadline, or null.
  static StopDeadline* registered();
  // Makes deadline the one every wait reads (null: none).
  static void registerDeadline(StopDeadline* deadline);
  // What is left of the registered one's stop (-1 when none is registered).
  static int64_t registeredMillisLeft();

  // What is left of the stop's time-out in milliseconds (0 once it has
  // passed); -1 when no stop counts down.
  virtual int64_t millisLeft() const = 0;

 protected:
  ~StopDeadline() = default;
};

}  // namespace com::veloq

#endif
