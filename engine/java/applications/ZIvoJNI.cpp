#include "java/applications/ZIvoJNI.h"

#include <memory>
#include <optional>

#include "core/ZavuvivivuImplementation.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MainContextUse.h"
#include "execution/SchedulableQueue.h"
#include "java/vm/JavaNatives.h"
#include "java/applications/ZIvo.h"
#include "java/applications/ZIvoApplication.h"
#include "java/applications/ZIvoObjectType.h"
#include "java/applications/ZIvoType.h"
#include "runtime/EngineLogger.h"
#include "types/DateText.h"
#include "types/ReflectionResult.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuContextType.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu::ZIvoJNI {

using java::details::JAPI;
using java::details::Local;
using logging::LoggingService;
namespace APIs = java::details::APIs;

namespace {

// The two delivering natives share their checks and messages; they differ
// in the name their texts give the call.
struct Form {
  const char* native;  // "enqueueTo" or "enqueueToSequence"
};
constexpr Form kEnqueueTo{"enqueueTo"};
constexpr Form kEnqueueToSequence{"enqueueToSequence"};

void warn(const Form& form, const char* what) {
  engineLog(LoggingService::WARN, "ZIvo JNICALL for %s(...) - %s", form.native, what);
}

// The application the call names, held until the returned use ends, and
// its name; an empty use once a refusal is logged.
ZIvo::Applications::Use findApplication(const JAPI& api, const Form& form, jobject event, jstring applicationName,
                                        std::string& name) {
  if (event == nullptr) {
    warn(form, "application attempted to enqueue a null event");
    return ZIvo::Applications::Use();
  }
  if (applicationName == nullptr) {
    warn(form, "application internal error - a null application reference");
    return ZIvo::Applications::Use();
  }
  name = Local<APIs::String>(applicationName, &api, false).getString();
  ZIvo::Applications::Use application = ZIvo::getApplication(name);
  if (!application) warn(form, "could not find the ZIvoApplication reference");
  return application;
}

// The event mapping of the event's class in the application, or null once
// the refusal is logged.
const ZIvoObjectType* findMapping(const JAPI& api, const Form& form, ZIvoApplication& application,
                                  const std::string& name, jobject event) {
  const ZIvoObjectType* mapping = application.findType(api, event);
  if (mapping == nullptr) {
    engineLog(LoggingService::WARN,
              "ZIvo JNICALL for %s(...) - ZIvo application %s attempted to enqueue (enqueueTo) an event of unknown "
              "type: %s. Terminating application",
              form.native, name.c_str(), ZIvo::getClassNameFromObject(api, event).c_str());
    return nullptr;
  }
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "Found object type, %p", static_cast<const void*>(mapping));
    engineLog(LoggingService::DEBUG, "Found object type, name = %s", mapping->eventType()->getFullName().c_str());
  }
  return mapping;
}

// An engine event as its executor reference: dropping the reference frees
// an event no queue has taken.
struct DropReference {
  void operator()(ZavuvivivuEvent* event) const { event->decrExecRefCount(); }
};
using EventRef = std::unique_ptr<ZavuvivivuEvent, DropReference>;

// The Java event as an engine event, or null once the failure is logged.
// Only the engine's refusals are logged when catchAll is false; anything
// else goes on to the caller.
EventRef convert(const JAPI& api, const Form& form, const ZIvoObjectType& mapping, const std::string& name,
                 jobject event, bool catchAll) {
  auto refused = [&](const char* why) {
    engineLog(LoggingService::ERROR,
              "Error enqueueing (%s) an event from ZIvo application %s: %s. Termination application.", form.native,
              name.c_str(), why);
  };
  try {
    return EventRef(mapping.toZavuvivivu(api, event));
  } catch (const java::NullPointerException&) {
    engineLog(LoggingService::ERROR,
              "Null pointer in event enqueued (%s) from ZIvo application %s: %s. Terminating application.",
              form.native, name.c_str(), ZIvo::getNullFieldExplanation(api, event).c_str());
  } catch (const ZavuvivivuException& e) {
    refused(e.what());
  } catch (const std::exception& e) {
    if (!catchAll) throw;
    refused(e.what());
  }
  return nullptr;
}

