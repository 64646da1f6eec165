/*
 * Applies one object walk to one value slot. visitValue first asks visits whether the type can
 * matter to the walk, then checks for a null object, and only then lets overload resolution pick
 * the visitSlot for the visitor. That order matters because ZavuvivivuValue is a union: slot.o is
 * an object pointer only when the type is not primitive. The visitSlot overloads therefore rely on
 * a non-null object and do not test for it.
 */
#include "streams/network/ValueVisits.h"

#include "execution/GCState.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuObjectBaseType.h"

namespace com::veloq::zavuvivivu::esq {

namespace {


void visitSlot(visitors::Mark<>& visitor, ZavuvivivuType* type, ZavuvivivuValue& slot) {
  if (slot.o->isMarked()) return;
  MarkFunction mark = ZavuvivivuObjectBaseType::markFunctionOf(type);
  if (mark != nullptr) slot.o = mark(type, slot, visitor.state);
}

void visitSlot(visitors::SetIndexRecursively& visitor, ZavuvivivuType*, ZavuvivivuValue& slot) {
  slot.o->setIndexRecursively(static_cast<unsigned>(visitor.index));
}

void visitSlot(visitors::EstimateSizeCount& visitor, ZavuvivivuType*, ZavuvivivuValue& slot) {
  slot.o->estimateSizeCount(visitor.counter);
}

void visitSlot(visitors::ObjectRecovery& visitor, ZavuvivivuType*, ZavuvivivuValue& slot) {
  if (slot.o->getIndex() != 1) slot.o->deepRecoverObjects(visitor.objects, visitor.context);
}

// reached is never put back to false here, so one visitor can be carried over many slots and stops
// looking after the first hit.
void visitSlot(visitors::ReachesViaAny& visitor, ZavuvivivuType*, ZavuvivivuValue& slot) {
  if (visitor.reached) return;
  visitor.reached = slot.o->getType() == visitor.type || slot.o->reachesViaAny(visitor.type);
}

// Which slot types a walk looks into: objects, and for ReachesViaAny only
// those whose values may hold an `any`.
template <class Visitor>
bool visits(const ZavuvivivuType* type) {
  return type != nullptr && !type->isPrimitive;
}
template <>
bool visits<visitors::ReachesViaAny>(const ZavuvivivuType* type) {
  return type != nullptr && !type->isPrimitive && type->mayContainAny;
}

}  // namespace

template <class Visitor>
void visitValue(Visitor& visitor, ZavuvivivuType* type, ZavuvivivuValue& slot) {
  if (visits<Visitor>(type) && slot.o != nullptr) visitSlot(visitor, type, slot);
}

// The header only declares the template, so a walk with another visitor type links only once it
// has an instantiation here and a matching visitSlot.
template void visitValue(visitors::Mark<>&, ZavuvivivuType*, ZavuvivivuValue&);
template void visitValue(visitors::SetIndexRecursively&, ZavuvivivuType*, ZavuvivivuValue&);
template void visitValue(visitors::EstimateSizeCount&, ZavuvivivuType*, ZavuvivivuValue&);
template void visitValue(visitors::ObjectRecovery&, ZavuvivivuType*, ZavuvivivuValue&);
template void visitValue(visitors::ReachesViaAny&, ZavuvivivuType*, ZavuvivivuValue&);

}  // namespace com::veloq::zavuvivivu::esq
