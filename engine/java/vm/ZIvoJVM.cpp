// The start and end of the engine's Java virtual machine (ZIvo's part in
// java/applications/ZIvo.h). libjvm is opened at run time, so an engine without Java
// never needs a JDK; every failure of the start is final for the process.
#include <dlfcn.h>
#include <jni.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "config/SecretMask.h"
#include "core/ShutdownWatchdogThread.h"
#include "core/VeloqInvalidConfigurationException.h"
#include "java/JAPIClassLoader.h"
#include "java/applications/ZIvo.h"
#include "java/plugins/ZavuvivivuJavaPluginType.h"
#include "java/vm/ZavuvivivuLogAppender.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "logging/AbstractLoggingService.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

using java::details::JAPI;
using java::details::Local;
using logging::LoggingService;
namespace APIs = java::details::APIs;

namespace {

constexpr char kClassPathOption[] = "-Djava.class.path=";
constexpr std::size_t kClassPathOptionLength = sizeof kClassPathOption - 1;

const char* const kLevelNames[] = {"OFF", "FORCE", "CRIT", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};

// What the virtual machine is started for, for the line of a failure (set
// by init, on the one thread that starts it).
std::string startReason;

// Logs message at ERROR and ends the process: start-up failures are final.
// The line says what Java was started for, which the user may not have
// meant (a plug-in entry that lacks its library name is a Java plug-in).
[[noreturn]] void fail(LoggingService* logger, const std::string& message) {
  const std::string line = startReason.empty() ? message : message + "; " + startReason;
  if (logger != nullptr && logger->isEnabled(LoggingService::ERROR)) logger->logError("%s", line.c_str());
  Platform::doExit(1, 0);
}

const char* orUnset(const char* value) { return value != nullptr ? value : "(not set)"; }

// The archives of the engine's own Java classes, under VELOQ_HOME/lib.
const char* const kEngineArchives[] = {"vq-zavuvivivu-extension-api.jar", "vq-util.jar"};

// Without the engine's archives the machine starts and then fails on the
// first class it needs, naming only that class: the line before it names
// the folder and what was looked for there. A class path of the user's own
// may hold the classes instead: then nothing is said.
void logMissingClasses(const std::string& home, const std::vector<std::string>& userOptions, LoggingService* logger) {
  if (logger == nullptr) return;
  for (const std::string& option : userOptions) {
    if (option.compare(0, kClassPathOptionLength, kClassPathOption) == 0) return;
  }
  std::string missing;
  for (const char* archive : kEngineArchives) {
    const std::string path = home + "/lib/" + archive;
    if (!Platform::directoryOrFileExists(path.c_str())) missing += (missing.empty() ? "" : ", ") + path;
  }
  if (missing.empty()) return;
  if (!Platform::isDirectory(home.c_str())) {
    logger->logError("VELOQ_HOME=%s is no folder: the engine's Java classes are looked for in %s", home.c_str(),
                     missing.c_str());
  } else {
    logger->logError("The engine's Java classes are missing from VELOQ_HOME=%s: not found: %s", home.c_str(),
                     missing.c_str());
  }
}

std::string loaderError() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "Unknown error";
}

// Ends the machine that init started; init's later failures and the
// engine's shutdown both come here.
void destroyJVM() {
  {
    std::unique_lock<std::shared_mutex> noShortUse(JAPI::shutdownGuard);
    JAPI::enabled.store(0, std::memory_order_release);
  }
  if (JavaVM* vm = JAPI::jvm.load(std::memory_order_acquire)) vm->DestroyJavaVM();
  JAPI::jvm.store(nullptr, std::memory_order_release);
}

// Checks the JNI call just made on api's thread.
void check(const JAPI& api) {
  if (api.env()->ExceptionCheck()) JAPI::transformExceptionImpl(api);
}

// What a stop keeps of its time-out for its steps after the machine's end.
constexpr int64_t kStopMarginMillis = 2000;

