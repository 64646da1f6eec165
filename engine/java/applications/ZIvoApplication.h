// ZIvoApplication: the engine's object of one injected Java application, a
// named object of the name store under the application's name. It owns the
// global reference to the application's Java object, the Java mapping of
// every ROZ type the application uses, the prepared templates it created and
// its profiler entry, and it keeps the registry of the listeners the
// application attached (the listeners own themselves and leave the registry
// from their destructors).
//
// The Java side acts on the engine through agendas: "initApp", "match" and
// "removed" return an array of agenda items, which processAgenda carries out
// in order. An item the application got wrong (an event of an unknown type,
// a null field an event may not hold, a listener or template that cannot be
// built) terminates the whole application.
//
// The maps over Java objects (classes, expressions, templates) match their
// keys by identity and hash them with System.identityHashCode, so that
// application classes overriding hashCode or equals cannot lose entries.
//
// Thread safety: everything an application does runs on the thread of the
// main context (the starter, agendas, listener callbacks, deletion), one
// item at a time; processAgenda may be re-entered from inside an item. The
// type registry is filled under the name store's change locks; whoever
// deletes an application holds them (NameStore::Locker). quiesce may be
// called from any thread that holds no name-store lock. The listener count
// may be read from any thread: the name store's listing reads it on the
// thread that asks for the listing.
#ifndef VQENGINE_JAVA_ZIVOAPPLICATION_H
#define VQENGINE_JAVA_ZIVOAPPLICATION_H

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "execution/Executor.h"
#include "java/applications/ZIvoTypeUtil.h"
#include "javalink/JavaReferences.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqtl/HashMap.h"
#include "vqtl/Vector.h"

namespace java::details {
class JAPI;
}

namespace com::veloq::zavuvivivu {

class ZavuvivivuEventType;
class ZavuvivivuType;
class ZIvoListenerBase;
class ZIvoObjectType;
class ZIvoPreparedEventExpressionTemplate;
class ZIvoType;

class ZIvoApplication : public ZavuvivivuTypeDependent {
 public:
  // Links the application to source, maps every event type of eventTypes in
  // list order (each mapping registers itself), activates the application
  // and adds it to ZIvo::applications. The caller holds the name store's
  // change locks. When a mapping fails, every mapping made so far is deleted
  // and the failure continues.
  ZIvoApplication(const java::details::JAPI& api, const std::string& fullName,
                  java::details::Local<java::details::APIs::Object>&& javaApplication,
                  const std::vector<ZavuvivivuEventType*>& eventTypes, CodeSource::Ref source);
  // Leaves ZIvo::applications (waiting for the natives that use it), deletes
  // the listeners without removal notice, the templates and the mappings,
  // then destroys the Java half (its failures are logged, never thrown). The
  // caller holds the name store's change locks.
  ~ZIvoApplication() override;

  // Appends the application, its package and its listener count.
  void listContents(NameStoreInfo& info) override;
  // Refuses (ZavuvivivuException "<name> depends on <deleting>",
  // "OtherInternalException") a deletion of something the application
  // depends on unless forced, or unless deleting is the application itself
  // or one of its packages.
  void markDead(bool force, vqtl::Vector<NamedObject*>& dead, NamedObject* deleting) override;

  // --- the ROZ types of the application ---
  // Records the Java mapping of type and takes it over (called by the
  // mappings themselves); the application depends on the type from now on.
  // A type recorded only as a dependency gets its mapping. Throws
  // ZavuvivivuException "Trying to add a type (<name>) to a ZIvoApplication
  // twice" ("OtherInternalException") for a type that has one already.
  void registerType(ZavuvivivuType* type, ZIvoType* mapping);
  // Records that the application depends on type without a mapping of its
  // own; takes the name store's change locks only for a type not yet
  // recorded (the caller must not hold them then).
  void ensureDependencyRegistered(ZavuvivivuType* type);
  // The mapping of type, or null (also for a type recorded as a dependency).
  ZIvoType* findType(ZavuvivivuType* type) const;
  bool isTypeRegistered(ZavuvivivuType* type) const;
  // The event mapping of a Java object's class, or null (also for null).
  ZIvoObjectType* findType(const java::details::JAPI& api, jobject javaObject) const;
  // The Java class the application gives for an event type (empty when none).
  java::details::Local<java::details::APIs::Class> getEventClass(const java::details::JAPI& api,
                                                                 const char* typeName) const;

  // The application's Java object (held by a global reference).
  jobject javaApplication() const { return application_.get(); }
  // The application's profiler entry, made on first use.
  uint32_t getProfilerNumber();

  // Runs "initApp" and its agenda on the main context (the starter's job).
  // An application whose constructor or onLoad fails is logged at ERROR
  // with the reason and deleted: its name is free again.
  void init();
  // Carries out the items of agenda in order. True when every item was
  // carried out; false when the application was deleted (then it no longer
  // exists, and the caller must not touch it). A deletion asked for while
  // another processAgenda of this application is active further up the
  // stack is deferred to the outermost one, which stops at once, deletes the
  // application and returns false; the inner ones return false at once.
  bool processAgenda(const java::details::JAPI& api, jobjectArray agenda);