// A Java context as the engine's context value and the live context it
// names (empty once that context has ended). A null Java context throws
// java::NullPointerException.
class ContextArgument {
 public:
  ContextArgument(const JAPI& api, jobject javaContext) {
    jvalue value{};
    value.l = javaContext;
    ZIvoType::contextType->setZavuvivivuValue(api, value, value_, nullptr);
    const auto* described = static_cast<ZavuvivivuContext*>(value_.o);
    context_ = Context::getContextById(described->getContextId(), "ZIvoApplication");
  }
  ~ContextArgument() {
    if (value_.o != nullptr) value_.o->deepDelete();
  }
  ContextArgument(const ContextArgument&) = delete;
  ContextArgument& operator=(const ContextArgument&) = delete;

  const Context::ContextRef& context() const { return context_; }
  ZavuvivivuValue value() const { return value_; }

 private:
  ZavuvivivuValue value_{};
  Context::ContextRef context_;
};

// The "%s enqueueing %s to %s" line, written only where application-event
// lines are wanted.
void logDelivery(const std::string& name, ZavuvivivuEvent* event, const ContextArgument& destination) {
  if (!ZIvoApplication::applicationEventLinesWanted()) return;
  const std::string eventText = ReflectionResult::textForm(event->getType(), ZavuvivivuValue::fromObject(event));
  const std::string contextText = ReflectionResult::textForm(ZavuvivivuType::contextType, destination.value());
  engineLog(LoggingService::INFO, "%s enqueueing %s to %s", name.c_str(), eventText.c_str(), contextText.c_str());
}

// Hands one executor reference of event to target's queue, waiting while
// the queue is full. The queues name the delivery by the application in
// their messages.
void deliver(const std::string& name, SchedulableQueue* source, const Context::ContextRef& target,
             ZavuvivivuEvent* event) {
  const SchedulableQueue::Position origin{name, 0, 0};
  const std::string description = "ZIvo[" + name + "]";
  SchedulableQueue::nonVuzezezOvuverEnqueueTo(source, SchedulableQueue::QueueRef(target.get(), "ZIvoApplication"),
                                              event, origin, description.c_str(), nullptr);
}

}  // namespace

double getCurrentTime() {
  const MainContextUse main;
  return main ? main->getTime() : 0.0;
}

std::string vq_toDateString(double seconds) { return dateText(seconds); }

void enqueue(const char* text) { ZavuvivivuImplementation::enqueueEvent(text); }

void enqueueTo(const JAPI& api, jobject event, jobject source, jobject destination, jstring applicationName) {
  engineLog(LoggingService::DEBUG,
            "ZIvo JNICALL for enqueueTo(...) - Enqueue an event to a context (Event.enqueueTo(Context))");
  std::string name;
  std::optional<ZIvo::Applications::Use> application;
  application.emplace(findApplication(api, kEnqueueTo, event, applicationName, name));
  if (!*application) return;
  const ZIvoObjectType* mapping = findMapping(api, kEnqueueTo, *application->get(), name, event);
  if (mapping == nullptr) return;
  if (destination == nullptr) {
    warn(kEnqueueTo, "destination context argument (dstctx) is NULL");
    return;
  }
  const ContextArgument target(api, destination);
  if (!target.context()) return;
  EventRef converted = convert(api, kEnqueueTo, *mapping, name, event, true);
  if (!converted) return;
  // Nothing below touches the application. Its use ends before a delivery
  // that may wait for room in a full queue: deleting the application on the
  // main context waits for its uses, and must not wait for a delivery that
  // waits for the main context.
  application.reset();
  logDelivery(name, converted.get(), target);
  std::unique_ptr<ContextArgument> from;
  if (source != nullptr) {
    engineLog(LoggingService::DEBUG, "ZIvo JNICALL for enqueueTo(...) - source context is not null");
    from = std::make_unique<ContextArgument>(api, source);
  }
  deliver(name, from ? from->context().get() : nullptr, target.context(), converted.release());
}