// The names of the machine's threads that its end would wait for (not
// daemons: an application's worker, a library's pool) still running after
// waiting at most millis for them to end; none when all ended.
std::vector<std::string> awaitForegroundThreads(int64_t millis) {
  JAPI api = JAPI::getEnv("shutdown", true);
  JNIEnv* env = api.env();
  const ZIvo::ClassRef jvmUtil(api.findClass("com.veloq.util.JVMUtil"));
  const jmethodID await = api.getStaticMethodID(jvmUtil, "awaitForegroundThreads", "(J)[Ljava/lang/String;");
  Local<APIs::Object> found(env->CallStaticObjectMethod(static_cast<jclass>(jvmUtil.get()), await,
                                                        static_cast<jlong>(millis)),
                            &api, true);
  check(api);
  auto names = static_cast<jobjectArray>(found.get());
  std::vector<std::string> running;
  const jsize count = names != nullptr ? env->GetArrayLength(names) : 0;
  for (jsize i = 0; i < count; ++i) {
    Local<APIs::String> name(static_cast<jstring>(env->GetObjectArrayElement(names, i)), &api, true);
    check(api);
    const char* text = name.get() != nullptr ? name.getString() : nullptr;
    running.emplace_back(text != nullptr ? text : "(unnamed)");
  }
  return running;
}

// java.lang.System.getProperty(name), or fallback when it is null.
std::string systemProperty(const JAPI& api, jclass system, jmethodID getProperty, const char* name,
                           const char* fallback) {
  JNIEnv* env = api.env();
  Local<APIs::String> key(env->NewStringUTF(name), &api, true);
  check(api);
  Local<APIs::String> value(static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, key.get())), &api,
                            true);
  check(api);
  const char* text = value.get() != nullptr ? value.getString() : nullptr;
  return text != nullptr ? text : fallback;
}

}  // namespace

std::vector<std::string> ZIvo::jvmOptions(const std::vector<std::string>& userOptions, const std::string& home,
                                          int threshold) {
  if (threshold < 0 || threshold >= static_cast<int>(std::size(kLevelNames))) {
    throw std::runtime_error("Internal error: unknown logging level: exiting...");
  }
  std::string classPath = kClassPathOption;
  std::vector<std::string> others;
  for (const std::string& option : userOptions) {
    if (option.compare(0, kClassPathOptionLength, kClassPathOption) == 0) {
      classPath += option.substr(kClassPathOptionLength) + ":";
    } else {
      others.push_back(option);
    }
  }
  for (const char* archive : kEngineArchives) classPath += home + "/lib/" + archive + ":";
  classPath.pop_back();

  std::vector<std::string> options{classPath, std::string("-DVELOQ_LOG_LEVEL=") + kLevelNames[threshold], "-Xrs",
                                   "-XX:+HeapDumpOnOutOfMemoryError"};
  options.insert(options.end(), others.begin(), others.end());
  options.push_back("-Dlog4j.configurationFile=file:///" + home + "/etc/log4j-zavuvivivu.xml");
  return options;
}

std::vector<std::string> ZIvo::jvmLibraryCandidates(const char* home, const char* javaHome) {
  std::vector<std::string> candidates;
  if (home != nullptr) {
    const std::string installation = home;
    const std::size_t separator = installation.find_last_of("/\\");
    if (separator != 0) {
      const std::string parent = separator == std::string::npos ? installation : installation.substr(0, separator);
      candidates.push_back(parent + "/jvm/jvm/" + "/lib//server/libjvm.so");
    }
  }
  if (javaHome != nullptr) {
    candidates.push_back(std::string(javaHome) + "/lib//server/libjvm.so");
    candidates.push_back(std::string(javaHome) + "//lib//server/libjvm.so");
  }
  candidates.push_back("libjvm.so");
  return candidates;
}

void* ZIvo::dlopen(const char* home, const char* javaHome, LoggingService* logger) {
  void* library = nullptr;
  std::string tried;
  for (const std::string& candidate : jvmLibraryCandidates(home, javaHome)) {
    if (candidate != "libjvm.so" && logger != nullptr && logger->isEnabled(LoggingService::DEBUG)) {
      logger->logDebug("Attempting to find JVM library at %s", candidate.c_str());
    }
    library = ::dlopen(candidate.c_str(), RTLD_NOW);
    if (library != nullptr) break;
    tried += (tried.empty() ? "" : ", ") + candidate;
  }
  if (library == nullptr) {
    // The loader's text names only the last place looked in, the bare name.
    if (logger != nullptr) {
      logger->logError("No Java virtual machine library was found (JAVA_HOME=%s): looked for %s", orUnset(javaHome),
                       tried.c_str());
    }
    fail(logger, "Error opening Java Virtual Machine shared library: " + loaderError());
  }
  ::dlerror();
  void* create = ::dlsym(library, "JNI_CreateJavaVM");
  if (create == nullptr) fail(logger, "Error looking up JNI_CreateJavaVM in libjvm.so: " + loaderError());
  return create;
}

