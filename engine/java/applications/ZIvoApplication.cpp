// The engine's object of one Java application: its type registry, its
// listener registry, its agenda processing and its deletion, with the jobs
// that start and delete applications on the main context.
#include "java/applications/ZIvoApplication.h"

#include <jni.h>

#include <cstring>
#include <optional>

#include "execution/ChannelConfiguration.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/Continuation.h"
#include "execution/Profiler.h"
#include "java/applications/ZIvo.h"
#include "java/applications/ZIvoCallScope.h"
#include "java/applications/ZIvoListener.h"
#include "java/applications/ZIvoObjectType.h"
#include "java/applications/ZIvoPreparedEventExpressionTemplate.h"
#include "java/applications/ZIvoType.h"
#include "java/plugins/ZavuvivivuPlugin.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "logging/CustomLogger.h"
#include "message/SerialisationException.h"
#include "runtime/EngineLogger.h"
#include "types/NameStore.h"
#include "types/NameStoreInfo.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuType.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

using java::FieldCategory;
using java::MethodCategory;
using java::details::Field;
using java::details::Global;
using java::details::JAPI;
using java::details::Local;
using java::details::Method;
using logging::LoggingService;
namespace APIs = java::details::APIs;

namespace {

using ObjectCall = Method<Local<APIs::Object>, MethodCategory::Instance>::Bound;
using IntCall = Method<int, MethodCategory::Instance>::Bound;

// An object field of a Java object (a new local reference, empty for null).
template <typename T = APIs::Object>
Local<T> fieldOf(const JAPI& api, jobject object, jfieldID field) {
  // The bound field is read through JNI with the static type T, so the caller must name the class
  // the field really holds. No check is made here.
  return typename Field<Local<T>, FieldCategory::Instance>::Bound(api, object, field).get();
}

// A global reference to a borrowed Java object, the key form of the maps.
template <typename T = APIs::Object>
Global<T> globalOf(const JAPI& api, typename Local<T>::jtype object) {
  // NewLocalRef makes a second reference for the temporary Local, so the caller's borrowed one is
  // not the one that gets wrapped and stays usable afterwards.
  return Global<T>(Local<T>(static_cast<typename Local<T>::jtype>(api.env()->NewLocalRef(object)), &api, true));
}

// A null Java string becomes an empty one here, unlike in stringFieldOf, which writes "null" for
// log texts. An emit item without a channel therefore sends to "".
std::string textOf(const Local<APIs::String>& text) {
  return text.isNull() ? std::string() : std::string(text.getString());
}

// The text of a Java object's string field, "null" when the field is null.
std::string stringFieldOf(const JAPI& api, jobject object, jfieldID field) {
  Local<APIs::String> text = fieldOf<APIs::String>(api, object, field);
  return text.isNull() ? std::string("null") : std::string(text.getString());
}

// Used for log lines only. Identity hash codes can coincide for two different objects, so this
// number must not serve as a key or a comparison.
uint32_t identityOf(jobject object) {
  return static_cast<uint32_t>(jplugin::details::IdentityHashCode::of(object));
}

// The buffer has to be terminated before its data is read as a C string. A buffer that holds no
// data gives an empty text instead of a null pointer.
std::string eventText(ZavuvivivuEvent& event) {
  StringBuffer text;
  event.toString(text);
  text.terminate();
  return text.data != nullptr ? std::string(text.data) : std::string();
}

// IsInstanceOf also accepts subclasses, so carryOut has to ask for a more special class before a
// more general one.
bool isA(const JAPI& api, jobject item, const ZIvo::ClassRef& cls) {
  return api.env()->IsInstanceOf(item, cls.get()) == JNI_TRUE;
}

// Takes an application out of ZIvo::applications before its deleter takes
// the name store's change locks: leaving waits for the natives that use the
// application, and a native may be waiting for the name store's read side.
void leaveRegistry(ZIvoApplication* application) { ZIvo::applications.removeApplication(application); }

// Deletes one application by its name-store id on the main context, under
// the name store's change locks; an id that no longer names an application
// is ignored.
class ZIvoApplicationDeleter final : public NotPersistentExecutor {
 public:
  // Holds the id and not a pointer, because the application may be deleted by another way, such as
  // its own agenda, while this executor waits in the queue.
  explicit ZIvoApplicationDeleter(unsigned objectId) : objectId_(objectId) {}

  // The inner block ends the read lock before leaveRegistry waits and before the Locker is taken.
  // Holding it longer could block on the change locks this thread asks for next. The dynamic_cast
  // gives null when the id now names some other kind of object.
  ExecResult execute(Context*) override {
    ZIvoApplication* application = nullptr;
    {
      NameStoreReadLock read(false);
      application = dynamic_cast<ZIvoApplication*>(NameStore::lookupLocked(objectId_));
    }
    // Only the main context deletes applications: it stays until then.
    if (application != nullptr) {
      // The destructor removes the application from the registry once more, so removeApplication
      // has to accept one that is no longer there.
      leaveRegistry(application);
      NameStore::Locker locked;
      delete application;
    }
    // The executor owns itself: it must be made with new, and nothing may use it once execute has
    // returned.
    delete this;
    return {};
  }
  void toString(StringBuffer& out) override {
    out << "ZIvoApplicationDeleter: " << std::to_string(objectId_).c_str();
  }
  int getProfilerNumber() override { return 0; }
  bool canIgnoreIdle() override { return false; }

