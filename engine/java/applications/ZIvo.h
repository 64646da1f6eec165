// ZIvo: the engine's bridge to Java applications. It owns the engine's one
// Java virtual machine: init opens libjvm at run time, starts the machine
// with the engine's option list, binds the Java side of applications (the
// classes, methods and fields below, and the framework's natives), installs
// the Java log appender and prepares the class loader of Java components;
// shutdownJVM destroys it while the engine shuts down (or, within a stop,
// leaves it to the process's end when its application threads outlast
// what the stop has left). The machine is never restarted in a process.
//
// It also keeps the set of loaded applications. Dispatch asks only whether
// the set is empty, on every event, so the size is kept in an atomic that is
// read without the set's lock (relaxed); adding and removing take the lock
// and change the size with it. Natives find their application by name and
// keep it alive with a use count (Applications::Use).
//
// Thread safety: add, remove, contains and find take the set's mutex; empty() and
// size() are lock-free reads. init and shutdownJVM run once each, on the
// thread that initialises or releases the engine, and take no lock. The
// bindings are written by init only and read afterwards without locks: a
// reader on another thread first checks javaApplicationsAvailable(), which
// init sets (release order) only once every binding is made.
#ifndef VQENGINE_JAVA_ZIVO_H
#define VQENGINE_JAVA_ZIVO_H

#include <atomic>
#include <cstddef>
#include <map>
#include <string>

#include <vector>

#include "types/CodeSource.h"
#include "logging/LoggingService.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"

// The Java handles and JNI identifiers of the bindings, declared only:
// most includers never touch a binding and need no JNI header.
class _jobject;
typedef _jobject* jobject;
struct _jfieldID;
struct _jmethodID;
typedef struct _jfieldID* jfieldID;
typedef struct _jmethodID* jmethodID;

namespace java::details {
class JAPI;
template <typename T>
class Global;
template <typename T>
class Local;
namespace APIs {
struct Object;
struct Class;
struct String;
}  // namespace APIs
}  // namespace java::details

namespace com::veloq::zavuvivivu {

class Executor;
class ZavuvivivuJavaPluginType;
class ZIvoApplication;

class ZIvo {
 public:
  ZIvo() = delete;

  // The registry of loaded applications. A native running on a Java thread
  // finds its application by name and holds a Use on it for the whole call:
  // removeApplication(), which the application's destructor calls before it frees
  // anything, waits until every Use of that application has ended, so a
  // deletion on the main context never frees an application under a running
  // native.
  class Applications {
   public:
    // A hold on one registered application (or on none: then false).
    class Use {
     public:
      Use() = default;
      Use(Use&& other) noexcept : owner_(other.owner_), application_(other.application_) {
        other.owner_ = nullptr;
        other.application_ = nullptr;
      }
      Use& operator=(Use&&) = delete;
      ~Use();
      ZIvoApplication* get() const { return application_; }
      ZIvoApplication* operator->() const { return application_; }
      explicit operator bool() const { return application_ != nullptr; }

     private:
      friend class Applications;
      Use(Applications* owner, ZIvoApplication* application) : owner_(owner), application_(application) {}
      Applications* owner_ = nullptr;
      ZIvoApplication* application_ = nullptr;
    };

    Applications() : applicationsMutex_("ZIvo::applicationMutex"), released_(applicationsMutex_) {}
    Applications(const Applications&) = delete;
    Applications& operator=(const Applications&) = delete;

    // False when application is already loaded. name is the one find()
    // matches, byte by byte.
    bool addApplication(ZIvoApplication* application, const std::string& name);
    // Takes the application out of the registry, then waits until no Use of
    // it is left. Ignores an application that is not loaded. Must not be
    // called by a thread that holds a Use of the same application.
    void removeApplication(ZIvoApplication* application);
    bool contains(const ZIvoApplication* application);
    // A Use of the first application registered under name, or an empty one.
    Use find(const std::string& name);

    bool empty() const { return size_.load(std::memory_order_relaxed) == 0; }
    std::size_t size() const { return size_.load(std::memory_order_relaxed); }

   private:
    struct Entry {
      std::string name;
      unsigned uses = 0;
    };
    void release(ZIvoApplication* application);