void enqueueToSequence(const JAPI& api, jobject event, jobject source, jobjectArray destinations,
                       jstring applicationName) {
  std::string name;
  std::optional<ZIvo::Applications::Use> application;
  application.emplace(findApplication(api, kEnqueueToSequence, event, applicationName, name));
  if (!*application) return;
  const ZIvoObjectType* mapping = findMapping(api, kEnqueueToSequence, *application->get(), name, event);
  if (mapping == nullptr) return;
  std::unique_ptr<ContextArgument> from;
  if (source != nullptr) from = std::make_unique<ContextArgument>(api, source);
  if (destinations == nullptr) {
    warn(kEnqueueToSequence, "destination contexts argument (dstctxs) is NULL");
    return;
  }
  const EventRef converted = convert(api, kEnqueueToSequence, *mapping, name, event, false);
  if (!converted) return;
  application.reset();  // as in enqueueTo
  JNIEnv* env = api.env();
  const jsize count = env->GetArrayLength(destinations);
  for (jsize i = 0; i < count; ++i) {
    const Local<APIs::Object> element(env->GetObjectArrayElement(destinations, i), &api, true);
    if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
    try {
      const ContextArgument target(api, element.get());
      if (!target.context()) continue;
      logDelivery(name, converted.get(), target);
      // Each queue takes a reference of its own; ours goes when the call ends.
      converted->incrExecRefCount(1);
      deliver(name, from ? from->context().get() : nullptr, target.context(), converted.get());
    } catch (const java::NullPointerException&) {
      throw java::NullPointerException("Null context provided in the list/array for Event.enqueueTo()");
    }
  }
}

jobject getJNICurrentContext(const JAPI& api) {
  ZavuvivivuContext* described;
  {
    // Only the description is made while the main context is held: the
    // Java object is built without it, so the engine's shutdown never waits
    // for the virtual machine.
    const MainContextUse main;
    if (!main) return nullptr;
    described = ZavuvivivuContextType::create(main->getContextId(), main->getName(), main->receivesInput(),
                                              ZavuvivivuObjectBase::nullArgs);
  }
  struct Free {
    ZavuvivivuContext* value;
    ~Free() { value->deepDelete(); }
  } freed{described};
  return ZIvoType::contextType->getBoxedObject(api, ZavuvivivuValue::fromObject(described), nullptr);
}

jdouble JNICALL getCurrentTimeEntry(JNIEnv* env, jclass) {
  return guardedNative<jdouble>(env, [](const JAPI&) { return getCurrentTime(); });
}

jstring JNICALL toDateStringEntry(JNIEnv* env, jclass, jdouble seconds) {
  return guardedNative<jstring>(env, [seconds](const JAPI& api) {
    jstring text = api.env()->NewStringUTF(vq_toDateString(seconds).c_str());
    if (api.env()->ExceptionCheck()) JAPI::transformExceptionImpl(api);
    return text;
  });
}

void JNICALL enqueueEntry(JNIEnv* env, jclass, jstring text) {
  guardedNative<void>(env, [text](const JAPI& api) {
    // getString raises java::NullPointerException "Null string" for null.
    const Local<APIs::String> event(text, &api, false);
    enqueue(event.getString());
  });
}

void JNICALL enqueueToEntry(JNIEnv* env, jclass, jobject event, jobject source, jobject destination,
                            jstring applicationName) {
  guardedNative<void>(env, [&](const JAPI& api) { enqueueTo(api, event, source, destination, applicationName); });
}

void JNICALL enqueueToSequenceEntry(JNIEnv* env, jclass, jobject event, jobject source, jobjectArray destinations,
                                    jstring applicationName) {
  guardedNative<void>(
      env, [&](const JAPI& api) { enqueueToSequence(api, event, source, destinations, applicationName); });
}

jobject JNICALL getJNICurrentContextEntry(JNIEnv* env, jclass) {
  return guardedNative<jobject>(env, [](const JAPI& api) { return getJNICurrentContext(api); });
}

}  // namespace com::veloq::zavuvivivu::ZIvoJNI