 private:
  unsigned objectId_;
};

}  // namespace

// Builds the type mappings first and makes the application known last. It becomes active and
// enters ZIvo::applications only when every event type has its mapping, so nobody finds it half
// made through that registry.
ZIvoApplication::ZIvoApplication(const JAPI& api, const std::string& fullName, Local<APIs::Object>&& javaApplication,
                                 const std::vector<ZavuvivivuEventType*>& eventTypes, CodeSource::Ref source)
    : ZavuvivivuTypeDependent(fullName.c_str()), application_(javaApplication) {
  setSource(source.get());
  try {
    // Each mapping is in types_ from its registration on, also when the
    // rest of its making fails: types_ alone frees them.
    for (ZavuvivivuEventType* type : eventTypes) ZIvoObjectType::create(api, this, type);
  } catch (...) {
    // A constructor that throws never reaches its own destructor, so the mappings made so far are
    // freed here. Slots that only record a dependency hold null, which delete ignores.
    for (auto& slot : types_) delete slot.value;
    throw;
  }
  activate();
  ZIvo::applications.addApplication(this, getFullName());
}

// Takes the application apart in the order of use: out of the registry, then its listeners,
// templates and type mappings, and the Java application last. Callers hold the name store's change
// locks and have called leaveRegistry already.
ZIvoApplication::~ZIvoApplication() {
  engineLog(LoggingService::DEBUG, "ZIvoApplication::~ZIvoApplication() : %p", static_cast<void*>(this));
  JAPI api = JAPI::getEnv("~ZIvoApplication", false);
  ZIvo::applications.removeApplication(this);
  // Each listener leaves its entry from its destructor; an expression's
  // entry goes with its last listener.
  while (listeners_.size() != 0) {
    // Index 0 is valid because removeListener drops a list as soon as it becomes empty. The loop
    // ends only because each deletion takes a listener out of listeners_; a listener destructor
    // that did not do so would keep it running on a deleted object.
    ListenerList* first = listeners_.begin()->value;
    delete (*first)[0];
  }
  for (auto& slot : templates_) delete slot.value;
  for (auto& slot : types_) delete slot.value;
  // Destructors are noexcept by default, so an exception that left this one would end the process.
  // A failing Java unload is therefore logged and the deletion goes on.
  try {
    ZIvo::destroyApp(api, application_.get());
  } catch (const std::exception& e) {
    engineLog(LoggingService::ERROR, "An exception was thrown while unloading a ZIvo application: %s", e.what());
  } catch (...) {
    engineLog(LoggingService::ERROR, "An exception was thrown while unloading a ZIvo application");
  }
  // Zero means that getProfilerNumber was never called, and so there is no entry to remove.
  if (profilerNumber_ != 0) Profiler::removeEntry(profilerNumber_);
}

// Adds one entry for this application and then lets the base class add its own part. The strings
// are copies made with strdup, so the entry does not depend on the application staying alive.
void ZIvoApplication::listContents(NameStoreInfo& info) {
  NamedJavaApplicationInfo entry;
  NamedParent* package = getParent();
  entry.packageName = strdup(package != nullptr ? package->getFullName().c_str() : "");
  entry.name = strdup(getLocalName().c_str());
  if (entry.packageName == nullptr || entry.name == nullptr) vq_outOfMemory();
  entry.listenerCount = getListenerCount();
  info.javaApplications.add(entry);
  ZavuvivivuTypeDependent::listContents(info);
}

// Lets the application go when it is deleted itself, when force is set, or when a package above it
// is deleted. In the remaining case something it depends on, such as an event type, is being
// deleted, and the exception names both sides. The base class has done its marking by then, also
// when this throws.
void ZIvoApplication::markDead(bool force, vqtl::Vector<NamedObject*>& dead, NamedObject* deleting) {
  ZavuvivivuTypeDependent::markDead(force, dead, deleting);
  if (deleting == this || force) return;
  auto* parent = dynamic_cast<NamedParent*>(deleting);
  if (parent != nullptr && parent->isParentOf(this)) return;
  throw ZavuvivivuException(
      getFullName() + " depends on " + (deleting != nullptr ? deleting->getFullName() : std::string()),
      "OtherInternalException");
}

