// MakeInstance: how a scaffolded value class creates its values, and the
// creation visitors that say which kind of creation it is.
//
// Every value of a native type (see ObjectScaffold.h) is made by
//
//   X* v = MakeInstance<X>(source, visitors::Initialise(args));     // new value
//   X* c = MakeInstance<X>(value, visitors::CopyAcyclic(args));     // copy
//
// where source is the type object for a new value and the value itself for
// a copy. MakeInstance builds the persistent variant (X::PersistentType,
// see Persistent.h) when the construction arguments say `persistent` and X
// has one, else X itself; the veneer's placement allocation decides between
// the owner's pile and a block of its own (ObjectVisitorVeneer.h). X has one
// constructor per visitor kind: X(ZavuvivivuType*, const Initialise&),
// X(X*, const CopyAcyclic&), X(X*, const CopyShape&), X(X*, const
// CopyForCC&) (copy-collected veneers) and X(ZavuvivivuType*, const
// RecoveryCreation&); a class of fixed fields inherits them from
// FixedFieldObject.h.
//
// Thread safety: creation runs on the thread of the new value's owner.
#ifndef VQENGINE_TYPES_MAKEINSTANCE_H
#define VQENGINE_TYPES_MAKEINSTANCE_H

#include <cstdint>

#include "execution/CorrObjBaseConstructorArgs.h"
#include "execution/GCState.h"
#include "vqtl/VectorCoal.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuObjectBase;

namespace visitors {

// A new value whose fields hold their types' defaults; without defaults
// (a value about to read every field from text) the fields start null.
struct Initialise {
  explicit Initialise(const CorrObjBaseConstructorArgs& args, bool withDefaults = true)
      : args(args), withDefaults(withDefaults) {}
  CorrObjBaseConstructorArgs args;
  bool withDefaults;
};

// A copy for another owner that does not look for shared references.
struct CopyAcyclic {
  explicit CopyAcyclic(const CorrObjBaseConstructorArgs& args) : args(args) {}
  CorrObjBaseConstructorArgs args;
};

// One step of a graph copy: the copy joins `copies` at the source's index.
struct CopyShape {
  CopyShape(const CorrObjBaseConstructorArgs& args, vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies)
      : args(args), copies(copies) {}
  CorrObjBaseConstructorArgs args;
  vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies;
};

// The collector's copy of a surviving pile object (countOnOwner false).
struct CopyForCC {
  explicit CopyForCC(GCState& state) : args(state.copyArgs()), state(state) {}
  CorrObjBaseConstructorArgs args;
  GCState& state;
};

// A value re-created from its persisted row: persistent, with the row's id.
struct RecoveryCreation {
  RecoveryCreation(const CorrObjBaseConstructorArgs& recoveryArgs, uint64_t objectId)
      : args(recoveryArgs), objectId(objectId) {
    args.persistent = true;
  }
  CorrObjBaseConstructorArgs args;
  uint64_t objectId;
};

}  // namespace visitors

namespace detail {
template <class X>
concept HasPersistentVariant = requires { typename X::PersistentType; };
}  // namespace detail

// Allocates and constructs a value of X (or its persistent variant) from
// source with the creation visitor v.
template <class X, class Source, class Visitor>
X* MakeInstance(Source source, Visitor&& v) {
  if constexpr (detail::HasPersistentVariant<X>) {
    if (v.args.persistent) {
      using P = typename X::PersistentType;
      return new (v.args) P(source, v);
    }
  }
  return new (v.args) X(source, v);
}

}  // namespace com::veloq::zavuvivivu

#endif
