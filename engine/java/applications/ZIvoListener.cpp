/*
 * Turns a match of an engine event expression into a call on the Java side, and ties the lifetime
 * of the expression to that of the listener it drives. A subclass constructor registers through
 * the base, stores its expression in eventExpression_ and only then starts it with evaluate. A
 * match enters at trigger, which passes to deliverMatch; that builds two parallel Java arrays,
 * calls the application's match method and runs the returned agenda. Either end may go first, and
 * clearing eventExpression_ is what stops the two teardown paths from calling each other in a
 * circle. Running an agenda can delete the application and this object, so its flag decides
 * whether members may still be touched.
 */
#include "java/applications/ZIvoListener.h"

#include <memory>
#include <string>
#include <utility>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "java/applications/ZIvo.h"
#include "java/applications/ZIvoApplication.h"
#include "java/applications/ZIvoCallScope.h"
#include "java/applications/ZIvoObjectType.h"
#include "java/applications/ZIvoPreparedEventExpressionTemplate.h"
#include "java/applications/ZIvoType.h"
#include "java/expressions/EmbeddedEventExpression.h"
#include "java/expressions/PreparedEmbeddedEventExpression.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "runtime/EngineLogger.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"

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

// Raw JNI calls report failure only by leaving a Java exception pending, and few JNI functions may
// be called in that state. This therefore follows each raw call that can raise, before the next
// one is made.
void throwPending(const JAPI& api) {
  if (api.env()->ExceptionCheck()) JAPI::transformExceptionImpl(api);
}

// A global reference to a Java object the caller lends.
Global<APIs::Object> hold(const JAPI& api, jobject object) {
  // The false flag leaves the lent reference with its caller; references created in this code are
  // wrapped with true instead, so that the wrapper releases them.
  return Global<APIs::Object>(Local<APIs::Object>(object, &api, false));
}

template <typename T>
T readField(const JAPI& api, jobject object, jfieldID field) {
  return typename Field<T, FieldCategory::Instance>::Bound(api, object, field).get();
}

// One event as the Java event of its type's mapping (a null event: null).
Local<APIs::Object> javaEvent(const JAPI& api, ZIvoApplication* application, ZavuvivivuEvent* event) {
  // An empty result becomes a null element of the event array, so the positions of the other
  // events do not shift.
  if (event == nullptr) return Local<APIs::Object>();
  ZavuvivivuEventType* type = event->getEventType();
  // The cast gives null both when the type has no mapping and when its mapping is not one for
  // events, so one test covers the two cases.
  auto* mapping = dynamic_cast<ZIvoObjectType*>(application->findType(type));
  if (mapping == nullptr) {
    throw ZavuvivivuException("Internal error: no Java mapping for event type " + type->getFullName(),
                              "OtherInternalException");
  }
  // toJava returns a new local reference, and the wrapper releases it at the end of each pass of
  // the loop in deliverMatch.
  return Local<APIs::Object>(mapping->toJava(api, event), &api, true);
}