// Handles three states of a type. With a mapping present it throws; with a null slot left by
// ensureDependencyRegistered it only fills in the mapping, as the dependency is registered
// already; for an unknown type it adds the slot, activates the type if needed and registers the
// dependency.
void ZIvoApplication::registerType(ZavuvivivuType* type, ZIvoType* mapping) {
  auto entry = types_.find(type);
  if (entry && entry.value() != nullptr) {
    throw ZavuvivivuException(std::string("Trying to add a type (") + type->getFullName() +
                                  ") to a ZIvoApplication twice",
                              "OtherInternalException");
  }
  if (entry) {
    // Recorded as a dependency before a conversion needed its mapping.
    entry.value() = mapping;
  } else {
    // The slot comes first, so that types_ already owns the mapping if activating the type or
    // registering the dependency throws.
    types_.add(mapping, type);
    if (!type->isActive()) type->activate();
    type->registerDependency(this);
  }
  // Only object mappings have a Java class to be found by. javaClasses_ does not own them: the
  // destructor frees mappings through types_ alone, and deleting them here as well would free them
  // twice.
  if (auto* eventMapping = dynamic_cast<ZIvoObjectType*>(mapping)) {
    JAPI api = JAPI::getEnv("registerType", false);
    javaClasses_.add(eventMapping, globalOf<APIs::Class>(api, eventMapping->getJavaClass()));
  }
}

// A null value marks a type the application depends on but has no mapping for yet. When the type
// is in types_ already, add refuses and nothing more happens, so the dependency is registered once
// and the change locks are taken only for a new type.
void ZIvoApplication::ensureDependencyRegistered(ZavuvivivuType* type) {
  if (!types_.add(nullptr, type)) return;
  NameStore::Locker locked;
  type->registerDependency(this);
}

// Null stands for two cases: the type is unknown, or it is recorded as a dependency without a
// mapping. The const_cast is there for the map's find; the map is not changed.
ZIvoType* ZIvoApplication::findType(ZavuvivivuType* type) const {
  auto found = const_cast<ZIvoApplication*>(this)->types_.find(type);
  return found ? found.value() : nullptr;
}

bool ZIvoApplication::isTypeRegistered(ZavuvivivuType* type) const { return findType(type) != nullptr; }

// Looks up the exact runtime class of the object. An instance of a subclass of a mapped class is
// not found, and sendEvent ends the application for such an event.
ZIvoObjectType* ZIvoApplication::findType(const JAPI& api, jobject javaObject) const {
  if (javaObject == nullptr) return nullptr;
  ClassRef cls(Local<APIs::Class>(api.env()->GetObjectClass(javaObject), &api, true));
  auto found = const_cast<ZIvoApplication*>(this)->javaClasses_.find(cls);
  return found ? found.value() : nullptr;
}

Local<APIs::Class> ZIvoApplication::getEventClass(const JAPI& api, const char* typeName) const {
  return ZIvo::getEventClass(api, application_.get(), typeName);
}

// The entry is made on the first call and kept; the destructor removes it.
uint32_t ZIvoApplication::getProfilerNumber() {
  if (profilerNumber_ == 0) profilerNumber_ = Profiler::addEntry("ZIvo", getFullName().c_str());
  return profilerNumber_;
}

// Runs the Java side's start and carries out the agenda it returns. The try covers only the Java
// call, so an exception from processAgenda below leaves this method instead of being reported as a
// failed start.
void ZIvoApplication::init() {
  ZIvoCallScope scope(this);
  JAPI api = JAPI::getForegroundEnv("ZIvoApplication::init", false);
  std::optional<Local<APIs::Object>> agenda;
  try {
    agenda.emplace(ObjectCall(api, application_.get(), ZIvo::initAppMethod)());
  } catch (const std::exception& e) {
    // Its constructor or onLoad failed, so none of its agenda was carried
    // out: the application goes, and its name is free for a corrected
    // archive. The Java side's message says what failed, without the
    // class name of its wrapper.
    const auto* thrown = dynamic_cast<const java::JavaException*>(&e);
    engineLog(LoggingService::ERROR, "Java application %s did not start and is removed: %s", getFullName().c_str(),
              thrown != nullptr ? thrown->message.c_str() : e.what());
    // No agenda is running yet, so agendaDepth_ is 0 and terminate deletes the application at
    // once. Its members must not be used after this call.
    terminate(false);
    return;
  }
  // A null agenda is allowed and counts as zero items, here and in processAgenda.
  auto* items = static_cast<jobjectArray>(agenda->get());
  engineLog(LoggingService::DEBUG, "Got %u AgendaItems from initApp()",
            items != nullptr ? static_cast<unsigned>(api.env()->GetArrayLength(items)) : 0u);
  processAgenda(api, items);
}