  // --- the listener registry (entries by Java expression, by identity) ---
  void addListener(const java::details::JAPI& api, ZIvoListenerBase* listener, jobject expression);
  // Takes the listener of that Java listener off the expression's entry (the
  // last one takes its place); null when there is none, with an ERROR when
  // the expression has no entry at all.
  ZIvoListenerBase* removeListener(const java::details::JAPI& api, jobject listener, jobject expression);
  ZIvoListenerBase* findListener(const java::details::JAPI& api, jobject listener, jobject expression);
  // A copy of the expression's listeners (empty: none).
  std::vector<ZIvoListenerBase*> findListeners(const java::details::JAPI& api, jobject expression);
  int32_t getListenerCount() const { return listenerCount_.load(std::memory_order_relaxed); }

  // --- prepared templates (owned) ---
  void addPreparedEventExpressionTemplate(const java::details::JAPI& api, jobject templateObject,
                                          ZIvoPreparedEventExpressionTemplate* preparedTemplate);
  ZIvoPreparedEventExpressionTemplate* findPreparedEventExpressionTemplate(const java::details::JAPI& api,
                                                                          jobject templateObject);

  // Whether application-event lines ("Running ZIvo application %s", the
  // routing, emitting and enqueueing lines) go to the engine log: while the
  // "veloq.applicationEvents" category has no level of its own in the
  // logging configuration or lets DEBUG through, and the engine log takes
  // INFO.
  static bool applicationEventLinesWanted();

  // Deletes the application of that name-store id on the main context and
  // waits until every context has drained its queue. The caller holds no
  // name-store lock.
  static void quiesce(unsigned objectId);

  // Handles of serialisable Java objects kept by the Java application:
  // saveReference throws SerialisationException, getReference
  // DeSerialisationException ("Unable to get reference for java object"
  // for a handle the application does not know).
  int saveReference(const java::details::JAPI& api, jobject object);
  java::details::Local<java::details::APIs::Object> getReference(const java::details::JAPI& api, int handle);

 private:
  using ClassRef = java::details::Global<java::details::APIs::Class>;
  using ObjectRef = java::details::Global<java::details::APIs::Object>;
  using ListenerList = vqtl::Vector<ZIvoListenerBase*>;

  // Deletes the application (under the name store's change locks) unless
  // an outer processAgenda is active, which then deletes it once the inner
  // ones have returned. Always false, the flag of a deleted application.
  bool terminate(bool finishedLine);
  // One agenda item by its class; false when the application is deleted or
  // its deletion is pending.
  bool carryOut(const java::details::JAPI& api, jobject item);
  bool sendEvent(const java::details::JAPI& api, jobject item, bool route);
  bool attachListener(const java::details::JAPI& api, jobject item, bool prepared);
  bool detachListener(const java::details::JAPI& api, jobject item);
  bool detachAllListeners(const java::details::JAPI& api, jobject item);
  bool createTemplate(const java::details::JAPI& api, jobject item);
  // Gives listener its removal notice and deletes it, unless the notice's
  // agenda removed it already.
  bool notifyAndDelete(const java::details::JAPI& api, ZIvoListenerBase* listener);
  bool isRegistered(const java::details::JAPI& api, ZIvoListenerBase* listener, jobject expression);
  // The two ERROR lines of a listener or template the application could not
  // make: what, the object's text field in quotes and the failure.
  void failedCreation(const java::details::JAPI& api, const char* what, jobject object, jfieldID textField,
                      const std::exception& e);
  // The DEBUG line of a (listener, expression) pair: hashes and class names.
  void logPair(const java::details::JAPI& api, const char* format, jobject listener, jobject expression);

  vqtl::HashMap<ZIvoType*, ZavuvivivuType*> types_;
  vqtl::HashMap<ZIvoObjectType*, ClassRef, ZIvoTypeUtil> javaClasses_;
  vqtl::HashMap<ListenerList*, ObjectRef, ZIvoTypeUtil> listeners_;
  vqtl::HashMap<ZIvoPreparedEventExpressionTemplate*, ObjectRef, ZIvoTypeUtil> templates_;
  ObjectRef application_;
  // Changed on the main context only; an atomic for its readers elsewhere.
  std::atomic<int32_t> listenerCount_{0};
  uint32_t profilerNumber_ = 0;
  // processAgenda calls active on the stack, and whether one of them asked
  // for the application's deletion.
  unsigned agendaDepth_ = 0;
  bool deletionPending_ = false;
};

// The job that starts an application on the main context: init, then it
// deletes itself. Does not own the application.
class ZIvoApplicationStarter : public NotPersistentExecutor {
 public:
  explicit ZIvoApplicationStarter(ZIvoApplication* application)
      : application_(application), name_(application->getFullName()) {}
  ExecResult execute(Context* context) override;
  // "ZIvo starter: <name>".
  void toString(StringBuffer& out) override;
  int getProfilerNumber() override { return 0; }
  const std::string& applicationName() const { return name_; }

 private:
  ZIvoApplication* application_;
  // Kept for toString: the application may be gone by then.
  std::string name_;
};

}  // namespace com::veloq::zavuvivivu

#endif