    Mutex applicationsMutex_;
    Condition released_;
    std::map<ZIvoApplication*, Entry> applications_;
    // Applications removed while Uses of them were still held.
    std::map<ZIvoApplication*, unsigned> leaving_;
    std::atomic<std::size_t> size_{0};
  };

  // The engine's loaded Java applications.
  static Applications applications;

  // The registered application named name, held for as long as the Use
  // lives; empty while the virtual machine does not run or when none has
  // that name.
  static Applications::Use getApplication(const std::string& name);

  // Whether the Java side of applications is bound (acquire order): the
  // bindings below may be read only once it is true. False while the
  // engine runs without Java application support.
  static bool javaApplicationsAvailable() { return available_.load(std::memory_order_acquire); }

  // The name of a Java object's class ("getName" of its class).
  static std::string getClassNameFromObject(const java::details::JAPI& api, jobject object);
  // The text the Java side gives for the null fields of an event that may
  // not hold them ("checkNullFields"); empty when it gives none.
  static std::string getNullFieldExplanation(const java::details::JAPI& api, jobject javaEvent);

  // Loads the Java application a ZIVO source holds, declaring only the
  // names the source may produce, and returns the executor that starts it
  // (or null when the source may not produce the application's name). The
  // caller holds the name store's non-event mutex and write lock. Fails
  // with a ZavuvivivuException ("OtherInternalException") while Java
  // application support is off; any failure after the Java application
  // object is made destroys that object first.
  static Executor* injectJava(CodeSource::Ref source);
  // The full name of the application a starter that injectJava returned
  // starts.
  static const std::string& startedApplicationName(Executor* starter);

  // The Java half of an application. Each logs its DEBUG line, checks its
  // binding and target ("Trying to bind ..." java::JAPIException) and turns a
  // pending Java exception into the wrapper's exception.
  // createApp: a new, empty application object; null is ZavuvivivuException
  // "Unable to create Java application" ("OtherInternalException").
  static java::details::Local<java::details::APIs::Object> createApp(const java::details::JAPI& api);
  // The descriptors that app finds in the archive (a Java byte array), in
  // the Java side's order; a null one is NullPointerException "String null".
  static std::vector<std::string> loadApp(const java::details::JAPI& api,
                                          const java::details::Local<java::details::APIs::Object>& app,
                                          const java::details::Local<java::details::APIs::Object>& archive);
  // Tells the framework to forget app.
  static void destroyApp(const java::details::JAPI& api, jobject app);
  // A plug-in type for every plug-in the application's archive names, its
  // class loaded through the application, in the archive's order. The
  // caller holds the name store's change locks.
  static std::vector<ZavuvivivuJavaPluginType*> loadPlugins(
      const java::details::JAPI& api, const java::details::Local<java::details::APIs::Object>& app);
  // The Java application object of that name, or an empty reference (logged
  // at ERROR). Any failure is thrown as a DeSerialisationException.
  static java::details::Local<java::details::APIs::Object> getNamedApplication(const java::details::JAPI& api,
                                                                               const char* name);
  // The Java class app gives for an event type, or an empty reference
  // (logged at ERROR "Got null from getEventClass").
  static java::details::Local<java::details::APIs::Class> getEventClass(const java::details::JAPI& api, jobject app,
                                                                        const char* name);

  // The full name ("package" prefix and event name, every "#" escape
  // dropped) of an event type descriptor. Throws ZavuvivivuException
  // ("OtherInternalException") for a descriptor without "event" or with a
  // name that does not begin with a letter, "_" or "$".
  static std::string getEventName(const std::string& descriptor);

  // The characters of a descriptor's names: an optional escape "#" at the
  // start (so that a name may be an ROZ keyword; never part of the name),
  // then an ASCII letter, "_" or "$", then any number of those and digits.
  static bool isEscapeChar(char c) { return c == '#'; }
  static bool is1stIdChar(char c);
  static bool isIdChar(char c) { return is1stIdChar(c) || (c >= '0' && c <= '9'); }

  // The end of the name that begins at text (one leading "#" skipped):
  // the first character that is not an ASCII letter, digit, "_" or "$".
  // Throws when the name does not begin with a letter, "_" or "$".
  static const char* findNameEnd(const char* text);

