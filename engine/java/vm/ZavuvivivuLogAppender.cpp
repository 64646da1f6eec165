/*
 * Carries log records from Java into the engine's log. At startup initLogger keeps the engine's
 * logger, copies the engine's level numbers into the Java class and binds the native. From then on
 * each Java call enters through dologEntry, which wraps the raw JNI arguments for dolog and hands
 * C++ exceptions on to the wrapper's createException. The logger pointer and the tree flag are set
 * together and read without a lock, so both must be in place before the native is registered.
 */
#include "java/vm/ZavuvivivuLogAppender.h"

#include <jni.h>

#include <atomic>
#include <cstdio>

#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq::logging {

using java::details::JAPI;
using java::details::Local;
namespace APIs = java::details::APIs;

LoggingService* ZavuvivivuLogAppender::logger = nullptr;
bool ZavuvivivuLogAppender::treeLoggingEnabled = false;

namespace {

const char kAppenderClass[] = "com.veloq.zavuvivivu.ZavuvivivuLogAppender";

// The Java class's level fields, in the order they are set.
const struct {
  const char* name;
  int level;
} kLevels[] = {
    {"TRACE", LoggingService::TRACE}, {"DEBUG", LoggingService::DEBUG}, {"INFO", LoggingService::INFO},
    {"WARN", LoggingService::WARN},   {"ERROR", LoggingService::ERROR}, {"CRIT", LoggingService::CRIT},
    {"FATAL", LoggingService::FATAL}, {"FORCE", LoggingService::FORCE}, {"OFF", LoggingService::OFF},
};

// Shared by all Java threads. exchange returns the old value, so just one thread sees false and
// writes the WARN.
std::atomic<bool> unknownLevelReported{false};

void JNICALL dologEntry(JNIEnv* env, jclass self, jstring category, jint level, jstring message, jstring name) {
  const JAPI japi(env);
  try {
    ZavuvivivuLogAppender::dolog(japi, Local<APIs::Object>(self, &japi, false),
                                 Local<APIs::String>(category, &japi, false), level,
                                 Local<APIs::String>(message, &japi, false), Local<APIs::String>(name, &japi, false));
  } catch (...) {
    // A C++ exception must not unwind into the JVM's frames, so everything is caught here.
    java::details::createException(japi);
  }
}

// Called after each field step, because JNI forbids most calls while an exception is pending.
void check(const JAPI& japi) {
  if (japi.env()->ExceptionCheck()) JAPI::transformExceptionImpl(japi);
}

}  // namespace

void ZavuvivivuLogAppender::initLogger(LoggingService* engineLogger, const JAPI& japi) {
  logger = engineLogger;
  treeLoggingEnabled = dynamic_cast<TreeLoggingService*>(engineLogger) != nullptr;
  JNIEnv* env = japi.env();
  const Local<APIs::Class> cls = japi.findClass(kAppenderClass);
  for (const auto& [field, level] : kLevels) {
    const jfieldID id = env->GetStaticFieldID(static_cast<jclass>(cls.get()), field, "I");
    check(japi);
    if (id == nullptr) throw java::JAPIException("Trying to bind uninitialized field");
    env->SetStaticIntField(static_cast<jclass>(cls.get()), id, level);
    check(japi);
  }
  // The signature must match dologEntry's parameters after env and class: String, int, String,
  // String.
  JNINativeMethod dolog{const_cast<char*>("dolog"),
                        const_cast<char*>("(Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;)V"),
                        reinterpret_cast<void*>(&dologEntry)};
  if (env->RegisterNatives(static_cast<jclass>(cls.get()), &dolog, 1) != 0) {
    env->ExceptionClear();
    throw java::JAPIException("Registering natives failed");
  }
}

void ZavuvivivuLogAppender::dolog(const JAPI&, const Local<APIs::Object>&, const Local<APIs::String>& category,
                                  int level, const Local<APIs::String>& message, const Local<APIs::String>& name) {
  LoggingService* target = logger;
  if (target == nullptr) return;
  // The static_cast relies on the dynamic_cast in initLogger having set the flag.
  if (treeLoggingEnabled) target = static_cast<TreeLoggingService*>(logger)->findLogger(category.getString());
  const std::string text = escapeControlCharacters(message.getString());
  const std::string thread = escapeControlCharacters(name.getString());
  if (level < LoggingService::FORCE || level > LoggingService::TRACE) {
    if (!unknownLevelReported.exchange(true)) {
      logger->logItem(LoggingService::WARN, "Java log record with unknown level %d ignored", level);
    }
    return;
  }
  // The text goes through "%s", so a percent sign in a Java message is not read as a format.
  target->logItemNamed(level, thread.c_str(), "%s", text.c_str());
}

std::string ZavuvivivuLogAppender::escapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and wrongly count as a
    // control character.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      out += c;
    } else if (c == '\t') {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      // Holds a backslash, an x, two hex digits and the terminator: 0x1B becomes \x1B.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

}  // namespace com::veloq::logging
