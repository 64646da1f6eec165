/*
 * Implements the behaviour that listener handles share, and the inert Dummy handle. The base
 * answers copying, text and parsing for every kind, while quit, toStringDebug and clear do nothing
 * until a kind overrides them. The full text is built in two steps: applyVisitor writes the common
 * word, then calls the virtual toStringDebug for the kind's detail.
 */
#include "types/ZavuvivivuListener.h"

#include <cinttypes>
#include <cstdio>

#include "engineclient/StringBuffer.h"
#include "types/ParseString.h"
#include "types/Persistent.h"
#include "types/ToString.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuListenerType.h"
#include "types/ZavuvivivuStringStatic.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuListener::ZavuvivivuListener(ZavuvivivuType* type, const visitors::Initialise& v) : ObjectScaffold(type, v) {}
ZavuvivivuListener::ZavuvivivuListener(ZavuvivivuListener* source, const visitors::CopyAcyclic& v)
    : ObjectScaffold(source, v) {}
ZavuvivivuListener::ZavuvivivuListener(ZavuvivivuListener* source, const visitors::CopyShape& v)
    : ObjectScaffold(source, v) {}
ZavuvivivuListener::ZavuvivivuListener(ZavuvivivuType* type, const visitors::RecoveryCreation& v)
    : ObjectScaffold(type, v) {}

ZavuvivivuObjectBase* ZavuvivivuListener::copyAcyclic(const CorrObjBaseConstructorArgs&) { return this; }

ZavuvivivuObjectBase* ZavuvivivuListener::copyShape(const CorrObjBaseConstructorArgs& args,
                                                    vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) {
  const unsigned index = getIndex();
  if (index == kShared) return this;
  // Any index other than the two marks is the slot of a copy already made. If two fields of a
  // spawned graph hold this handle, the first visit makes the dummy and the second fetches it
  // here.
  if (index != kReached) return copyAt(copies, index);
  // Only a copy into a new owner (a spawn) gets a handle of its own: one
  // that quits nothing, so the listener stays with the instance that made
  // it. The copy is recorded, so every reference to this handle gets the
  // same dummy.
  if (!args.forSpawn) return this;
  // Passing copies to the constructor's visitor is what lets the new dummy be recorded for later
  // visits.
  return MakeInstance<Dummy>(this, visitors::CopyShape(args, copies));
}

void ZavuvivivuListener::applyVisitor(visitors::ToString& v) {
  v.out << "listener";
  if (v.full) toStringDebug(v);
}

// Fails without reading any text, so no input can produce a handle.
void ZavuvivivuListener::applyVisitor(visitors::ParseString&) {
  throw ZavuvivivuException("Illegal to try to send a listener into a zavuvivivu", "IllegalArgumentException");
}

// Hands out the shared static string, so nothing is allocated for the instance.
ZavuvivivuValue ZavuvivivuListener::serialise(MThread*) { return ZavuvivivuValue::fromObject(ZavuvivivuStringStatic::empty); }

void ZavuvivivuListener::quit(MThread*) {}

void ZavuvivivuListener::toStringDebug(visitors::ToString&) {}

void ZavuvivivuListener::clear() {}

// The caller's head must bring the opening parenthesis, since both branches write the closing one.
// A head of " (id" with number 42 gives " (id 42)", and " (id null)" when not present.
void ZavuvivivuListener::writeDetail(visitors::ToString& v, const char* head, bool present, uint64_t number) {
  v.out << head;
  if (!present) {
    v.out << " null)";
    return;
  }
  // The longest text is a blank, 20 digits, the parenthesis and the terminator: 23 bytes, so 32
  // cannot truncate.
  char text[32];
  std::snprintf(text, sizeof text, " %" PRIu64 ")", number);
  v.out << text;
}

void ZavuvivivuListener::Dummy::quit(MThread*) {}

void ZavuvivivuListener::Dummy::toStringDebug(visitors::ToString& v) { v.out << " (dummy)"; }

// Leaves the row as it was given, as a dummy has no state to save; readRow likewise restores
// nothing.
void ZavuvivivuListener::Dummy::writeRow(persistence::TypedValuesImpl<8, 1>&) {}

void ZavuvivivuListener::Dummy::readRow(const persistence::TypedValuesImpl<8, 1>&, persistence::RecoveredObjects*) {}

}  // namespace com::veloq::zavuvivivu