// Decides whether the lines about routing, emitting and running are written. Without a level of
// its own the application events category leaves the choice to the engine's INFO level. With one,
// it must let DEBUG through, although the lines themselves are written at INFO.
bool ZIvoApplication::applicationEventLinesWanted() {
  // Checked first: it is one load, and the lines' texts are built only when
  // they are written.
  if (!engineLogEnabled(LoggingService::INFO)) return false;
  logging::CustomLogger* log = ZavuvivivuImplementation::getApplicationEventsLogger();
  if (log == nullptr || log->node() == nullptr) return true;
  // The category's node always exists (lookups make it); it is the
  // category's own once the configuration gave it a level.
  return log->node()->ownThreshold() < 0 || log->isEnabled(LoggingService::DEBUG);
}

// ----- agenda processing -----

bool ZIvoApplication::terminate(bool finishedLine) {
  // An outer agenda is still working on this object: it deletes it once
  // the nested ones have returned.
  if (agendaDepth_ > 1) {
    // Example with two agendas: the inner one runs at depth 2, so only the flag is set and false
    // is returned. The inner agenda brings the depth down to 1 and returns, and the outer one then
    // deletes the application.
    deletionPending_ = true;
    return false;
  }
  leaveRegistry(this);
  NameStore::Locker locked;
  delete this;
  // Runs after the deletion and may use only the parameter and constants, no member. The result is
  // always false, so that callers can return it directly to stop the agenda.
  if (finishedLine) engineLog(LoggingService::DEBUG, "ZIvoApplication::processAgenda() Finished");
  return false;
}

// Carries out the items in order. True means that all were done and the application is still
// there. False means that it is deleted or that its deletion is pending, so a caller must stop
// working for it.
bool ZIvoApplication::processAgenda(const JAPI& api, jobjectArray agenda) {
  const bool lines = applicationEventLinesWanted();
  if (lines) engineLog(LoggingService::INFO, "Running ZIvo application %s", getFullName().c_str());
  const jsize n = agenda != nullptr ? api.env()->GetArrayLength(agenda) : 0;
  engineLog(LoggingService::DEBUG, "ZIvoApplication::processAgenda() called, agenda size = %u",
            static_cast<unsigned>(n));
  // At depth 1 a false from an item means the application is gone; deeper,
  // that the deletion waits for the outermost agenda.
  const unsigned depth = ++agendaDepth_;
  try {
    for (jsize i = 0; i < n; ++i) {
      Local<APIs::Object> item(api.env()->GetObjectArrayElement(agenda, i), &api, true);
      // GetObjectArrayElement reports a failure as a pending Java exception, and most JNI calls
      // are not allowed while one is pending. It is turned into a C++ exception before the item is
      // used.
      if (api.env()->ExceptionCheck()) JAPI::transformExceptionImpl(api);
      if (!carryOut(api, item.get())) {
        // The counter is not lowered on this path, because it is a member of the object that has
        // just been deleted. The local copy in depth makes the test possible without reading it.
        if (depth == 1) return false;
        --agendaDepth_;
        return false;
      }
      // An item can succeed although an agenda nested in it asked for the deletion. The remaining
      // items are then skipped.
      if (deletionPending_) {
        // Lowered before terminate is called: at the outermost level the counter drops from 1 to
        // 0, and terminate deletes the object instead of deferring again.
        --agendaDepth_;
        return depth == 1 ? terminate(true) : false;
      }
    }
  } catch (const std::exception& e) {
    --agendaDepth_;
    // Without a pending deletion the exception goes to the caller and the application stays. In a
    // nested agenda it goes up as well, since only the outermost one may delete.
    if (depth != 1 || !deletionPending_) throw;
    // A nested agenda asked for the deletion before this failure: it still
    // happens, and nothing touches the application afterwards.
    engineLog(LoggingService::ERROR, "Error in ZIvo application %s after its deletion was asked for: %s",
              getFullName().c_str(), e.what());
    return terminate(true);
  } catch (...) {
    --agendaDepth_;
    throw;
  }
  --agendaDepth_;
  engineLog(LoggingService::DEBUG, "ZIvoApplication::processAgenda() Finished");
  if (lines) engineLog(LoggingService::INFO, "Finished running ZIvo application %s", getFullName().c_str());
  return true;
}

