// ObjectVisitorVeneer: the base under a scaffolded value class that fixes
// how its values are allocated and collected (see ObjectScaffold.h).
//
//   ObjectVisitorVeneer<ZavuvivivuObjectBaseGC>            collected objects, each allocated by
//                                                           itself and kept on its owner's list
//   ObjectVisitorVeneer<ObjectCC<ZavuvivivuObjectBaseGC> > copy-collected objects: from the
//                                                           owner's pile when there is one
//   ObjectVisitorVeneer<ZavuvivivuStruct>                  copy-collected records of fields
//
// Each veneer has one constructor per creation visitor (MakeInstance.h),
// which builds the right base for that kind of creation, and a placement
// allocation `new (args) X(...)`. A veneer without fields answers
// fieldCount() 0; ZavuvivivuStruct has one field per member of its type.
//
// Thread safety: as every object value; used by its owner's thread.
#ifndef VQENGINE_TYPES_OBJECTVISITORVENEER_H
#define VQENGINE_TYPES_OBJECTVISITORVENEER_H

#include <cstddef>
#include <new>

#include "types/MakeInstance.h"
#include "types/ObjectCC.h"
#include "types/ZavuvivivuObjectBaseGC.h"
#include "types/ZavuvivivuStruct.h"

namespace com::veloq::zavuvivivu {

template <class Base>
class ObjectVisitorVeneer;

template <>
class ObjectVisitorVeneer<ZavuvivivuObjectBaseGC> : public ZavuvivivuObjectBaseGC {
 public:
  // Collected objects are always allocated by themselves.
  static void* operator new(std::size_t size, const CorrObjBaseConstructorArgs&) { return ::operator new(size); }
  static void operator delete(void* p, const CorrObjBaseConstructorArgs&) { ::operator delete(p); }
  static void operator delete(void* p) { ::operator delete(p); }

  // Always on the owner's list (or without owner): never moved.
  bool isListObject() const { return true; }
  unsigned fieldCount() const { return 0; }
  ZavuvivivuValue& field(unsigned) { __builtin_unreachable(); }
  ZavuvivivuType* fieldType(unsigned) const { return nullptr; }

 protected:
  ObjectVisitorVeneer(ZavuvivivuType* type, const visitors::Initialise& v) : ZavuvivivuObjectBaseGC(type, v.args, true) {}
  ObjectVisitorVeneer(ZavuvivivuObjectBase* source, const visitors::CopyAcyclic& v)
      : ZavuvivivuObjectBaseGC(source, v.args, true) {}
  ObjectVisitorVeneer(ZavuvivivuObjectBase* source, const visitors::CopyShape& v)
      : ZavuvivivuObjectBaseGC(source, v.args, v.copies, true) {}
  ObjectVisitorVeneer(ZavuvivivuType* type, const visitors::RecoveryCreation& v)
      : ZavuvivivuObjectBaseGC(type, v.args, true) {}
};

template <>
class ObjectVisitorVeneer<ObjectCC<ZavuvivivuObjectBaseGC> > : public ObjectCC<ZavuvivivuObjectBaseGC> {
 public:
  bool isListObject() const { return state() == kListState; }
  unsigned fieldCount() const { return 0; }
  ZavuvivivuValue& field(unsigned) { __builtin_unreachable(); }
  ZavuvivivuType* fieldType(unsigned) const { return nullptr; }

 protected:
  ObjectVisitorVeneer(ZavuvivivuType* type, const visitors::Initialise& v) : ObjectCC(type, v.args) {}
  ObjectVisitorVeneer(ZavuvivivuObjectBase* source, const visitors::CopyAcyclic& v) : ObjectCC(source, v.args) {}
  ObjectVisitorVeneer(ZavuvivivuObjectBase* source, const visitors::CopyShape& v)
      : ObjectCC(source, v.args, v.copies) {}
  ObjectVisitorVeneer(ZavuvivivuObjectBase* source, const visitors::CopyForCC& v) : ObjectCC(source, v.args) {}
  ObjectVisitorVeneer(ZavuvivivuType* type, const visitors::RecoveryCreation& v) : ObjectCC(type, v.args) {}
};

template <>
class ObjectVisitorVeneer<ZavuvivivuStruct> : public ZavuvivivuStruct {
 public:
  bool isListObject() const { return state() == kListState; }

 protected:
  // Every field holds its member type's default for the same owner (or
  // null, when the creation asks for no defaults).
  ObjectVisitorVeneer(ZavuvivivuType* type, const visitors::Initialise& v) : ZavuvivivuStruct(type, v.args) {
    if (v.withDefaults) initialiseFields(v.args);
  }
  // A new record holding the given values, one per field, in field order.
  ObjectVisitorVeneer(ZavuvivivuType* type, const ZavuvivivuValue* values, const visitors::Initialise& v)
      : ZavuvivivuStruct(type, v.args) {
    setFields(values);
  }
  ObjectVisitorVeneer(ZavuvivivuObjectBase* source, const visitors::CopyAcyclic& v)
      : ZavuvivivuStruct(static_cast<ZavuvivivuStruct*>(source), v.args) {}
  ObjectVisitorVeneer(ZavuvivivuObjectBase* source, const visitors::CopyShape& v)
      : ZavuvivivuStruct(static_cast<ZavuvivivuStruct*>(source), v.args, v.copies) {}
  ObjectVisitorVeneer(ZavuvivivuObjectBase* source, const visitors::CopyForCC& v)
      : ZavuvivivuStruct(static_cast<ZavuvivivuStruct*>(source), v.args) {}
  ObjectVisitorVeneer(ZavuvivivuType* type, const visitors::RecoveryCreation& v) : ZavuvivivuStruct(type, v.args) {}
};

}  // namespace com::veloq::zavuvivivu

#endif
