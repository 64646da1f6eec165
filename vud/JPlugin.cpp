// The adapter's Java virtual machine: start-up, the framework's cached
// classes and members, the logger proxy's natives and shutdown.
#include "JPlugin.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "config/SecretMask.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "vqcommon/vq_logger.h"
#include "vqcommon/vq_utf8.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_JavaManager.h"

// Brings Java up inside the adapter process and keeps what the bridge needs to call it. Control
// enters through JPlugin::initVM, which lets one thread into startJava: that gathers the options,
// loads libjvm, creates the virtual machine, runs initJava to fill the static members below and
// then sets frameworkReady. From then on other threads read those members without a lock, which
// holds only because the flag is set last. Java calls back through the two LoggerProxy functions
// that initJava registers. JPlugin_shutdownJava takes the same mutex as start-up and bars any
// later start.
jclass JPlugin::pluginHelperClass = nullptr;
jmethodID JPlugin::pluginHelperLoadPluginMethod = nullptr;
jclass JPlugin::loggerProxyClass = nullptr;
jclass JPlugin::eventTransportInterface = nullptr;
jmethodID JPlugin::eventTransportSendTransportEventMethod = nullptr;
jclass JPlugin::normalisedEventClass = nullptr;
jmethodID JPlugin::normalisedEventConstructor = nullptr;
jmethodID JPlugin::normalisedEventGetMapEntryArrayMethod = nullptr;
jclass JPlugin::mapEntryImplClass = nullptr;
jmethodID JPlugin::mapEntryImplConstructor = nullptr;
// This and the next field belong to NormalisedEvent$MapEntryList, not to NormalisedEvent: they are
// read on the object that getMapEntryArray returns.
jfieldID JPlugin::normalisedEventGetMapListKeyField = nullptr;
jfieldID JPlugin::normalisedEventGetMapListValueField = nullptr;
jclass JPlugin::timestampSetClass = nullptr;
jmethodID JPlugin::timestampSetConstructor = nullptr;
jmethodID JPlugin::timestampSetGetMapEntryArrayMethod = nullptr;
// As above, a field of the nested MapEntryList class, here that of TimestampSet.
jfieldID JPlugin::timestampSetGetMapListKeyField = nullptr;
jfieldID JPlugin::timestampSetGetMapListValueField = nullptr;
jclass JPlugin::timestampConfigClass = nullptr;
jmethodID JPlugin::timestampConfigConstructor = nullptr;
jfieldID JPlugin::timestampConfigRecordUpstreamField = nullptr;
jfieldID JPlugin::timestampConfigRecordDownstreamField = nullptr;
jfieldID JPlugin::timestampConfigLogUpstreamField = nullptr;
jfieldID JPlugin::timestampConfigLogDownstreamField = nullptr;
jfieldID JPlugin::timestampConfigLogRoundtripField = nullptr;
jfieldID JPlugin::timestampConfigLogLevelField = nullptr;
jclass JPlugin::logLevelClass = nullptr;
jclass JPlugin::eventTransportPropertyClass = nullptr;
jmethodID JPlugin::eventTransportPropertyConstructor = nullptr;
jclass JPlugin::eventCodecPropertyClass = nullptr;
jmethodID JPlugin::eventCodecPropertyConstructor = nullptr;
jclass JPlugin::transportExceptionClass = nullptr;
jmethodID JPlugin::transportExceptionConstructor = nullptr;
jmethodID JPlugin::transportExceptionGetErrorCodeMethod = nullptr;
jclass JPlugin::codecExceptionClass = nullptr;
jmethodID JPlugin::codecExceptionConstructor = nullptr;
jmethodID JPlugin::codecExceptionGetErrorCodeMethod = nullptr;
jclass JPlugin::semanticMapperExceptionClass = nullptr;
jmethodID JPlugin::semanticMapperExceptionConstructor = nullptr;