// Chooses the handler by the Java class of the item. True lets the agenda go on, also after an
// item that was only warned about; false ends it, because terminate was called.
bool ZIvoApplication::carryOut(const JAPI& api, jobject item) {
  if (isA(api, item, ZIvo::agendaRouteEventClass)) {
    engineLog(LoggingService::DEBUG, "ZIvoApplication::processAgenda(): Route event");
    return sendEvent(api, item, true);
  }
  if (isA(api, item, ZIvo::agendaEmitEventClass)) {
    engineLog(LoggingService::DEBUG, "ZIvoApplication::processAgenda(): Emit event");
    return sendEvent(api, item, false);
  }
  // Tested before the plain add item: attachListener reads the expression and listener of both
  // kinds through the same field ids, so a prepared item would also pass the general test and lose
  // its template and parameters.
  if (isA(api, item, ZIvo::agendaAddPreparedListener)) {
    engineLog(LoggingService::DEBUG, "ZIvoApplication::processAgenda(): Add prepared listener");
    return attachListener(api, item, true);
  }
  if (isA(api, item, ZIvo::agendaAddListenerClass)) {
    engineLog(LoggingService::DEBUG, "ZIvoApplication::processAgenda(): Add listener");
    return attachListener(api, item, false);
  }
  if (isA(api, item, ZIvo::agendaRemoveListenerClass)) {
    engineLog(LoggingService::DEBUG, "ZIvoApplication::processAgenda(): Remove listener");
    return detachListener(api, item);
  }
  if (isA(api, item, ZIvo::agendaRemoveAllListenersClass)) {
    engineLog(LoggingService::DEBUG, "ZIvoApplication::processAgenda(): Remove all listeners");
    return detachAllListeners(api, item);
  }
  if (isA(api, item, ZIvo::agendaCreatePreparedExpressionTemplate)) {
    engineLog(LoggingService::DEBUG, "ZIvoApplication::processAgenda(): Creating PreparedEventExpressionTemplate");
    return createTemplate(api, item);
  }
  if (isA(api, item, ZIvo::agendaDestroyApplicationClass)) {
    engineLog(LoggingService::DEBUG, "ZIvoApplication::processAgenda(): Destroy application");
    if (applicationEventLinesWanted())
      engineLog(LoggingService::INFO, "Destroying ZIvo application %s", getFullName().c_str());
    return terminate(true);
  }
  // An unknown item is logged and skipped, and the items after it are still carried out.
  engineLog(LoggingService::ERROR, "ZIvoApplication::processAgenda(): Unknown agenda item type");
  return true;
}

// Converts the Java event and either routes it to the main context or emits it to a channel. A
// null event is only warned about. An event of unknown type, or one that cannot be converted, ends
// the application.
bool ZIvoApplication::sendEvent(const JAPI& api, jobject item, bool route) {
  const std::string& name = getFullName();
  Local<APIs::Object> event = fieldOf(api, item, route ? ZIvo::routeEventField : ZIvo::emitEventField);
  if (event.isNull()) {
    engineLog(LoggingService::WARN, route ? "ZIvo application attempted to route a null event"
                                          : "ZIvo application attempted to emit a null event");
    return true;
  }
  std::string channel;
  if (!route) channel = textOf(fieldOf<APIs::String>(api, item, ZIvo::emitChannelField));
  ZIvoObjectType* mapping = findType(api, event.get());
  if (mapping == nullptr) {
    const std::string cls = ZIvo::getClassNameFromObject(api, event.get());
    if (route) {
      engineLog(LoggingService::WARN,
                "ZIvo application %s attempted to route an event of unknown type: %s. Terminating application",
                name.c_str(), cls.c_str());
    } else {
      engineLog(LoggingService::WARN, "ZIvo application %s attempted to emit an event of unknown type: %s",
                name.c_str(), cls.c_str());
    }
    return terminate(false);
  }
  engineLog(LoggingService::DEBUG, "Found object type, %p", static_cast<void*>(mapping));
  engineLog(LoggingService::DEBUG, "Found object type, name = %s", mapping->eventType()->getFullName().c_str());
  ZavuvivivuEvent* converted = nullptr;
  try {
    // Only null fields and engine exceptions are handled here. Other exceptions pass through to
    // processAgenda, which leaves the application in place unless a deletion is pending.
    converted = mapping->toZavuvivivu(api, event.get());
  } catch (const java::NullPointerException&) {
    const std::string nulls = ZIvo::getNullFieldExplanation(api, event.get());
    engineLog(LoggingService::ERROR,
              route ? "Null pointer in event routed from ZIvo application %s: %s. Terminating application."
                    : "Null pointer in event emitted from ZIvo application %s: %s. Terminating application.",
              name.c_str(), nulls.c_str());
    return terminate(false);
  } catch (const ZavuvivivuException& e) {
    // "Termination" is the wording operators have always seen here.
    engineLog(LoggingService::ERROR,
              route ? "Error routing an event from ZIvo application %s: %s. Termination application."
                    : "Error emitting an event from ZIvo application %s: %s. Termination application.",
              name.c_str(), e.what());
    return terminate(false);
  }
  const bool lines = applicationEventLinesWanted();
  if (route) {
    if (lines) engineLog(LoggingService::INFO, "%s routing %s", name.c_str(), eventText(*converted).c_str());
    // The event is handed over to the main context's queue, so this branch does not delete it,
    // whereas the emit branch below deletes its event itself.
    Context::getMainContext()->injectFastTrackEvent(converted);
    return true;
  }
  if (lines) {
    engineLog(LoggingService::INFO, "%s emitting %s to \"%s\"", name.c_str(), eventText(*converted).c_str(),
              channel.c_str());
  }
  try {
    Context* main = Context::getMainContext();
    ZavuvivivuEvent::SendResult sent =
        converted->sendTo(channel.c_str(), nullptr, main, false, nullptr,
                          ZavuvivivuEvent::SendLocation(name.c_str(), 0, 0), ChannelConfiguration::SEND);
    // A full receiver makes the send wait; the item is carried out once
    // every copy is queued, in place, as the Java call that asked for it
    // has not returned yet.
    while (!sent.isDone()) {
      Continuation<ZavuvivivuValue>* pending = sent.continuation();
      sent = pending->resume(main);
      // resume may return the same continuation, which is needed for the next round. When it
      // returns another one or none, the old one is finished with and freed here.
      if (sent.continuation() != pending) delete pending;
    }
  } catch (...) {
    // Receivers get copies, so the converted event still belongs to this method and is freed on
    // the failing path as well as on the normal one.
    converted->deepDelete();
    throw;
  }
  converted->deepDelete();
  return true;
}

