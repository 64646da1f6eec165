/*
 * Passes logging service calls to the process-wide adapter log, adding kOffset to a level on the
 * way in and subtracting it on the way out. The locked and multiline entry points end in
 * logItemArgs, which picks the adapter log function. Threshold queries read the adapter log each
 * time, so a level changed elsewhere shows at once.
 */
#include "AdapterLoggingService.h"

#include "vqiaf/VUD_Log.h"

namespace vud {

namespace {

// The adapter log numbers its levels one above the logging service's (its
// OFF is 1 where the service's is 0).
constexpr int kOffset = 1;

}  // namespace

// Reading the level creates the adapter log if nothing has used it yet; a log at 7 gives the base
// a threshold of 6.
AdapterLoggingService::AdapterLoggingService() : AbstractLoggingService(VUD_GetLogLevel() - kOffset) {}

bool AdapterLoggingService::logItemArgs(const char* category, int level, const char* fmt, va_list args,
                                        const char*) {
  if (category != nullptr) {
    VUD_DoLog_cat(category, level + kOffset, fmt, args);
  } else {
    VUD_DoLog(level + kOffset, fmt, args);
  }
  return true;
}

bool AdapterLoggingService::logItemArgsLocked(const char* category, int level, const char* fmt, va_list args,
                                              const char* name) {
  return logItemArgs(category, level, fmt, args, name);
}

bool AdapterLoggingService::logMultilineItemArgs(int level, const char* fmt, va_list args) {
  return logItemArgs(nullptr, level, fmt, args, nullptr);
}

int AdapterLoggingService::getThreshold() { return VUD_GetLogLevel() - kOffset; }

void AdapterLoggingService::setThreshold(LogLevel level) {
  // Setting 7 puts the adapter log at 8, while the base class is given the unshifted 7.
  VUD_SetLogLevel(level + kOffset);
  storeThreshold(level);
}

std::string AdapterLoggingService::getFilename() {
  const char* name = VUD_GetLogFileName();
  return name != nullptr ? name : "";
}

int AdapterLoggingService::getFD() { return VUD_LogGetFD(); }

bool AdapterLoggingService::reopen() { return VUD_LogReOpen() == 0; }

}  // namespace vud