void ZIvo::init(const std::vector<std::string>& userOptions, LoggingService* logger, const std::string& reason) {
  startReason = reason;
  const char* home = std::getenv("VELOQ_HOME");
  const char* javaHome = std::getenv("JAVA_HOME");
  if (home == nullptr) {
    fail(logger, "Cannot initialize Java environment as the VELOQ_HOME environment variable is not set");
  }

  logMissingClasses(home, userOptions, logger);

  std::vector<std::string> options;
  try {
    options = jvmOptions(userOptions, home, logger != nullptr ? logger->getThreshold() : LoggingService::OFF);
  } catch (const std::exception& e) {
    fail(logger, e.what());
  }
  if (logger != nullptr && logger->isEnabled(LoggingService::INFO)) {
    // Options carry passwords (key stores, applications' own): the log
    // gets their values masked, the virtual machine the options as given.
    logger->logInfo("Starting JVM with options:");
    for (const std::string& option : options) logger->logInfo("  %s", maskedArgument(option, "****").c_str());
  }

  {
    // The strings outlive the machine's creation, which copies what it keeps.
    std::vector<JavaVMOption> jvmOptionArray;
    for (std::string& option : options) jvmOptionArray.push_back(JavaVMOption{option.data(), nullptr});
    JavaVMInitArgs args{.version = JNI_VERSION_1_6,
                        .nOptions = static_cast<jint>(jvmOptionArray.size()),
                        .options = jvmOptionArray.data(),
                        .ignoreUnrecognized = JNI_TRUE};
    auto create = reinterpret_cast<jint (*)(JavaVM**, void**, void*)>(dlopen(home, javaHome, logger));
    try {
      JAPI::initVM(create, args);
    } catch (const std::exception& e) {
      fail(logger, std::string("Unable to create JVM: ") + e.what());
    }
  }

  try {
    JAPI api = JAPI::getEnv("log version", true);
    setVeloqLogFileProperty(api);
    logVersionInformation(api, logger);
  } catch (const std::exception& e) {
    destroyJVM();
    fail(logger, std::string("Error initializing Java environment: ") + e.what());
  }

  try {
    JAPI api = JAPI::getEnv("init", true);
    logging::ZavuvivivuLogAppender::initLogger(logger, api);
    {
      const ClassRef jvmUtil(api.findClass("com.veloq.util.JVMUtil"));
      api.env()->CallStaticVoidMethod(static_cast<jclass>(jvmUtil.get()),
                                      api.getStaticMethodID(jvmUtil, "disableSystemExit", "()V"));
      check(api);
    }
    compoundExceptionClass = ClassRef(api.findClass("com.veloq.util.CompoundException"));
    compoundException_getRootCause =
        api.getMethodID(compoundExceptionClass, "getRootCause", "()Ljava/lang/Throwable;");
    exceptionUtilClass = ClassRef(api.findClass("com.veloq.util.ExceptionUtil"));
    exceptionUtil_stackTraceFromException = api.getStaticMethodID(
        exceptionUtilClass, "stackTraceFromException", "(Ljava/lang/Throwable;)Ljava/lang/String;");
    veloqInvalidConfigurationExceptionClass =
        ClassRef(api.findClass("com.veloq.exceptions.InvalidConfigurationException"));
    JAPI::userExceptions.emplace_back(veloqInvalidConfigurationExceptionClass,
                                      &ZIvo::throwVeloqInvalidConfigurationException);
    initialiseZIvo(api);
    initialiseZIvoApplication(api);
    initialiseEvent(api);
    initialiseEventSupport(api);
    initialiseLocation(api);
    initialiseContext(api);
    initialiseEventExpressions(api);
    initialiseListener(api);
    initialiseAgendaItems(api);
    ZavuvivivuJavaPluginType::initNatives(api);
    JAPIClassLoader::init(api, home);
    // Workers read the bindings once this is seen, never a half-bound set.
    available_.store(true, std::memory_order_release);
    if (logger != nullptr) logger->logCrit("ZIvo framework ready");
  } catch (const std::exception& e) {
    destroyJVM();
    fail(logger, std::string("Error initializing ZIvo environment: ") + e.what());
  }
}