  // Whether the body (after the first "{") of descriptor names the full
  // name, bounded on both sides by a character that is none of letter,
  // digit, "$", "." and "_" (or the text's end). Throws for a descriptor
  // without "{".
  static bool containsEvent(const std::string& name, const std::string& descriptor);

  // The descriptors ordered so that each comes after the types its body
  // names, the earliest in input order first among those ready. Linear in
  // the descriptors' total size: each body is tokenised once. Throws
  // ZavuvivivuException "The Event type graph contains a cycle"
  // ("OtherInternalException") when types contain each other.
  static std::vector<std::string> sortTypes(const std::vector<std::string>& descriptors);

  // --- the virtual machine (java/vm/ZIvoJVM.cpp) ---
  // Starts the Java virtual machine with the user options (the engine's
  // name option first, then the configured ones in order), logging each
  // option at INFO with secret values masked; binds the Java side,
  // installs the log appender and prepares the class loader of Java
  // components under VELOQ_HOME; logs CRIT "ZIvo framework ready". Returns only on
  // success: every failure is logged at ERROR (when logger is given), the
  // line ended with "; " and reason when reason is not empty, and ends the
  // process with exit status 1. Once per process.
  static void init(const std::vector<std::string>& userOptions, logging::LoggingService* logger,
                   const std::string& reason = std::string());

  // The option list init hands the virtual machine: the merged class path,
  // the log level of threshold, "-Xrs", "-XX:+HeapDumpOnOutOfMemoryError",
  // the other user options, the log4j configuration last. Throws
  // std::runtime_error "Internal error: unknown logging level: exiting..."
  // for a threshold outside 0 to 8.
  static std::vector<std::string> jvmOptions(const std::vector<std::string>& userOptions, const std::string& home,
                                             int threshold);

  // The paths tried for libjvm, in order (the last is the bare name, left to
  // the dynamic loader's search). Either directory may be null.
  static std::vector<std::string> jvmLibraryCandidates(const char* home, const char* javaHome);

  // The address of JNI_CreateJavaVM in the first candidate library that
  // opens; ends the process with status 1 when none opens or the function
  // is missing. The library is never closed.
  static void* dlopen(const char* home, const char* javaHome, logging::LoggingService* logger);

  // Destroys the virtual machine started by init (nothing when none runs).
  // Within a stop, the machine's threads that are not daemons (which its
  // destruction waits for) get what the stop has left of its time-out less
  // 2 s; those still running then are named at WARN and the machine is left
  // to the process's end.
  static void shutdownJVM(logging::LoggingService* logger);

  // The running virtual machine's name and version ("java.vm.name", a
  // blank, "java.runtime.version"); an absent property reads "<unknown
  // name>" or "<unknown version>". A Java exception becomes the wrapper's
  // exception. The form without a JAPI uses the calling thread's, and gives
  // both unknown texts while no virtual machine runs.
  static std::string getJVMNameAndVersion(const java::details::JAPI& japi);
  static std::string getJVMNameAndVersion();

  // FORCE "Java virtual machine created - %s." with the name and version.
  static void logVersionInformation(const java::details::JAPI& japi, logging::LoggingService* logger);

  // Hands each category configured with a level of its own to Java as the
  // system property "VELOQ_LOG_LEVEL:<category>", in category order.
  static void setVeloqLogFileProperty(const java::details::JAPI& japi);

  // The thrower registered in JAPI::userExceptions for the Java
  // com.veloq.exceptions.InvalidConfigurationException: throws
  // VeloqInvalidConfigurationException with the message, the registered
  // class and the Java exception.
  [[noreturn]] static void throwVeloqInvalidConfigurationException(
      const java::details::JAPI& japi, java::details::Local<java::details::APIs::String>&& message,
      java::details::Local<java::details::APIs::Object>&& exception);