namespace {

using Error = JPluginException::Error;

// A transform and a transport construction may both be the first to need
// Java: start-up runs under this mutex, once.
std::mutex startMutex;
// Set once initJava has completed; cleared for good by shutdown.
std::atomic<bool> frameworkReady{false};
// Kept apart from frameworkReady, whose false value also means "not started yet". It is never set
// back, so a shutdown that comes before the first start bars that start too.
std::atomic<bool> shutDown{false};

constexpr const char* kNotAvailable = "Java virtual machine is not available";

const char* environment(const char* name) { return std::getenv(name); }

// Builds the class path in a fixed order: VELOQ_VUD_CLASSPATH, then CLASSPATH if it applies, the
// extension API jar under VELOQ_HOME, then the configured entries. With
// VELOQ_VUD_CLASSPATH=/a.jar, VELOQ_HOME=/opt/v and one configured entry /x.jar the result is
// -Djava.class.path=/a.jar:/opt/v/lib/vq-vud-extension-api.jar:/x.jar. Java takes the first match,
// so earlier entries win when a class is there twice.
std::string classPathOption(const JvmProperties* properties) {
  std::string option = "-Djava.class.path=";
  if (const char* vud = environment("VELOQ_VUD_CLASSPATH")) option.append(vud).append(":");
  // A configured class path replaces CLASSPATH; the variable counts only when the configuration
  // gives none.
  if (properties == nullptr || properties->classPath == nullptr) {
    if (const char* classPath = environment("CLASSPATH")) option.append(classPath).append(":");
  }
  if (const char* home = environment("VELOQ_HOME")) option.append(home).append("/lib/vq-vud-extension-api.jar");
  if (properties != nullptr && properties->classPath != nullptr) {
    // The array ends with a null pointer, as do the options and properties arrays read further
    // down.
    for (char** entry = properties->classPath; *entry != nullptr; ++entry) option.append(":").append(*entry);
  }
  return option;
}

// The virtual machine's library: first beside VELOQ_HOME, then through the
// loader's search. Never closed.
void* openJvmLibrary() {
  void* library = nullptr;
  if (const char* home = environment("VELOQ_HOME")) {
    const char* slash = std::strrchr(home, '/');
    const char* backslash = std::strrchr(home, '\\');
    // Takes whichever separator comes later, so a home written with either slash or backslash is
    // cut at its last one.
    const char* last = backslash != nullptr && (slash == nullptr || backslash > slash) ? backslash : slash;
    if (last != home) {
      // Cuts off the last path element to reach the directory beside it: /opt/veloq gives
      // /opt/jvm/jvm//lib//server/libjvm.so, where the doubled slashes do no harm. A home with no
      // separator at all is used whole.
      std::string path(home, last != nullptr ? static_cast<size_t>(last - home) : std::strlen(home));
      path.append("/jvm/jvm/").append("/lib//server/libjvm.so");
      VUD_LogDebug("Attempting to find JVM library at %s", path.c_str());
      library = ::dlopen(path.c_str(), RTLD_NOW);
    }
  }
  // A failed first attempt is not an error. A name without a slash makes dlopen use the loader's
  // own search path, and the dlerror text below then tells of this second attempt.
  if (library == nullptr) library = ::dlopen("libjvm.so", RTLD_NOW);
  if (library == nullptr) {
    const char* why = ::dlerror();
    throw JPluginException(Error::GeneralError, std::string("Error opening Java Virtual Machine shared library: ") +
                                                    (why != nullptr ? why : "Unknown error"));
  }
  return library;
}

// The converted option strings, freed on every way out.
struct StartArguments {
  // Owns the strings. Each JavaVMOption in options points at the same text, so only this list is
  // freed.
  std::vector<char*> texts;
  std::vector<JavaVMOption> options;
  ~StartArguments() {
    for (char* text : texts) std::free(text);
  }
};

// The start-up itself, under startMutex: steps up to the created virtual
// machine, then the framework.
void startJava() {
  JavaManager** manager = vq_JavaManager_getManager();
  JvmProperties* properties = vq_JavaManager_getProperties(manager);
  // The adapter's own options come first and the configured ones are added behind them. -Xrs cuts
  // down the virtual machine's use of operating system signals, leaving them to the host process.
  std::vector<std::string> options = {classPathOption(properties),
                                      "-DVELOQ_LOG_IMPL=com.veloq.vud.plugin.internal.VUDLoggerImpl", "-Xrs"};
  if (properties != nullptr && properties->options != nullptr) {
    for (char** option = properties->options; *option != nullptr; ++option) options.emplace_back(*option);
  }
  VUD_LogInfo("Starting JVM with options:");
  // A -D option may carry a password: its value is masked.
  for (const std::string& option : options)
    VUD_LogInfo("  %s", com::veloq::maskedArgument(option, com::veloq::kMaskedValue).c_str());

  // Must outlive the creation call below, since args points into it.
  StartArguments start;
  for (const std::string& option : options) {
    char* text = vq_UTF8ToCstr(option.c_str());
    // Throwing here is enough to clean up: the destructor of start frees the strings converted so
    // far.
    if (text == nullptr) throw JPluginException(Error::GeneralError, "Unable to convert JVM option " + option);
    start.texts.push_back(text);
    start.options.push_back(JavaVMOption{text, nullptr});
  }
  // Asks for JNI version 1.6. The last value tells the virtual machine to ignore unrecognised
  // options that begin with -X or an underscore instead of refusing to start. The pointer from
  // data() goes stale if options grows, so no option may be added after this line.
  JavaVMInitArgs args{0x00010006, static_cast<jint>(start.options.size()), start.options.data(), JNI_TRUE};

  void* library = openJvmLibrary();
  // The function is looked up at run time so that the adapter can load on a machine without Java;
  // the cast must match the JNI signature of JNI_CreateJavaVM.
  auto create = reinterpret_cast<jint (*)(JavaVM**, void**, void*)>(::dlsym(library, "JNI_CreateJavaVM"));
  if (create == nullptr) {
    const char* why = ::dlerror();
    throw JPluginException(Error::GeneralError, std::string("Error looking up JNI_CreateJavaVM in libjvm.so: ") +
                                                    (why != nullptr ? why : "Unknown error"));
  }
  // Whatever std::exception comes out of the creation is turned into the one JPluginException that
  // callers of initVM expect.
  try {
    java::details::JAPI::initVM(create, args);
  } catch (const std::exception&) {
    throw JPluginException(Error::GeneralError, "Unable to create Java virtual machine");
  }
  vq_JavaManager_jvmStarted(manager);
  // JAPIOld has its own copy of the virtual machine pointer. It is filled before initJava, which
  // works largely through JAPIOld.
  JAPIOld::jvm = java::details::JAPI::jvm.load(std::memory_order_acquire);

  java::details::JAPI api = java::details::JAPI::getEnv(nullptr, true);
  JPlugin::initJava(api.env(), properties);
  // Reached only when initJava did not throw. The release pairs with the acquire loads in initVM
  // and requireJava: a thread that sees true also sees every cached class and member.
  frameworkReady.store(true, std::memory_order_release);
}

// The characters of a Java string as a std::string; "" for null.
std::string textOf(JNIEnv* env, jstring string) {
  if (string == nullptr) return "";
  // The characters belong to the virtual machine until they are released, so they are copied
  // first. A failed conversion gives the empty text, like a null string; the caller still owns its
  // reference.
  const char* chars = env->GetStringUTFChars(string, nullptr);
  std::string text = chars != nullptr ? chars : "";
  if (chars != nullptr) env->ReleaseStringUTFChars(string, chars);
  return text;
}

// System.getProperty(name), or fallback when it answers null.
std::string systemProperty(JNIEnv* env, const char* name, const char* fallback) {
  jstring key = env->NewStringUTF(name);
  auto value =
      static_cast<jstring>(env->CallStaticObjectMethod(JAPIOld::systemClass, JAPIOld::getPropertyMethod, key));
  env->DeleteLocalRef(key);
  // A throwing getProperty is treated like a missing property. The exception has to be cleared,
  // because few JNI calls are allowed while one is pending.
  if (env->ExceptionCheck()) env->ExceptionClear();
  std::string text = value != nullptr ? textOf(env, value) : fallback;
  if (value != nullptr) env->DeleteLocalRef(value);
  return text;
}

// The exception classes share their members: "(Ljava/lang/String;I)V" and,
// for the coded ones, getErrorCode.
void initialiseException(JNIEnv* env, const char* name, jclass& cls, jmethodID& constructor,
                         jmethodID* getErrorCode) {
  // The results go through references straight into JPlugin's static members, so a lookup that
  // throws leaves the later ones null.
  cls = JAPIOld::getClass(env, name);
  constructor = JAPIOld::getMethod(env, cls, "<init>", "(Ljava/lang/String;I)V");
  // A null pointer means the class has no getErrorCode to look up, as with
  // SemanticMapperException.
  if (getErrorCode != nullptr) *getErrorCode = JAPIOld::getMethod(env, cls, "getErrorCode", "()I");
}

// The classes built from and read back as entry arrays share their shape:
// a constructor from Map.Entry[], getMapEntryArray, and a list class with two
// parallel Object[] fields.
void initialiseEntryArrayClass(JNIEnv* env, const char* name, const char* listSignature, const char* listName,
                               const char* keys, const char* values, jclass& cls, jmethodID& constructor,
                               jmethodID& getMapEntryArray, jfieldID& keyField, jfieldID& valueField) {
  cls = JAPIOld::getClass(env, name);
  constructor = JAPIOld::getMethod(env, cls, "<init>", "([Ljava/util/Map$Entry;)V");
  getMapEntryArray = JAPIOld::getMethod(env, cls, "getMapEntryArray", listSignature);
  // The list class is needed only to find the two field IDs, so its global reference is dropped on
  // both ways out. The IDs stay valid without it for as long as the class stays loaded.
  jclass list = JAPIOld::getClass(env, listName);
  try {
    keyField = JAPIOld::getField(env, list, keys, "[Ljava/lang/Object;");
    valueField = JAPIOld::getField(env, list, values, "[Ljava/lang/Object;");
  } catch (...) {
    env->DeleteGlobalRef(list);
    throw;
  }
  env->DeleteGlobalRef(list);
}

}  // namespace

