// ZavuvivivuImplementation: the engine core's process-wide settings, as far
// as event input needs them.
//
// externalClock tells whether the engine's clock is driven by clock lines
// ("&TIME", "&SETTIME") instead of the clock thread; the event parser
// refuses clock lines while it is false. getApplicationEventsLogger is the
// logger of the application-events category.
//
// Thread safety: externalClock is atomic; the logger is the engine's
// installed logging service (see runtime/EngineLogger.h).
#ifndef VQENGINE_CORE_ZAVUVIVIVUIMPLEMENTATION_H
#define VQENGINE_CORE_ZAVUVIVIVUIMPLEMENTATION_H

#include <atomic>

#include "logging/LoggingService.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuImplementation {
 public:
  ZavuvivivuImplementation() = delete;

  static std::atomic<bool> externalClock;

  // The engine's logging service, which carries the application-events
  // category; null before the engine installs one.
  static logging::LoggingService* getApplicationEventsLogger();
};

}  // namespace com::veloq::zavuvivivu

#endif