// The match itself. It touches nothing of the listener once the agenda has
// run: a false flag means the application, and the listener with it, is gone.
bool deliverMatch(ZIvoApplication* application, jobject expression, jobject listener,
                  vqtl::Vector<const char*>& names, vqtl::Vector<ZavuvivivuEvent*>& events) {
  // Being declared first, the scope is destroyed last, after the local references below have been
  // released, on a normal return and on an exception alike.
  ZIvoCallScope scope(application);
  JAPI api = JAPI::getForegroundEnv("ZIvoListenerBase::trigger", true);
  JNIEnv* env = api.env();
  const auto count = static_cast<jsize>(names.count());
  // Both arrays take their length from names, and events is read with the same index, so the
  // caller must supply at least as many events as names. Elements start out null.
  Local<APIs::Object> nameArray(env->NewObjectArray(count, JAPI::stringClass.get(), nullptr), &api, true);
  throwPending(api);
  Local<APIs::Object> eventArray(env->NewObjectArray(count, ZIvo::eventClass.get(), nullptr), &api, true);
  throwPending(api);
  for (jsize i = 0; i < count; ++i) {
    // With two names and the events {A, null}, the event array ends as {Java A, null} while the
    // name array still holds both names. The two locals die at the end of each pass, so a long
    // match does not pile up local references.
    Local<APIs::Object> event = javaEvent(api, application, events[i]);
    Local<APIs::Object> name(names[i] == nullptr ? nullptr : env->NewStringUTF(names[i]), &api, true);
    throwPending(api);
    env->SetObjectArrayElement(static_cast<jobjectArray>(eventArray.get()), i, event.get());
    throwPending(api);
    env->SetObjectArrayElement(static_cast<jobjectArray>(nameArray.get()), i, name.get());
    throwPending(api);
  }
  engineLog(LoggingService::DEBUG, "ZIvoListener::trigger: Calling match()");
  // Argument order is fixed by the Java method: expression, listener, names, events. Its result is
  // treated as an object array without a check.
  Local<APIs::Object> agenda = ObjectCall(api, application->javaApplication(), ZIvo::matchMethod)(
      expression, listener, nameArray.get(), eventArray.get());
  return application->processAgenda(api, static_cast<jobjectArray>(agenda.get()));
}

}  // namespace

// Both global references exist before the listener is registered, so a failure in making them
// leaves nothing in the registry. An exception thrown inside this constructor does not run the
// destructor below; one thrown later by a subclass constructor does.
ZIvoListenerBase::ZIvoListenerBase(const JAPI& api, ZIvoApplication* application, jobject listener,
                                   jobject expression)
    : listener_(hold(api, listener)), expression_(hold(api, expression)), application_(application) {
  application_->addListener(api, this, expression);
}

ZIvoListenerBase::~ZIvoListenerBase() {
  engineLog(LoggingService::DEBUG, "ZIvoListenerBase::~ZIvoListenerBase: %p", static_cast<void*>(this));
  // The field is emptied before anything else happens, so a deadEventExpression call arriving
  // during destruction returns at its null test and cannot delete the object a second time.
  EmbeddedEventExpressionBase* expression = std::exchange(eventExpression_, nullptr);
  {
    JAPI api = JAPI::getEnv("~ZIvoListenerBase", true);
    // The registry entry is removed while the two global references are still valid; as members
    // they are released only after this body has ended.
    application_->removeListener(api, listener_.get(), expression_.get());
    // The expression forgets this listener before it goes, so it does not
    // call deadEventExpression back.
    if (expression != nullptr) expression->deadTriggerable();
    engineLog(LoggingService::DEBUG, "ZIvoListenerBase::~ZIvoListenerBase: %p finished", static_cast<void*>(this));
  }
}

Result<bool> ZIvoListenerBase::trigger(vqtl::Vector<const char*>& names, vqtl::Vector<ZavuvivivuEvent*>& events) {
  engineLog(LoggingService::DEBUG, "ZIvoListener::trigger: %p", static_cast<void*>(this));
  // Java failures reach the engine as its own exceptions, once the call's
  // scope has put the context's state back.
  try {
    // The members are read here, as arguments, because the agenda run inside the call may delete
    // this object. ZavuvivivuException is not caught and passes through unchanged; only Java
    // exceptions are translated.
    return Result<bool>(deliverMatch(application_, expression_.get(), listener_.get(), names, events));
  } catch (const java::JavaException& e) {
    throw ZavuvivivuException(e.what(), "OtherInternalException");
  }
}

// A true result tells the caller that this object still exists, not that a notice was given.
bool ZIvoListenerBase::removed(const JAPI& api) {
  if (!api.env()->IsInstanceOf(listener_.get(), ZIvo::removeListenerClass.get())) return true;
  // The pointer is copied to a local so that the steps after the Java call need not read this
  // object.
  ZIvoApplication* application = application_;
  ZIvoCallScope scope(application);
  Local<APIs::Object> agenda = ObjectCall(api, application->javaApplication(), ZIvo::removedMethod)(
      expression_.get(), listener_.get());
  return application->processAgenda(api, static_cast<jobjectArray>(agenda.get()));
}

