#include "core/ZavuvivivuImplementation.h"

#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu {

std::atomic<bool> ZavuvivivuImplementation::externalClock{false};

logging::LoggingService* ZavuvivivuImplementation::getApplicationEventsLogger() { return logger; }

}  // namespace com::veloq::zavuvivivu