  // --- binding the Java side (ZIvoBindings.cpp) ---
  // The binding step's operations, in the order init calls them; each fills
  // the bindings of its part of the Java side and throws on any failure.
  // initialiseZIvo ends the process itself when the framework's constructor
  // is missing or makes nothing.
  static void initialiseZIvo(const java::details::JAPI& japi);
  static void initialiseZIvoApplication(const java::details::JAPI& japi);
  static void initialiseEvent(const java::details::JAPI& japi);
  static void initialiseEventSupport(const java::details::JAPI& japi);
  static void initialiseLocation(const java::details::JAPI& japi);
  static void initialiseContext(const java::details::JAPI& japi);
  static void initialiseEventExpressions(const java::details::JAPI& japi);
  static void initialiseListener(const java::details::JAPI& japi);
  static void initialiseAgendaItems(const java::details::JAPI& japi);

  // Tells the Java side that the calling worker thread is about to run a
  // batch of a context ("setProcessingThread"). Call only while
  // javaApplicationsAvailable(); a failure is logged at ERROR.
  static void setProcessingThread() noexcept;

  // The names of the framework's natives, in the order they are registered.
  static std::vector<std::string> nativeNames();

  // Logs CRIT "Java virtual machine out of memory... exiting." and ends the
  // process through vq_outOfMemory (java/vm/ZIvoJVM.cpp).
  [[noreturn]] static void reportOutOfMemory();

  using ClassRef = java::details::Global<java::details::APIs::Class>;

  // The bindings to the Java side, null until init makes them.
  static ClassRef compoundExceptionClass, exceptionUtilClass, veloqInvalidConfigurationExceptionClass;
  static jmethodID compoundException_getRootCause, exceptionUtil_stackTraceFromException;

  static ClassRef zivoClass;
  static java::details::Global<java::details::APIs::Object> theZIvo;
  static jmethodID createAppMethod, destroyAppMethod, getNamedApplicationMethod, zivoSetProcessingThreadMethod;

  static ClassRef applicationClass;
  static jmethodID loadAppMethod, initAppMethod, matchMethod, removedMethod, saveReferenceMethod,
      getReferenceMethod, clearAllReferencesMethod, getEventClassMethod, applicationGetNameMethod,
      application_getAppInfo, appinfo_getPluginNames, appinfo_getPluginClassName, appinfo_getPluginDescription,
      classLoader_loadClass;

  static ClassRef eventClass, eventSupport, locationClass, contextClass;
  static jfieldID eventArrivalTime, eventIsExternal, x1Field, y1Field, x2Field, y2Field, contextIDField,
      contextNameField, contextReceivesInputField;
  static jmethodID eventSupportCheckNullFields, eventSupportZavuvivivuEventConstructionStarted,
      eventSupportZavuvivivuEventConstructionFinished, locationConstructor, contextConstructor;

  static ClassRef eventExpressionClass, preparedEventExpression, preparedEventExpressionTemplate,
      preparedExpressionParameter, preparedExpressionLong, preparedExpressionDouble, preparedExpressionBoolean,
      preparedExpressionString, preparedExpressionLocation;
  static jfieldID eventExpressionField, preparedEventExpressionTemplateTemplate, preparedExpressionParameterPosition,
      preparedExpressionLongValue, preparedExpressionDoubleValue, preparedExpressionBooleanValue,
      preparedExpressionStringValue, preparedExpressionLocationValue;

  static ClassRef removeListenerClass;

  static ClassRef agendaAddListenerClass, agendaRemoveListenerClass, agendaRemoveAllListenersClass,
      agendaEmitEventClass, agendaRouteEventClass, agendaDestroyApplicationClass,
      agendaCreatePreparedExpressionTemplate, agendaAddPreparedListener;
  static jfieldID addListenerExpressionField, addListenerListenerField, removeListenerExpressionField,
      removeListenerListenerField, removeAllListenersExpressionField, emitEventField, emitChannelField,
      routeEventField, createPreparedExpressionTemplateTemplate, addPreparedListenerTemplate,
      addPreparedListenerParams;

 private:
  // One descriptor of sortTypes' ordering.
  struct DAGNode;
  // A node per descriptor, each listing the nodes of the descriptors that
  // contain it and counting those it contains.
  static std::vector<DAGNode> initDAG(const std::vector<std::string>& descriptors);
  // The descriptors in the order nodes allow (nodes' counts are used up).
  static std::vector<std::string> sortDAG(std::vector<DAGNode>& nodes, const std::vector<std::string>& descriptors);

  static std::atomic<bool> available_;
};

}  // namespace com::veloq::zavuvivivu

#endif
