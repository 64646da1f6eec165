/*
 * Creates, copies and frees the slot array that holds an aggregate instance's members. Every
 * constructor strips the pile from its arguments and fixes the member count before allocating; the
 * creating ones count the type's members, the copying ones take the source's count. The array
 * belongs to one instance alone, and the destructor frees it.
 */
#include "aggregates/AggregateInstance.h"

#include "types/FieldSlots.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::esq {

// Native code needs the offset of a field of a class that is not of standard
// layout; offsetof on it is only conditionally supported, and this compiler
// supports it (as in native/EngineLayout.cpp).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
std::size_t AggregateInstance::membersOffset() {
  // Stops the build if a change to the fields moves members_ away from the offset that generated
  // code uses.
  static_assert(offsetof(AggregateInstance, members_) == kFieldSlotsOffset);
  return offsetof(AggregateInstance, members_);
}
#pragma GCC diagnostic pop

CorrObjBaseConstructorArgs AggregateInstance::onOwnersList(const CorrObjBaseConstructorArgs& args) {
  // Works on a copy because the caller's arguments are const and keep their pile.
  CorrObjBaseConstructorArgs listed = args;
  listed.pile = nullptr;
  return listed;
}

AggregateInstance::AggregateInstance(ZavuvivivuType* type, const visitors::Initialise& v)
    : ObjectCC(type, onOwnersList(v.args)), memberCount_(type->numMembers()) {
  allocateMembers();
  // Without defaults the slots stay null from allocateMembers.
  if (!v.withDefaults) return;
  for (unsigned i = 0; i < fieldCount(); ++i) fieldType(i)->initialise(members_[i], v.args);
}

AggregateInstance::AggregateInstance(ZavuvivivuType* type, const visitors::RecoveryCreation& v)
    : ObjectCC(type, onOwnersList(v.args)), memberCount_(type->numMembers()) {
  allocateMembers();
}

AggregateInstance::AggregateInstance(AggregateInstance* source, const visitors::CopyAcyclic& v)
    : ObjectCC(source, onOwnersList(v.args)), memberCount_(source->memberCount_) {
  copyMembers(*source);
}

AggregateInstance::AggregateInstance(AggregateInstance* source, const visitors::CopyShape& v)
    : ObjectCC(source, onOwnersList(v.args), v.copies), memberCount_(source->memberCount_) {
  copyMembers(*source);
}

AggregateInstance::AggregateInstance(AggregateInstance* source, const visitors::CopyForCC& v)
    : ObjectCC(source, onOwnersList(v.args)), memberCount_(source->memberCount_) {
  copyMembers(*source);
}

AggregateInstance::~AggregateInstance() { delete[] members_; }

void AggregateInstance::allocateMembers() {
  // The trailing () value-initialises the slots. A type without members keeps members_ null, which
  // the loops never index and delete[] accepts.
  if (memberCount_ != 0) members_ = new ZavuvivivuValue[memberCount_]();
}

void AggregateInstance::copyMembers(const AggregateInstance& source) {
  allocateMembers();
  for (unsigned long i = 0; i < memberCount_; ++i) members_[i] = source.members_[i];
  flag_ = source.flag_;
}

}  // namespace com::veloq::zavuvivivu::esq
