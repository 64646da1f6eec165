// EPLAnnotationType: the type object of one annotation type. Its members
// are the annotation's parameters, in order; its values are EPLAnnotation
// records.
//
// targetKinds says where the annotation may be written (bits kOnEvents,
// kOnMonitors, kOnActions, kOnMembers); the compiler refuses it elsewhere.
// The type is invisible to name lookups that do not ask for invisible
// objects, so event text cannot name it, and it is not a value type. Its
// one method is the constructor "::init::" (Constructor), whose signature
// (one parameter per member) the compiler checks annotation arguments
// against; the compiler builds the values itself, so running it is an
// internal error. activate() makes it from the members present: the
// start-up code calls it once all members are added.
//
// Errors: setEntry/setField refuse (TypeScaffold); an annotation read from
// connectivity data raises ZavuvivivuException "Illegal to try to send an
// annotation into a zavuvivivu" ("OtherInternalException"); text that does
// not match the form raises the ParseException of EventString::expect.
//
// Thread safety: created at start-up and read-only afterwards.
#ifndef VQENGINE_TYPES_EPLANNOTATIONTYPE_H
#define VQENGINE_TYPES_EPLANNOTATIONTYPE_H

#include <cstdint>
#include <memory>

#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "types/EPLAnnotation.h"
#include "types/TypeScaffold.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuObjectBaseType.h"

namespace com::veloq::zavuvivivu {

class EPLAnnotationType
    : public TypeScaffold<EPLAnnotationType, ZavuvivivuObjectBaseType>,
      public ObjectScaffold<EPLAnnotation, ObjectVisitorVeneer<ZavuvivivuStruct> >::TypeImplementation {
 public:
  static constexpr uint64_t kOnEvents = 0x1;
  static constexpr uint64_t kOnMonitors = 0x2;
  static constexpr uint64_t kOnActions = 0x4;
  static constexpr uint64_t kOnMembers = 0x8;

  // "::init::": static, with side effects, one parameter per member, the
  // annotation type as result.
  class Constructor : public ZavuvivivuMethod {
   public:
    Constructor(EPLAnnotationType* owner, unsigned paramCount, ZavuvivivuType* const* paramTypes);
    // Raises ZavuvivivuException ("OtherInternalException").
    CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
  };

  // An inactive annotation type named name under parent; add the members,
  // then activate().
  EPLAnnotationType(const char* name, NamedParent* parent, uint64_t targetKinds);

  // Adds "::init::" from the current members (once).
  void activate() override;
  bool visible() const override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  // Refuses: see the file comment. Leaves out null.
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
  using TypeScaffold::parse;

  // Always null: annotation values are never persisted.
  std::shared_ptr<persistence::Table<persistence::ObjectHeader> > table;
  uint64_t targetKinds;
};

}  // namespace com::veloq::zavuvivivu

#endif
