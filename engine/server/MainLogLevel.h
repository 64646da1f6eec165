// MainLogLevel: the one rule for the level of the engine's main log, applied
// both to the level the command line gives at start and to a level that a
// management request sets at run time: errors are always written, so a level
// that would hide them (OFF, FORCE, CRIT, FATAL) becomes ERROR, with lines
// that say so, and a level that hides INFO is written as discouraged.
//
// Thread safety: may be called from any thread; the tree takes its own lock.
#ifndef VQENGINE_SERVER_MAINLOGLEVEL_H
#define VQENGINE_SERVER_MAINLOGLEVEL_H

#include "logging/LoggingService.h"

namespace com::veloq::logging {
class TreeLoggingService;
}

namespace com::veloq::zavuvivivu {

// When the level is set.
enum class MainLogLevelSetting { AtStart, AtRunTime };

// Sets the tree's threshold to requested by the rule above and returns the
// level set. AtStart also says how the application log's level follows the
// command line; AtRunTime writes a line with the level before and after.
logging::LoggingService::LogLevel applyMainLogLevel(logging::TreeLoggingService& tree, int requested,
                                                     MainLogLevelSetting when);

}  // namespace com::veloq::zavuvivivu

#endif  // VQENGINE_SERVER_MAINLOGLEVEL_H