// Null expressions and null listeners are warned about and skipped, while a listener that cannot
// be made ends the application. The template is read for prepared items only, as plain ones have
// no such field.
bool ZIvoApplication::attachListener(const JAPI& api, jobject item, bool prepared) {
  Local<APIs::Object> templateObject =
      prepared ? fieldOf(api, item, ZIvo::addPreparedListenerTemplate) : Local<APIs::Object>();
  Local<APIs::Object> expression = fieldOf(api, item, ZIvo::addListenerExpressionField);
  if (expression.isNull()) {
    engineLog(LoggingService::WARN, "ZIvo application attempting to add MatchListener to null EventExpression");
    return true;
  }
  Local<APIs::Object> listener = fieldOf(api, item, ZIvo::addListenerListenerField);
  if (listener.isNull()) {
    engineLog(LoggingService::WARN, "ZIvo application attempting to add null MatchListener to EventExpression");
    return true;
  }
  if (prepared) {
    Local<APIs::Object> params = fieldOf(api, item, ZIvo::addPreparedListenerParams);
    try {
      // The pointer is not kept here. The application reaches its listeners through listeners_
      // alone, for lookup, removal and its own destruction.
      new ZIvoPreparedListener(api, this, templateObject.get(), expression.get(), listener.get(),
                               static_cast<jobjectArray>(params.get()));
    } catch (const std::exception& e) {
      engineLog(LoggingService::ERROR, "Caught exception instantiating a PreparedEventEventExpression: %s in ZIvo application %s",
                e.what(), getFullName().c_str());
      engineLog(LoggingService::ERROR, "Destroying application");
      return terminate(true);
    }
    return true;
  }
  try {
    new ZIvoListener(api, this, listener.get(), expression.get());
  } catch (const std::exception& e) {
    // Logged before terminate, since the message needs the application's name and terminate may
    // delete the application.
    failedCreation(api, "Caught exception creating a ZIvoListener ", expression.get(), ZIvo::eventExpressionField,
                   e);
    return terminate(true);
  }
  return true;
}

// Reading the text calls into Java and can fail too. Its error message then takes the place of the
// text, so that the first exception in e is still logged.
void ZIvoApplication::failedCreation(const JAPI& api, const char* what, jobject object, jfieldID textField,
                                     const std::exception& e) {
  std::string text;
  try {
    text = stringFieldOf(api, object, textField);
  } catch (const std::exception& unreadable) {
    text = unreadable.what();
  }
  engineLog(LoggingService::ERROR, "%s\"%s\": %s", what, text.c_str(), e.what());
  engineLog(LoggingService::ERROR, "Destroying ZIvo application %s", getFullName().c_str());
}

// Looks the pair up without changing the registry; notifyAndDelete does the removal. A pair that
// is not registered gives a warning and the agenda goes on.
bool ZIvoApplication::detachListener(const JAPI& api, jobject item) {
  Local<APIs::Object> expression = fieldOf(api, item, ZIvo::removeListenerExpressionField);
  if (expression.isNull()) {
    engineLog(LoggingService::WARN, "ZIvo application attempting to remove listener with null EventExpression");
    return true;
  }
  Local<APIs::Object> listener = fieldOf(api, item, ZIvo::removeListenerListenerField);
  if (listener.isNull()) {
    engineLog(LoggingService::WARN, "ZIvo application attempting to remove listener with null MatchListener");
    return true;
  }
  ZIvoListenerBase* found = findListener(api, listener.get(), expression.get());
  if (found == nullptr) {
    engineLog(LoggingService::WARN,
              "Unable to find connection between MatchListener and EventExpression while removing MatchListener in "
              "ZIvo application %s",
              getFullName().c_str());
    return true;
  }
  return notifyAndDelete(api, found);
}

