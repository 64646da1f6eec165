// ZavuvivivuListener: the ROZ `listener` value, the handle that an `on`
// statement or a stream listener gives back to ROZ code so that the code can
// quit() the listener later, ask whether it is empty() and serialise() its
// event expression.
//
//   ZavuvivivuValue handle;
//   ZavuvivivuType::listenerType->initialise(handle, args);   // an inert handle
//   static_cast<ZavuvivivuListener*>(handle.o)->quit(instance);
//
// Three kinds of value:
//   Dummy                a handle with nothing behind it (an initialised
//                        variable, a spawned copy, a stream listener whose
//                        input had no flow);
//   ForEventExpression   the handle of a listener instance (an `on`
//                        statement), ListenerForEventExpression.h;
//   ForStreaming         the handle of a stream listener's element,
//                        ListenerForStreaming.h.
// A persistent monitor instance gets the persistent variant of each kind
// (PersistentDummyListener, PersistentEventExpressionListener,
// PersistentStreamListener: persistence::Persistent over the kind), which
// keeps one row in the kind's table of ZavuvivivuListenerType.
//
// A listener value is a collected object of its monitor instance (on the
// owner's list, never in a pile), but it refers to engine machinery rather
// than to data, so it answers the object model's walks from its type alone:
// it contains nothing, it is never routed, its text is "listener" (with the
// kind's own detail appended in a full dump) and reading one from event
// text fails with "Illegal to try to send a listener into a zavuvivivu"
// ("IllegalArgumentException").
//
// Copies: an acyclic copy, and a graph copy that is not a copy into a new
// owner, share the handle. A graph copy into a new owner (a spawn) gets a
// Dummy: quitting it does nothing, so the parent's listener keeps running.
// For a persistent new owner the dummy is a PersistentDummyListener, with a
// persistent identity taken in the owner's context and its creation
// recorded for the owner's next persist.
//
// Thread safety: as every object value; used by its owner's thread.
#ifndef VQENGINE_TYPES_ZAVUVIVIVULISTENER_H
#define VQENGINE_TYPES_ZAVUVIVIVULISTENER_H

#include <cstdint>

#include "runtime/TypedValues.h"
#include "types/ObjectScaffold.h"

namespace com::veloq::zavuvivivu {

namespace visitors {
class ParseString;
class ToString;
}  // namespace visitors
namespace persistence {
class DirtyableObject;
template <class T, class TT, class D>
class Persistent;
}  // namespace persistence

class ZavuvivivuListenerType;

class ZavuvivivuListener : public ObjectScaffold<ZavuvivivuListener, ObjectVisitorVeneer<ZavuvivivuObjectBaseGC> > {
 public:
  class Dummy;
  class ForEventExpression;
  class ForStreaming;
  // Bytes counted per listener value by the memory profiler.
  static constexpr uint64_t kProfiledSize = 40;

  ZavuvivivuListener(ZavuvivivuType* type, const visitors::Initialise& v);
  ZavuvivivuListener(ZavuvivivuListener* source, const visitors::CopyAcyclic& v);
  ZavuvivivuListener(ZavuvivivuListener* source, const visitors::CopyShape& v);
  ZavuvivivuListener(ZavuvivivuType* type, const visitors::RecoveryCreation& v);

  // The handle itself: copies share it.
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override;
  // Index -2: this handle; index -1: this handle, or a new dummy for a copy
  // into a new owner (recorded in copies); otherwise the copy recorded.
  ZavuvivivuObjectBase* copyShape(const CorrObjBaseConstructorArgs& args,
                                  vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) override;
  // Whether something listens behind the handle; `empty()` is its negation.
  bool isSet() override { return false; }

  // --- listener operations, in slot order ---
  // "listener", then toStringDebug when v asks for the full text.
  virtual void applyVisitor(visitors::ToString& v);
  // Always throws ZavuvivivuException ("IllegalArgumentException").
  [[noreturn]] virtual void applyVisitor(visitors::ParseString& v);
  // The serialised text of the listener's event expression as a string
  // value owned by instance; the static empty string here.
  virtual ZavuvivivuValue serialise(MThread* instance);
  // Stops the listener the handle refers to, leaving the handle empty;
  // nothing for an empty handle. (Every kind overrides quit and
  // toStringDebug; they are not pure only because the scaffold's copy
  // operations name this class.)
  virtual void quit(MThread* instance);
  // Appends the kind's own detail to a full dump.
  virtual void toStringDebug(visitors::ToString& v);
  // Forgets what the handle refers to (its listener ended); nothing here.
  virtual void clear();

 protected:
  // A kind's full-dump detail: head, then " <number>)" when present, else
  // " null)".
  static void writeDetail(visitors::ToString& v, const char* head, bool present, uint64_t number);
};

// The inert handle: the type's default value and a spawned copy.
class ZavuvivivuListener::Dummy : public ZavuvivivuListener {
 public:
  using PersistentType = persistence::Persistent<Dummy, ZavuvivivuListenerType, persistence::DirtyableObject>;

  using ZavuvivivuListener::ZavuvivivuListener;

  void quit(MThread* instance) override;
  // " (dummy)".
  void toStringDebug(visitors::ToString& v) override;

  // Its rows are in the dummy table (the type's `table`); they hold no
  // user value.
  void writeRow(persistence::TypedValuesImpl<8, 1>& row);
  void readRow(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered);
};

// The dummy of a persistent owner.
using PersistentDummyListener = ZavuvivivuListener::Dummy::PersistentType;

}  // namespace com::veloq::zavuvivivu

#endif