void ZIvoListenerBase::deadEventExpression(EmbeddedEventExpressionBase* expression) {
  engineLog(LoggingService::DEBUG, "ZIvoListener::deadEventExpression(%p): %p", static_cast<void*>(expression),
            static_cast<void*>(this));
  // Null here means that the destructor or an earlier call has already let the expression go, and
  // there is nothing left to announce.
  if (eventExpression_ == nullptr) return;
  // Cleared before the notice: whether the agenda or the delete at the end runs the destructor, it
  // then finds no expression and does not call deadTriggerable on one that is already being
  // destroyed.
  eventExpression_ = nullptr;
  // The expression is being destroyed and cannot take an exception: a
  // failing notice is reported here, and the listener still goes.
  bool stillHere = true;
  // Only a normal return from removed can change stillHere to false.
  try {
    JAPI api = JAPI::getForegroundEnv("deadEventExpression", true);
    stillHere = removed(api);
  } catch (const std::exception& e) {
    engineLog(LoggingService::ERROR, "Exception in removal notice of Java listener: %s", e.what());
  } catch (...) {
    engineLog(LoggingService::ERROR, "Exception in removal notice of Java listener: %s", "unknown exception");
  }
  // An agenda that deleted the application deleted this listener with it.
  if (stillHere) delete this;
}

// All coassigned types are tested before the first dependency is made, so a refusal here leaves
// the application's dependencies as they were.
void ZIvoListenerBase::checkTypes(ZIvoApplication* application, const vqtl::Vector<ZavuvivivuEventType*>& coassigned,
                                  const EventExpression& expression) {
  for (unsigned long i = 0; i < coassigned.count(); ++i) {
    if (!application->isTypeRegistered(coassigned[i])) {
      throw ZavuvivivuException("Trying to coassign event type " + coassigned[i]->getFullName() +
                                    ", which was not declared in the deployment descriptor",
                                "IllegalArgumentException");
    }
  }
  // Slots without a type are skipped. A type that fills two slots is passed to
  // ensureDependencyRegistered twice.
  for (unsigned slot = 0; slot < expression.getTemplateCount(); ++slot) {
    if (ZavuvivivuEventType* type = expression.getTemplateType(slot)) application->ensureDependencyRegistered(type);
  }
}

ZIvoListener::ZIvoListener(const JAPI& api, ZIvoApplication* application, jobject listener, jobject expression)
    : ZIvoListenerBase(api, application, listener, expression) {
  // A failure from here on runs the base destructor: the listener leaves the
  // registry and an expression already stored is destroyed.
  auto text = readField<Local<APIs::String>>(api, expression, ZIvo::eventExpressionField);
  if (text.isNull()) {
    throw ZavuvivivuException("Trying to attach a listener to an event expression with a null string",
                              "IllegalArgumentException");
  }
  // The characters belong to text, which stays in scope until the constructor ends and so outlasts
  // the parsing.
  const char* chars = text.getString();
  engineLog(LoggingService::DEBUG, "Creating ZIvoListener %p from \"%s\"", static_cast<void*>(this), chars);
  EmbeddedEventExpression* made = nullptr;
  try {
    made = new EmbeddedEventExpression(chars, this);
  } catch (const ZavuvivivuException& e) {
    engineLog(LoggingService::WARN, "Caught exception creating Java listener: %s", e.what());
    throw;
  }
  // Until this assignment the expression is known only through a raw local pointer. Storing it
  // before the checks lets the base destructor find it if checkTypes or evaluate throws.
  eventExpression_ = made;
  checkTypes(application, made->getCoassignmentTypes(), *made);
  // Starting comes last, when the types are accepted and the dependencies registered, because a
  // started expression may fire.
  made->evaluate();
}

