// ZavuvivivuLogAppender: the engine's half of the Java log appender. Java
// code in the engine's virtual machine logs through log4j, whose appender
// (the Java class com.veloq.zavuvivivu.ZavuvivivuLogAppender) hands every
// record to the native "dolog"; this class writes it to the engine's log
// under the record's category (when the engine logger is a category tree)
// with the Java thread's name in the place of the thread name.
//
// The engine writes every record it is handed: filtering by level is the
// Java side's. A level outside 1 to 8 is ignored (the first one per process
// logs a WARN). Control characters of the texts are written escaped, so a
// Java record can never make lines of its own in the engine's log.
//
// Thread safety: initLogger runs once, on the thread that starts the
// virtual machine, before any Java code logs; dolog runs on any Java thread
// and reads the two static members without a lock.
#ifndef VQENGINE_JAVA_ZAVUVIVIVULOGAPPENDER_H
#define VQENGINE_JAVA_ZAVUVIVIVULOGAPPENDER_H

#include <string>
#include <string_view>

#include "javalink/JavaReferences.h"
#include "logging/LoggingService.h"

namespace java::details {
class JAPI;
}  // namespace java::details

namespace com::veloq::logging {

class ZavuvivivuLogAppender {
 public:
  ZavuvivivuLogAppender() = delete;

  // Keeps logger, gives the Java class the engine's level numbers and
  // registers "dolog". Throws the wrapper's exceptions: a missing class or
  // level field, "Registering natives failed".
  static void initLogger(LoggingService* logger, const java::details::JAPI& japi);

  // The native's body: writes message at level under category, named name.
  // A null text raises java::NullPointerException "Null string".
  static void dolog(const java::details::JAPI& japi, const java::details::Local<java::details::APIs::Object>& self,
                    const java::details::Local<java::details::APIs::String>& category, int level,
                    const java::details::Local<java::details::APIs::String>& message,
                    const java::details::Local<java::details::APIs::String>& name);

  // text with every control character but tab written as "\n", "\r" or
  // "\xNN".
  static std::string escapeControlCharacters(std::string_view text);

  static LoggingService* logger;
  static bool treeLoggingEnabled;
};

}  // namespace com::veloq::logging

#endif
