#include "server/MainLogLevel.h"

#include "logging/TreeLoggingService.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

LoggingService::LogLevel applyMainLogLevel(logging::TreeLoggingService& tree, int requested,
                                           MainLogLevelSetting when) {
  const int before = tree.getThreshold();
  const bool forced = requested <= LoggingService::FATAL;
  const auto level = forced ? LoggingService::ERROR : static_cast<LoggingService::LogLevel>(requested);
  tree.setThreshold(level);
  if (when == MainLogLevelSetting::AtRunTime && before >= LoggingService::OFF && before <= LoggingService::TRACE) {
    // Written whatever the new level, so that the log shows who lowered it.
    tree.logForce("Main log level changed from %s to %s", logging::LoggingService_priorityNames[before],
                  logging::LoggingService_priorityNames[level]);
  }
  if (forced) {
    tree.logForce(
        "*** It is forbidden to set the main loglevel more restrictive than ERROR. The loglevel has been set to "
        "ERROR.        ***");
    if (when == MainLogLevelSetting::AtStart) {
      tree.logForce(
          "*** applicationLogLevel will default to the command line value unless explicitly set: "
          "--applicationLogLevel <LEVEL>. ***");
    }
  }
  if (level == LoggingService::ERROR || level == LoggingService::WARN) {
    tree.logForce("*** Setting the loglevel to be more restrictive than INFO is discouraged.  ***");
    tree.logForce("*** The lack of information may make any issues encountered unsupportable. ***");
  }
  return level;
}

}  // namespace com::veloq::zavuvivivu