ZIvoPreparedListener::ZIvoPreparedListener(const JAPI& api, ZIvoApplication* application, jobject templateObject,
                                           jobject expression, jobject listener, jobjectArray params)
    : ZIvoListenerBase(api, application, listener, expression) {
  ZIvoPreparedEventExpressionTemplate* found = application->findPreparedEventExpressionTemplate(api, templateObject);
  if (found == nullptr) {
    throw ZavuvivivuException(
        "Unable to find reference to PreparedEventExpressionTemplate when instantiating PreparedEventExpression",
        "CompilerException");
  }
  auto* made = new PreparedEmbeddedEventExpression(found->preparedTemplate());
  // Stored before the parameters are bound, since runSetters reaches the expression through this
  // field and a refused parameter must still lead to its destruction.
  eventExpression_ = made;
  runSetters(api, params);
  // The expression learns of its listener only after every parameter is bound, and it starts only
  // after that.
  made->setTriggerable(this);
  made->evaluate();
}

PreparedEmbeddedEventExpression* ZIvoPreparedListener::prepared() const {
  // The cast holds because this class's constructor stores no other kind of expression. The result
  // is null before that and after the expression has been let go.
  return static_cast<PreparedEmbeddedEventExpression*>(eventExpression_);
}

void ZIvoPreparedListener::runSetters(const JAPI& api, jobjectArray params) {
  JNIEnv* env = api.env();
  // The framework always passes an array; application code that builds the
  // agenda item itself may not, and then binds nothing (the start refuses
  // an expression with parameters left unset).
  const jsize count = params == nullptr ? 0 : env->GetArrayLength(params);
  PreparedEmbeddedEventExpression* expression = prepared();
  for (jsize i = 0; i < count; ++i) {
    Local<APIs::Object> param(env->GetObjectArrayElement(params, i), &api, true);
    throwPending(api);
    const int position = readField<int>(api, param.get(), ZIvo::preparedExpressionParameterPosition);
    // Tested before the conversion to unsigned, which would turn -1 into 4294967295.
    if (position < 0) {
      throw ZavuvivivuException("Trying to set a parameter on a PreparedEventExpression with a negative index",
                                "IllegalArgumentException");
    }
    const auto k = static_cast<unsigned>(position);
    // The tests run in order and the first class that fits decides which value field is read.
    const auto is = [&](const ZIvo::ClassRef& cls) { return env->IsInstanceOf(param.get(), cls.get()) != JNI_FALSE; };
    if (is(ZIvo::preparedExpressionLong)) {
      expression->setInteger(k, readField<long>(api, param.get(), ZIvo::preparedExpressionLongValue));
    } else if (is(ZIvo::preparedExpressionDouble)) {
      expression->setFloat(k, readField<double>(api, param.get(), ZIvo::preparedExpressionDoubleValue));
    } else if (is(ZIvo::preparedExpressionBoolean)) {
      // A JNI boolean is an unsigned 8-bit value, hence the read as unsigned char and the
      // comparison with 0.
      expression->setBoolean(k, readField<unsigned char>(api, param.get(), ZIvo::preparedExpressionBooleanValue) != 0);
    } else if (is(ZIvo::preparedExpressionString)) {
      auto value = readField<Local<APIs::String>>(api, param.get(), ZIvo::preparedExpressionStringValue);
      if (value.isNull()) {
        throw ZavuvivivuException("Trying to set a string parameter with null", "IllegalArgumentException");
      }
      expression->setString(k, value.getString());
    } else if (is(ZIvo::preparedExpressionLocation)) {
      auto value = readField<Local<APIs::Object>>(api, param.get(), ZIvo::preparedExpressionLocationValue);
      jvalue raw{};
      raw.l = value.get();
      ZavuvivivuValue slot{};
      ZIvoType::locationType->setZavuvivivuValue(api, raw, slot, nullptr);
      // This scope owns the converted location: deepDelete runs after setLocation returns and also
      // when it throws.
      std::unique_ptr<ZavuvivivuObjectBase, void (*)(ZavuvivivuObjectBase*)> location(
          slot.o, [](ZavuvivivuObjectBase* o) { o->deepDelete(); });
      expression->setLocation(k, static_cast<ZavuvivivuEvent*>(slot.o));
    } else {
      // Parameters bound earlier in the array are not undone here; when the constructor is the
      // caller, the exception destroys the whole expression.
      throw ZavuvivivuException("Internal error: unknown object in PreparedEventExpression parameter list",
                                "OtherInternalException");
    }
  }
}

}  // namespace com::veloq::zavuvivivu