bool ZIvoApplication::detachAllListeners(const JAPI& api, jobject item) {
  Local<APIs::Object> expression = fieldOf(api, item, ZIvo::removeAllListenersExpressionField);
  if (expression.isNull()) {
    engineLog(LoggingService::WARN, "ZIvo application attempting to remove all listeners from null EventExpression");
    return true;
  }
  // Works on a copy, because each deletion changes the list in listeners_ and the last one frees
  // it.
  const std::vector<ZIvoListenerBase*> all = findListeners(api, expression.get());
  if (all.empty()) {
    engineLog(LoggingService::WARN, "Unable to find EventExpression to remove all listeners from");
    return true;
  }
  for (ZIvoListenerBase* listener : all) {
    // A removal notice's own agenda may already have removed a later one.
    if (!isRegistered(api, listener, expression.get())) continue;
    // After false the application may be deleted already, so the loop must stop without looking at
    // another listener.
    if (!notifyAndDelete(api, listener)) return false;
  }
  return true;
}

// Tells the Java side of the removal first and deletes the listener afterwards, unless the notice
// has already done so. False means that the notice's agenda ended the application.
bool ZIvoApplication::notifyAndDelete(const JAPI& api, ZIvoListenerBase* listener) {
  // The notice's agenda runs nested: a deletion it asks for waits for this
  // agenda, and it may have removed this very listener already.
  Local<APIs::Object> expression(api.env()->NewLocalRef(listener->javaExpression()), &api, true);
  // The local reference above was taken first because the listener may be gone after this call,
  // and its expression could then no longer be asked for.
  if (!listener->removed(api)) return terminate(true);
  if (isRegistered(api, listener, expression.get())) delete listener;
  return true;
}

// Compares pointers and never looks into the listener, so it may be asked about one that has been
// deleted. The caller has to pass the expression separately for the same reason.
bool ZIvoApplication::isRegistered(const JAPI& api, ZIvoListenerBase* listener, jobject expression) {
  auto entry = listeners_.find(globalOf(api, expression));
  if (!entry) return false;
  ListenerList& list = *entry.value();
  for (unsigned long i = 0; i < list.count(); ++i) {
    if (list[i] == listener) return true;
  }
  return false;
}

// Works like attachListener: a null template is skipped with a warning, and a failed creation is
// logged and ends the application.
bool ZIvoApplication::createTemplate(const JAPI& api, jobject item) {
  Local<APIs::Object> templateObject = fieldOf(api, item, ZIvo::createPreparedExpressionTemplateTemplate);
  if (templateObject.isNull()) {
    engineLog(LoggingService::WARN,
              "ZIvo application attempting to create a null PreparedEventEventExpressionTemplate");
    return true;
  }
  try {
    new ZIvoPreparedEventExpressionTemplate(api, this, templateObject.get());
  } catch (const std::exception& e) {
    failedCreation(api, "Caught exception creating a PreparedEventEventExpressionTemplate ", templateObject.get(),
                   ZIvo::preparedEventExpressionTemplateTemplate, e);
    return terminate(true);
  }
  return true;
}

// ----- the listener registry -----

void ZIvoApplication::addListener(const JAPI& api, ZIvoListenerBase* listener, jobject expression) {
  // Tested up front because the arguments need identity hash codes and class names from Java,
  // which would otherwise be fetched for each added listener even with DEBUG off.
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "ZIvoApplication::addListener(%p(%u(%s)),%u(%s))", static_cast<void*>(listener),
              identityOf(listener->javaListener()),
              ZIvo::getClassNameFromObject(api, listener->javaListener()).c_str(), identityOf(expression),
              ZIvo::getClassNameFromObject(api, expression).c_str());
  }
  // The global reference in the key keeps the Java expression alive for as long as its entry
  // exists.
  ObjectRef key = globalOf(api, expression);
  auto entry = listeners_.find(key);
  if (!entry) entry = listeners_.add(new ListenerList(), key);
  // Duplicates are not looked for. A listener added twice to one expression has two entries, and
  // removeListener takes out one for each call.
  entry.value()->add(listener);
  // Counts the listeners of all expressions together. Relaxed order keeps the number itself exact
  // but says nothing about the state of the lists to another thread.
  listenerCount_.fetch_add(1, std::memory_order_relaxed);
}

// The format must take %u, %s, %u and %s in this order: hash and class name of the listener, then
// those of the expression.
void ZIvoApplication::logPair(const JAPI& api, const char* format, jobject listener, jobject expression) {
  if (!engineLogEnabled(LoggingService::DEBUG)) return;
  engineLog(LoggingService::DEBUG, format, identityOf(listener), ZIvo::getClassNameFromObject(api, listener).c_str(),
            identityOf(expression), ZIvo::getClassNameFromObject(api, expression).c_str());
}

