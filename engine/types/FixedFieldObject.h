// FixedFieldObject: the base of a scaffolded value class (ObjectScaffold.h)
// whose values hold a fixed number of fields, each of a type the class
// names statically (T::fieldType(i)): the stack-trace element, the
// exception.
//
//   class X : public FixedFieldObject<X, ObjectVisitorVeneer<ObjectCC<ZavuvivivuObjectBaseGC> >, 3> {
//    public:
//     using FixedFieldObject::FixedFieldObject;     // the creation visitors
//     static ZavuvivivuType* fieldType(unsigned i);
//     static const char* fieldName(unsigned i);     // for reflection (TypeScaffold.h)
//     ...
//   };
//
// It supplies the field storage (fieldCount/field) and one constructor per
// creation visitor (MakeInstance.h): a new value holds each field type's
// default (or null fields when a parse is about to fill them); the copies
// take the source's field references, which the scaffold's walks then
// replace as the copy asks; a recovered value starts with null fields for
// its row to fill (Persistent.h).
//
// Thread safety: as every object value; used by its owner's thread.
#ifndef VQENGINE_TYPES_FIXEDFIELDOBJECT_H
#define VQENGINE_TYPES_FIXEDFIELDOBJECT_H

#include "types/MakeInstance.h"
#include "types/ObjectScaffold.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

template <class T, class Veneer, unsigned N>
class FixedFieldObject : public ObjectScaffold<T, Veneer> {
  using Scaffold = ObjectScaffold<T, Veneer>;

 public:
  FixedFieldObject(ZavuvivivuType* type, const visitors::Initialise& v) : Scaffold(type, v) {
    if (!v.withDefaults) return;
    for (unsigned i = 0; i < N; ++i) T::fieldType(i)->initialise(fields_[i], v.args);
  }
  FixedFieldObject(T* source, const visitors::CopyAcyclic& v) : Scaffold(source, v) { copyFields(source); }
  FixedFieldObject(T* source, const visitors::CopyShape& v) : Scaffold(source, v) { copyFields(source); }
  FixedFieldObject(T* source, const visitors::CopyForCC& v) : Scaffold(source, v) { copyFields(source); }
  FixedFieldObject(ZavuvivivuType* type, const visitors::RecoveryCreation& v) : Scaffold(type, v) {}

  unsigned fieldCount() const { return N; }
  ZavuvivivuValue& field(unsigned i) { return fields_[i]; }

 protected:
  ZavuvivivuValue fields_[N];

 private:
  void copyFields(T* source) {
    for (unsigned i = 0; i < N; ++i) fields_[i] = source->fields_[i];
  }
};

}  // namespace com::veloq::zavuvivivu

#endif