// Checks the flag, locks and checks again. The first check keeps the usual call free of the mutex;
// a thread that waited while another started Java returns at the second check instead of starting
// it twice.
void JPlugin::initVM() {
  if (frameworkReady.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(startMutex);
  if (frameworkReady.load(std::memory_order_acquire)) return;
  // A virtual machine whose framework failed to start, or one shut down,
  // is not used again.
  if (JAPIOld::javaEnabled() || shutDown.load()) throw JPluginException(Error::GeneralError, kNotAvailable);
  startJava();
}

// Unlike initVM this neither starts Java nor waits: called while another thread is still in
// startJava, it throws.
void JPlugin::requireJava() {
  if (!frameworkReady.load(std::memory_order_acquire)) throw JPluginException(Error::GeneralError, kNotAvailable);
}

// The order matters. The JAPIOld lookups come first because the version log and the property
// setting use its System class and methods. The system properties are set before any framework
// class is looked up, since a member lookup can run a class's static initialiser, which may read
// them. The first step that throws ends the start-up and frameworkReady stays false.
void JPlugin::initJava(JNIEnv* env, JvmProperties* properties) {
  JAPIOld::initialiseJavaLang(env);
  JAPIOld::initialiseJavaTypes(env);
  logVersionInformation(env);
  setSystemProperties(env, properties);
  JAPIOld::initialiseJavaUtil(env);
  initialisePluginHelper(env);
  initialiseLoggerProxy(env);
  initialiseEventTransport(env);
  initialiseNormalisedEvent(env);
  initialiseTimestampSet(env);
  initialiseTimestampConfig(env);
  initialiseLogLevel(env);
  initialisePropertyClasses(env);
  initialiseExceptions(env);
  logRuntimeInformation(env);
  VUD_LogForce("JPlugin framework ready");
}

void JPlugin::logVersionInformation(JNIEnv* env) {
  std::string name = systemProperty(env, "java.vm.name", "<unknown name>");
  std::string version = systemProperty(env, "java.runtime.version", "<unknown version>");
  VUD_LogForce("Java virtual machine created - %s %s.", name.c_str(), version.c_str());
}

void JPlugin::setSystemProperties(JNIEnv* env, JvmProperties* properties) {
  if (JAPIOld::setPropertyMethod == nullptr)
    throw JPluginException(Error::GeneralError, "Unable to find java.lang.System.setProperty()");
  if (properties == nullptr || properties->properties == nullptr) return;
  VUD_LogInfo("Setting JVM system properties:");
  // Ends at a null entry or at an entry without a name, so nothing behind a nameless entry is set.
  for (JvmProperty** p = properties->properties; *p != nullptr && (*p)->name != nullptr; ++p) {
    // A property without a value is set to the empty text, as Java's setProperty accepts no null.
    const char* value = (*p)->value != nullptr ? (*p)->value : "";
    // Only the logged text goes through loggableValue; Java gets the value itself below.
    VUD_LogInfo("   %s=%s", (*p)->name, com::veloq::loggableValue((*p)->name, value));
    jstring name = env->NewStringUTF((*p)->name);
    jstring text = env->NewStringUTF(value);
    jobject previous = env->CallStaticObjectMethod(JAPIOld::systemClass, JAPIOld::setPropertyMethod, name, text);
    env->DeleteLocalRef(name);
    env->DeleteLocalRef(text);
    // setProperty returns the old value. Its reference is released in each round so that a long
    // list does not pile up local references.
    if (previous != nullptr) env->DeleteLocalRef(previous);
    // Does not return, so one refused property ends the start-up: an empty name, for instance,
    // makes System.setProperty throw IllegalArgumentException. Deleting local references before
    // this check is allowed with an exception pending.
    if (jthrowable thrown = env->ExceptionOccurred()) reallyTransformException(env, thrown);
  }
}

void JPlugin::initialisePluginHelper(JNIEnv* env) {
  pluginHelperClass = JAPIOld::getClass(env, "com.veloq.vud.plugin.internal.PluginHelper");
  // A static method taking two strings and returning a Class; getPluginClass passes path and name
  // in this order.
  pluginHelperLoadPluginMethod = JAPIOld::getStaticMethod(env, pluginHelperClass, "LoadPlugin",
                                                          "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/Class;");
}

void JPlugin::initialiseLoggerProxy(JNIEnv* env) {
  loggerProxyClass = JAPIOld::getClass(env, "com.veloq.vud.plugin.internal.LoggerProxy");
  // The functions do not carry the names the virtual machine would look for by itself, so they are
  // registered by hand. Name and signature must match the Java declarations, and the jclass
  // parameter of both functions fits static natives only.
  JNINativeMethod natives[] = {
      {const_cast<char*>("log"), const_cast<char*>("(ILjava/lang/String;)V"), reinterpret_cast<void*>(&LoggerProxy_log)},
      {const_cast<char*>("getLogLevel"), const_cast<char*>("()I"), reinterpret_cast<void*>(&LoggerProxy_getLogLevel)},
  };
  // The count must equal the number of entries in natives. On failure Java's pending error is
  // cleared, so that the C++ exception is the only report.
  if (env->RegisterNatives(loggerProxyClass, natives, 2) < 0) {
    env->ExceptionClear();
    throw JPluginException(Error::GeneralError,
                           "Unable to register native methods for com.veloq.vud.plugin.internal.LoggerProxy class");
  }
}

void JPlugin::initialiseEventTransport(JNIEnv* env) {
  eventTransportInterface = JAPIOld::getClass(env, "com.veloq.vud.plugin.EventTransport");
  // A method ID taken from the interface works on an object of any class that implements it.
  eventTransportSendTransportEventMethod = JAPIOld::getMethod(env, eventTransportInterface, "sendTransportEvent",
                                                              "(Ljava/lang/Object;Lcom/veloq/util/TimestampSet;)V");
}

void JPlugin::initialiseNormalisedEvent(JNIEnv* env) {
  initialiseEntryArrayClass(env, "com.veloq.vud.plugin.NormalisedEvent",
                            "()Lcom/veloq/vud/plugin/NormalisedEvent$MapEntryList;",
                            "com.veloq.vud.plugin.NormalisedEvent$MapEntryList", "keys", "values", normalisedEventClass,
                            normalisedEventConstructor, normalisedEventGetMapEntryArrayMethod,
                            normalisedEventGetMapListKeyField, normalisedEventGetMapListValueField);
  mapEntryImplClass = JAPIOld::getClass(env, "com.veloq.vud.plugin.NormalisedEvent$MapEntryImpl");
  mapEntryImplConstructor =
      JAPIOld::getMethod(env, mapEntryImplClass, "<init>", "(Ljava/lang/String;Ljava/lang/String;)V");
}

void JPlugin::initialiseTimestampSet(JNIEnv* env) {
  // Both list fields are looked up as Object[], so indices and times are read as object elements,
  // not as primitive arrays.
  initialiseEntryArrayClass(env, "com.veloq.util.TimestampSet", "()Lcom/veloq/util/TimestampSet$MapEntryList;",
                            "com.veloq.util.TimestampSet$MapEntryList", "indices", "times", timestampSetClass,
                            timestampSetConstructor, timestampSetGetMapEntryArrayMethod,
                            timestampSetGetMapListKeyField, timestampSetGetMapListValueField);
}

void JPlugin::initialiseTimestampConfig(JNIEnv* env) {
  timestampConfigClass = JAPIOld::getClass(env, "com.veloq.vud.plugin.TimestampConfig");
  timestampConfigConstructor = JAPIOld::getMethod(env, timestampConfigClass, "<init>", "()V");
  // Z is the JNI signature of boolean. Name and type must both match the Java class, or the lookup
  // fails and the start-up with it.
  timestampConfigRecordUpstreamField = JAPIOld::getField(env, timestampConfigClass, "recordUpstream", "Z");
  timestampConfigRecordDownstreamField = JAPIOld::getField(env, timestampConfigClass, "recordDownstream", "Z");
  timestampConfigLogUpstreamField = JAPIOld::getField(env, timestampConfigClass, "logUpstream", "Z");
  timestampConfigLogDownstreamField = JAPIOld::getField(env, timestampConfigClass, "logDownstream", "Z");
  timestampConfigLogRoundtripField = JAPIOld::getField(env, timestampConfigClass, "logRoundtrip", "Z");
  // An object field, unlike the boolean flags above.
  timestampConfigLogLevelField =
      JAPIOld::getField(env, timestampConfigClass, "logLevel", "Lcom/veloq/util/LogLevel;");
}

void JPlugin::initialiseLogLevel(JNIEnv* env) { logLevelClass = JAPIOld::getClass(env, "com.veloq.util.LogLevel"); }

void JPlugin::initialisePropertyClasses(JNIEnv* env) {
  eventTransportPropertyClass = JAPIOld::getClass(env, "com.veloq.vud.plugin.EventTransportProperty");
  eventTransportPropertyConstructor =
      JAPIOld::getMethod(env, eventTransportPropertyClass, "<init>", "(Ljava/lang/String;Ljava/lang/String;)V");
  eventCodecPropertyClass = JAPIOld::getClass(env, "com.veloq.vud.plugin.EventCodecProperty");
  eventCodecPropertyConstructor =
      JAPIOld::getMethod(env, eventCodecPropertyClass, "<init>", "(Ljava/lang/String;Ljava/lang/String;)V");
}

// Fills the classes and constructors that throwTransportException, throwCodecException and
// throwMapperException use.
void JPlugin::initialiseExceptions(JNIEnv* env) {
  JAPIOld::initialiseExceptions(env);
  initialiseException(env, "com.veloq.vud.plugin.TransportException", transportExceptionClass,
                      transportExceptionConstructor, &transportExceptionGetErrorCodeMethod);
  initialiseException(env, "com.veloq.vud.plugin.CodecException", codecExceptionClass, codecExceptionConstructor,
                      &codecExceptionGetErrorCodeMethod);
  initialiseException(env, "com.veloq.vud.plugin.SemanticMapperException", semanticMapperExceptionClass,
                      semanticMapperExceptionConstructor, nullptr);
}

void JPlugin::logRuntimeInformation(JNIEnv* env) {
  // The heap size is only information: a std::exception raised in this block is logged and the
  // start-up goes on.
  try {
    java::details::JAPI api(env);
    jobject runtime = env->CallStaticObjectMethod(java::details::JAPI::runtimeClass.get(),
                                                  java::details::JAPI::runtime_getRuntime);
    if (env->ExceptionCheck()) java::details::JAPI::transformExceptionImpl(api);
    if (runtime == nullptr) throw JPluginException(Error::GeneralError, "Null Java Reference returned");
    jclass runtimeClass = env->GetObjectClass(runtime);
    jmethodID maxMemory = env->GetMethodID(runtimeClass, "maxMemory", "()J");
    // The method ID outlives this local reference because java.lang.Runtime is not unloaded.
    env->DeleteLocalRef(runtimeClass);
    if (env->ExceptionCheck()) java::details::JAPI::transformExceptionImpl(api);
    jlong bytes = env->CallLongMethod(runtime, maxMemory);
    env->DeleteLocalRef(runtime);
    if (env->ExceptionCheck()) java::details::JAPI::transformExceptionImpl(api);
    // The shift divides by 1048576 and rounds down: 536870912 bytes are logged as 512 MB.
    VUD_LogForce("Java maximum heap size = %lu MB", static_cast<unsigned long>(bytes) >> 20);
  } catch (const std::exception& e) {
    VUD_LogError("Logging Java Runtime Information Error: %s", e.what());
  }
}

jclass JPlugin::getPluginClass(JNIEnv* env, const char* classPath, const char* className) {
  // A null class path is handed to PluginHelper as a Java null, not as an empty string.
  jstring path = classPath != nullptr ? env->NewStringUTF(classPath) : nullptr;
  jstring name = env->NewStringUTF(className);
  auto cls = static_cast<jclass>(
      env->CallStaticObjectMethod(pluginHelperClass, pluginHelperLoadPluginMethod, path, name));
  if (path != nullptr) env->DeleteLocalRef(path);
  if (name != nullptr) env->DeleteLocalRef(name);
  // Checked after the references are released, as this call does not return. Without an exception
  // the helper's answer is returned as it is, a null included.
  if (jthrowable thrown = env->ExceptionOccurred()) reallyTransformException(env, thrown);
  return cls;
}

// The text is passed as an argument and never as the format, so a percent sign in a Java message
// stays plain text.
void JPlugin::loggerProxyLog(int level, const char* text) { VQ_DoLogV(static_cast<uint32_t>(level), "%s", text); }

void LoggerProxy_log(JNIEnv* env, jclass /*cls*/, jint level, jstring message) {
  // Higher numbers are more detailed: at log level 6 a message of level 8 is dropped and one of
  // level 6 is written. A negative level turns into a very large unsigned number and so counts as
  // most detailed. Testing first saves converting text that would not be logged.
  if (VQ_GetLogLevel() < static_cast<uint32_t>(level) || message == nullptr) return;
  const char* text = env->GetStringUTFChars(message, nullptr);
  if (text == nullptr) return;  // the virtual machine's exception stays pending
  JPlugin::loggerProxyLog(level, text);
  env->ReleaseStringUTFChars(message, text);
}

// Gives Java the same threshold that LoggerProxy_log compares with, so Java code can test it
// before building a message.
jint LoggerProxy_getLogLevel(JNIEnv* /*env*/, jclass /*cls*/) { return static_cast<jint>(VQ_GetLogLevel()); }

// Waits for a start-up in progress, then withdraws frameworkReady before touching the virtual
// machine, so that requireJava already fails while it is being destroyed.
void JPlugin_shutdownJava(void) {
  std::lock_guard<std::mutex> lock(startMutex);
  frameworkReady.store(false, std::memory_order_release);
  shutDown.store(true);
  if (java::details::JAPI::enabled.load() != 0 && std::getenv("VQ_VUD_JVM_SHUTDOWN_ENABLED") != nullptr) {
    VUD_LogInfo("Shutting down Java virtual machine");
    // Cleared before the destruction; a second call then finds 0 and does not destroy again.
    java::details::JAPI::enabled.store(0);
    JavaVM* jvm = java::details::JAPI::jvm.load();
    // DestroyJavaVM waits for Java's other non-daemon threads to end, so this call can block for
    // as long as a plug-in keeps one running.
    if (jvm != nullptr) jvm->DestroyJavaVM();
    java::details::JAPI::jvm.store(nullptr);
    JAPIOld::jvm = nullptr;
    return;
  }
  // Without the environment variable the virtual machine stays in the process and its pointers are
  // kept; it is only marked as unavailable.
  java::details::JAPI::enabled.store(0);
}