ZIvoListenerBase* ZIvoApplication::findListener(const JAPI& api, jobject listener, jobject expression) {
  logPair(api, "ZIvoApplication::findListener(%u(%s),%u(%s))", listener, expression);
  auto entry = listeners_.find(globalOf(api, expression));
  if (!entry) return nullptr;
  engineLog(LoggingService::DEBUG, "ZIvoApplication::findListener() Found eventexpression");
  ListenerList& list = *entry.value();
  for (unsigned long i = 0; i < list.count(); ++i) {
    // Compares object identity as == does in Java; an equals method of the listener plays no part.
    if (api.env()->IsSameObject(list[i]->javaListener(), listener)) {
      engineLog(LoggingService::DEBUG, "ZIvoApplication::findListener() Found listener");
      return list[i];
    }
  }
  return nullptr;
}

// Takes the pair out of the registry and returns the listener without deleting it. Null means that
// the expression or the listener was not registered; only an unknown expression is logged as an
// error.
ZIvoListenerBase* ZIvoApplication::removeListener(const JAPI& api, jobject listener, jobject expression) {
  logPair(api, "ZIvoApplication::removeListener(%u(%s),%u(%s))", listener, expression);
  ObjectRef key = globalOf(api, expression);
  auto entry = listeners_.find(key);
  if (!entry) {
    engineLog(LoggingService::ERROR,
              "ZIvoApplication::removeListener: trying to remove Java listener from eventexpression it hasn't been "
              "added to");
    return nullptr;
  }
  ListenerList* list = entry.value();
  for (unsigned long i = 0; i < list->count(); ++i) {
    ZIvoListenerBase* candidate = (*list)[i];
    if (!api.env()->IsSameObject(candidate->javaListener(), listener)) continue;
    // Order is not kept; the list shrinks once a quarter of it is used.
    list->removeAtUnordered(i);
    listenerCount_.fetch_sub(1, std::memory_order_relaxed);
    // An empty list is never kept. The destructor relies on this for its index 0 and for its loop
    // to end, and findListeners can treat an empty result as an unknown expression.
    if (list->count() == 0) {
      listeners_.remove(key);
      delete list;
    }
    return candidate;
  }
  return nullptr;
}

// Returns a snapshot that stays valid while listeners are removed. The pointers in it can outlive
// their listeners, so check each with isRegistered before use.
std::vector<ZIvoListenerBase*> ZIvoApplication::findListeners(const JAPI& api, jobject expression) {
  std::vector<ZIvoListenerBase*> copy;
  auto entry = listeners_.find(globalOf(api, expression));
  if (!entry) return copy;
  const ListenerList& list = *entry.value();
  copy.assign(list.items(), list.items() + list.count());
  return copy;
}

// From here on templates_ owns the prepared template, and the application's destructor deletes it.
void ZIvoApplication::addPreparedEventExpressionTemplate(const JAPI& api, jobject templateObject,
                                                         ZIvoPreparedEventExpressionTemplate* preparedTemplate) {
  templates_.add(preparedTemplate, globalOf(api, templateObject));
}

ZIvoPreparedEventExpressionTemplate* ZIvoApplication::findPreparedEventExpressionTemplate(const JAPI& api,
                                                                                         jobject templateObject) {
  auto entry = templates_.find(globalOf(api, templateObject));
  return entry ? entry.value() : nullptr;
}

// ----- deletion by name -----

void ZIvoApplication::quiesce(unsigned objectId) {
  // Passes the id, so an application that is gone by the time the deleter runs does no harm. The
  // flush comes second so that it covers the deleter too.
  Context::getMainContext()->inject(new ZIvoApplicationDeleter(objectId), false);
  Context::flushAllQueues();
}

// ----- references of serialisable Java objects -----

int ZIvoApplication::saveReference(const JAPI& api, jobject object) {
  try {
    return IntCall(api, application_.get(), ZIvo::saveReferenceMethod)(object);
  } catch (const std::exception& e) {
    throw SerialisationException(e.what());
  }
}

// The reverse of saveReference. A failed call and a null answer both end in a
// DeSerialisationException, so a returned reference is never null.
Local<APIs::Object> ZIvoApplication::getReference(const JAPI& api, int handle) {
  // The lambda lets the result be built in one step inside the try while staying in scope for the
  // null check after it.
  Local<APIs::Object> object = [&] {
    try {
      return ObjectCall(api, application_.get(), ZIvo::getReferenceMethod)(static_cast<jint>(handle));
    } catch (const std::exception& e) {
      throw DeSerialisationException(e.what());
    }
  }();
  if (object.isNull()) {
    engineLog(LoggingService::ERROR, "Internal error: Got null from getReference()");
    throw DeSerialisationException("Unable to get reference for java object");
  }
  return object;
}

// ----- the starter -----

Executor::ExecResult ZIvoApplicationStarter::execute(Context*) {
  // An application deleted before its start is not started.
  if (ZIvo::applications.contains(application_)) application_->init();
  delete this;
  return {};
}

// Uses the starter's own copy of the name, since the application may be deleted while the starter
// is still queued.
void ZIvoApplicationStarter::toString(StringBuffer& out) { out << "ZIvo starter: " << name_.c_str(); }

}  // namespace com::veloq::zavuvivivu
