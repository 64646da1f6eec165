// AggregateInstance: the state object of one use of an aggregate function
// (one aggregate call in one group of one stream query): a collected ROZ
// object value whose type is the call's AggregateType.
//
// It holds one value slot per member of its type, in member order (the
// state variables of an aggregate declared in ROZ; none for the built-in
// aggregates, whose classes append their own state fields), and a flag
// that is false at creation, kept by every copy and folded into the hash
// (foldFlag). A scaffolded instance class derives
// ObjectScaffold<X, AggregateInstance>: this class is its veneer (see
// ObjectVisitorVeneer.h), with one constructor per creation visitor
// (MakeInstance.h):
//   Initialise        every slot holds its member type's default (or is
//                     null when a parse is about to fill it)
//   RecoveryCreation  every slot null, for the recovered row to fill
//   CopyAcyclic, CopyShape, CopyForCC
//                     the source's slots copied as value words, the flag
//                     copied; replacing the object members by their copies
//                     is the scaffold's business
//
// Byte code and native code read and write the members as they do an
// event's fields (OLOAD and OSTORE on the instance in the aggregate
// action's local 0), so the slot pointer sits where an event keeps its
// field pointer (types/FieldSlots.h).
//
// Memory: an instance is always a list object of its owner (allocated by
// itself, never from the owner's pile, however the construction arguments
// name one), so that its destructor runs and frees the slots. Its members
// may still live in the pile; marking hands them to the collector.
//
// Thread safety: as every object value; used by its owner's thread.
#ifndef VQENGINE_AGGREGATES_AGGREGATEINSTANCE_H
#define VQENGINE_AGGREGATES_AGGREGATEINSTANCE_H

#include <cstddef>
#include <cstdint>

#include "types/MakeInstance.h"
#include "types/ObjectCC.h"
#include "types/ZavuvivivuPrimitiveType.h"
#include "types/ZavuvivivuType.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu::esq {

class AggregateInstance : public ObjectCC<ZavuvivivuObjectBaseGC> {
 public:
  // Instances are allocated by themselves (see the file comment).
  static void* operator new(std::size_t size, const CorrObjBaseConstructorArgs&) { return ::operator new(size); }
  static void operator delete(void* p, const CorrObjBaseConstructorArgs&) { ::operator delete(p); }
  static void operator delete(void* p) { ::operator delete(p); }

  // The veneer's fields (ObjectScaffold.h): the members in member order.
  bool isListObject() const { return true; }
  unsigned fieldCount() const { return static_cast<unsigned>(memberCount_); }
  ZavuvivivuValue& field(unsigned i) { return members_[i]; }
  // The member type of member i (inline: hashing and comparing an
  // instance ask for it once per member).
  ZavuvivivuType* fieldType(unsigned i) const { return getType()->getMemberType(i); }

  bool flag() const { return flag_; }
  void setFlag(bool flag) { flag_ = flag; }

  // One step of the instance hash: h shifted left by 13 OR'd with h shifted
  // right by 19 (64-bit shifts, so the bits shifted out on the left are
  // lost: not a rotation), XOR k.
  static constexpr uint64_t foldHash(uint64_t h, uint64_t k) { return ((h << 13) | (h >> 19)) ^ k; }
  // The hash h of the members with the flag folded in last, hashed as the
  // object model hashes a boolean word.
  uint64_t foldFlag(uint64_t h) const { return foldHash(h, ZavuvivivuPrimitiveType::mixHash(flag_ ? 1 : 0)); }

  // Where the member slot pointer lives in an instance (see the file
  // comment).
  static std::size_t membersOffset();

 protected:
  AggregateInstance(ZavuvivivuType* type, const zavuvivivu::visitors::Initialise& v);
  AggregateInstance(ZavuvivivuType* type, const zavuvivivu::visitors::RecoveryCreation& v);
  AggregateInstance(AggregateInstance* source, const zavuvivivu::visitors::CopyAcyclic& v);
  AggregateInstance(AggregateInstance* source, const zavuvivivu::visitors::CopyShape& v);
  AggregateInstance(AggregateInstance* source, const zavuvivivu::visitors::CopyForCC& v);
  ~AggregateInstance() override;

 private:
  // The arguments without their pile: an instance is always a list object.
  static CorrObjBaseConstructorArgs onOwnersList(const CorrObjBaseConstructorArgs& args);
  // Room for the type's members, every slot null.
  void allocateMembers();
  // The source's slots and flag.
  void copyMembers(const AggregateInstance& source);

  // The flag and the count stand where an event keeps its executor state,
  // so that members_ falls on the event's field pointer.
  bool flag_ = false;
  unsigned long memberCount_;
  ZavuvivivuValue* members_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