void ZIvo::reportOutOfMemory() {
  engineLog(LoggingService::CRIT, "Java virtual machine out of memory... exiting.");
  vq_outOfMemory();
}

void ZIvo::shutdownJVM(LoggingService* logger) {
  if (JAPI::jvm.load(std::memory_order_acquire) == nullptr) return;
  if (logger != nullptr && logger->isEnabled(LoggingService::INFO)) logger->logInfo("Shutting down Java virtual machine");
  // The machine's end waits for every thread of its own that is not a
  // daemon, for ever: within a stop they get what it has left, less what its
  // last steps keep, and those still running then are named and left to the
  // process's end with the machine.
  const int64_t left = ShutdownWatchdogThread::millisLeft();
  if (left >= 0) {
    std::vector<std::string> running;
    try {
      running = awaitForegroundThreads(std::max<int64_t>(0, left - kStopMarginMillis));
    } catch (const std::exception& e) {
      if (logger != nullptr) {
        logger->logWarn("The Java threads that the virtual machine's end waits for are unknown: %s", e.what());
      }
    }
    if (!running.empty()) {
      std::string names;
      for (const std::string& name : running) names += (names.empty() ? "\"" : ", \"") + name + "\"";
      if (logger != nullptr) {
        logger->logWarn(
            "Java threads that are not daemons still run after what the stop had left of its time-out (%lld ms "
            "waited): %s; the stop goes on without ending the Java virtual machine, which waits for them",
            static_cast<long long>(std::max<int64_t>(0, left - kStopMarginMillis)), names.c_str());
      }
      std::unique_lock<std::shared_mutex> noShortUse(JAPI::shutdownGuard);
      JAPI::enabled.store(0, std::memory_order_release);
      return;
    }
  }
  destroyJVM();
}

std::string ZIvo::getJVMNameAndVersion(const JAPI& api) {
  jclass cls = static_cast<jclass>(JAPI::systemClass.get());
  jmethodID getProperty =
      api.getStaticMethodID(JAPI::systemClass, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
  return systemProperty(api, cls, getProperty, "java.vm.name", "<unknown name>") + " " +
         systemProperty(api, cls, getProperty, "java.runtime.version", "<unknown version>");
}

std::string ZIvo::getJVMNameAndVersion() {
  JAPI api = JAPI::getEnv("jvm version", true);
  if (api.env() == nullptr) return "<unknown name> <unknown version>";
  return getJVMNameAndVersion(api);
}

void ZIvo::logVersionInformation(const JAPI& api, LoggingService* logger) {
  const std::string version = getJVMNameAndVersion(api);
  if (logger != nullptr) logger->logForce("Java virtual machine created - %s.", version.c_str());
}

void ZIvo::setVeloqLogFileProperty(const JAPI& api) {
  JNIEnv* env = api.env();
  Local<APIs::Class> system = api.findClass("java.lang.System");
  jclass cls = static_cast<jclass>(system.get());
  jmethodID setProperty =
      env->GetStaticMethodID(cls, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
  check(api);
  for (const auto& [category, configuration] : logging::AbstractLoggingService::configuredLogLevels) {
    Local<APIs::String> name(env->NewStringUTF(("VELOQ_LOG_LEVEL:" + category).c_str()), &api, true);
    check(api);
    Local<APIs::String> level(env->NewStringUTF(configuration.level.c_str()), &api, true);
    check(api);
    Local<APIs::Object> previous(env->CallStaticObjectMethod(cls, setProperty, name.get(), level.get()), &api, true);
    check(api);
  }
}

void ZIvo::throwVeloqInvalidConfigurationException(const JAPI& japi, Local<APIs::String>&& message,
                                                   Local<APIs::Object>&& exception) {
  // The class is the one registered with this thrower.
  java::details::Global<APIs::Class> registered;
  for (const auto& [cls, thrower] : JAPI::userExceptions) {
    if (thrower == &ZIvo::throwVeloqInvalidConfigurationException) registered = cls;
  }
  throw VeloqInvalidConfigurationException(message.getString(), registered, exception);
}

}  // namespace com::veloq::zavuvivivu
