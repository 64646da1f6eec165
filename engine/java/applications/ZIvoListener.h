// ZIvoListener: the engine side of one Java match listener of a Java
// application inside the engine. A listener owns the embedded event
// expression it drives; when that expression fires, the listener converts
// the coassigned events to Java events, hands them to the application's
// "match" method with the Java listener and expression, and carries out
// the agenda the Java side returns.
//
// ZIvoListener listens on a plain expression whose text it parses;
// ZIvoPreparedListener on an instance of a prepared template, with the
// Java side's typed parameters bound first.
//
// Life: a listener and its engine expression end together, whichever goes
// first. The application deletes a listener when the Java side removes it
// or the application goes; the destructor takes it out of the
// application's registry and destroys the expression without a call back.
// An expression that the engine destroys first calls deadEventExpression:
// the listener gives the Java listener its removal notice (only a
// com.veloq.zivo.RemoveListener gets one) and deletes itself, unless the
// agenda of that notice deleted the application, and with it the listener,
// already. The Java listener thus hears at most one removal notice from
// here.
//
// Construction registers the listener with the application first; a
// constructor that then fails runs the base destructor, which leaves the
// registry again and destroys an expression already made.
//
// Thread safety: made, triggered and deleted on the main context's thread
// only; no lock is taken here.
#ifndef VQENGINE_JAVA_ZIVOLISTENER_H
#define VQENGINE_JAVA_ZIVOLISTENER_H

#include <jni.h>

#include "java/expressions/Triggerable.h"
#include "javalink/JavaReferences.h"

namespace java::details {
class JAPI;
}

namespace com::veloq::zavuvivivu {

class EmbeddedEventExpressionBase;
class EventExpression;
class PreparedEmbeddedEventExpression;
class ZavuvivivuEventType;
class ZIvoApplication;

class ZIvoListenerBase : public Triggerable {
 public:
  ZIvoListenerBase(const ZIvoListenerBase&) = delete;
  ZIvoListenerBase& operator=(const ZIvoListenerBase&) = delete;
  // Leaves the application's registry and destroys a live engine expression
  // with deadTriggerable (which does not call back).
  ~ZIvoListenerBase() override;

  // One match: calls "match" with the events as Java events (null entries
  // kept) and carries out the returned agenda; the result is the agenda's
  // flag, false when the application (and with it this listener) was
  // deleted. A Java exception becomes ZavuvivivuException with the Java
  // exception's text, type "OtherInternalException"; the main context's
  // activity state is restored on every exit.
  Result<bool> trigger(vqtl::Vector<const char*>& names, vqtl::Vector<ZavuvivivuEvent*>& events) override;
  // The engine expression is being destroyed: gives the removal notice and
  // deletes this listener. Never throws (a failing notice is logged).
  void deadEventExpression(EmbeddedEventExpressionBase* expression) override;

  // The removal notice, given only to a com.veloq.zivo.RemoveListener.
  // Returns the flag of the agenda it ran: false when that agenda deleted
  // the application (and with it this listener); true otherwise, also when
  // no notice was due.
  bool removed(const java::details::JAPI& api);

  // The Java listener and expression (borrowed; held by global references).
  jobject javaListener() const { return listener_.get(); }
  jobject javaExpression() const { return expression_.get(); }

  // The checks of a new plain expression or prepared template: every
  // coassigned type must be one the application registered (the first that
  // is not fails with ZavuvivivuException "Trying to coassign event type
  // %s, which was not declared in the deployment descriptor",
  // "IllegalArgumentException"); then the application is made to depend on
  // every type the expression listens to.
  static void checkTypes(ZIvoApplication* application, const vqtl::Vector<ZavuvivivuEventType*>& coassigned,
                         const EventExpression& expression);

 protected:
  // Keeps both Java objects and registers the listener with the
  // application under its expression; the engine expression is the
  // subclass's to make.
  ZIvoListenerBase(const java::details::JAPI& api, ZIvoApplication* application, jobject listener,
                   jobject expression);

  ZIvoApplication* application() const { return application_; }

  java::details::Global<java::details::APIs::Object> listener_;
  java::details::Global<java::details::APIs::Object> expression_;
  ZIvoApplication* application_;
  // Null until the subclass makes it, and again once either side let go.
  EmbeddedEventExpressionBase* eventExpression_ = nullptr;
};

// A listener on a plain Java com.veloq.zivo.EventExpression: its
// "expression" text is parsed and started at once.
class ZIvoListener final : public ZIvoListenerBase {
 public:
  // Throws ZavuvivivuException: "Trying to attach a listener to an event
  // expression with a null string" and "Trying to coassign event type %s,
  // which was not declared in the deployment descriptor" (both
  // "IllegalArgumentException"), or the parser's own (logged at WARN).
  ZIvoListener(const java::details::JAPI& api, ZIvoApplication* application, jobject listener, jobject expression);
};

// A listener on an instance of a prepared template, its parameters bound
// from the Java side's parameter objects before it starts.
class ZIvoPreparedListener final : public ZIvoListenerBase {
 public:
  // Throws ZavuvivivuException "Unable to find reference to
  // PreparedEventExpressionTemplate when instantiating
  // PreparedEventExpression" ("CompilerException") for a template the
  // application does not know, and the refusals of runSetters and of the
  // prepared expression.
  ZIvoPreparedListener(const java::details::JAPI& api, ZIvoApplication* application, jobject templateObject,
                       jobject expression, jobject listener, jobjectArray params);

  // Binds each com.veloq.zivo.internal.agenda.PreparedExpressionParameter
  // of params, in array order, by its class (long, double, boolean, string,
  // location). Refuses a negative position, a null string and an unknown
  // class (ZavuvivivuException); a null location is a
  // java::NullPointerException.
  void runSetters(const java::details::JAPI& api, jobjectArray params);

 private:
  PreparedEmbeddedEventExpression* prepared() const;
};

}  // namespace com::veloq::zavuvivivu

#endif
