// EPLAnnotation: one annotation value, a record of the argument values of
// an annotation written before a definition ("@Name(args)"), one field per
// member of its annotation type (EPLAnnotationType), in member order.
//
// The compiler builds the value and attaches it to the annotated definition
// (ZavuvivivuTypeDependent::addAnnotation), which holds it through a
// shared_ptr; a dependent holds at most one annotation of each annotation
// type, keyed by that type's full name. Values made by make() release
// their argument values with them.
//
//   auto note = EPLAnnotation::make(type, values);   // values: one per member
//
// Text form: the type's full name, "(", the fields' text forms separated by
// ",", ")"; a type without members writes "Name()". Values are never
// persisted (no persistent variant).
//
// Thread safety: written while it is built, read-only afterwards.
#ifndef VQENGINE_TYPES_EPLANNOTATION_H
#define VQENGINE_TYPES_EPLANNOTATION_H

#include <cstdint>
#include <memory>

#include "types/ObjectScaffold.h"
#include "types/ObjectVisitorVeneer.h"
#include "types/ParseString.h"
#include "types/ToString.h"

namespace com::veloq::zavuvivivu {

class EPLAnnotation : public ObjectScaffold<EPLAnnotation, ObjectVisitorVeneer<ZavuvivivuStruct> > {
 public:
  // The bytes the memory profiler counts for one value.
  static constexpr uint64_t kProfiledSize = 88;

  // An unowned annotation of annotationType without argument values (every
  // field null).
  explicit EPLAnnotation(ZavuvivivuType* annotationType);
  // An annotation of type holding values (one per member, taken over).
  EPLAnnotation(ZavuvivivuType* type, const ZavuvivivuValue* values, const visitors::Initialise& v);
  // The creation visitors (MakeInstance.h).
  EPLAnnotation(ZavuvivivuType* type, const visitors::Initialise& v);
  EPLAnnotation(EPLAnnotation* source, const visitors::CopyAcyclic& v);
  EPLAnnotation(EPLAnnotation* source, const visitors::CopyShape& v);
  EPLAnnotation(EPLAnnotation* source, const visitors::CopyForCC& v);
  EPLAnnotation(ZavuvivivuType* type, const visitors::RecoveryCreation& v);

  // An unowned annotation of type holding values, shared by the definitions
  // it annotates; the last holder deletes it with its argument values.
  static std::shared_ptr<EPLAnnotation> make(ZavuvivivuType* type, const ZavuvivivuValue* values);

  ZavuvivivuType* getAnnotationType() const { return getType(); }

  // The text form (see the file comment).
  void applyVisitor(visitors::ToString& v);
  void applyVisitor(visitors::ParseString& v);
};

}  // namespace com::veloq::zavuvivivu

#endif
