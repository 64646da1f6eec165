// AggregateTypeView: what the layers below aggregates/ (the checker, the
// code generator, the code pages, the name store's placeholders) see of the
// ROZ type of one signature of an aggregate function. aggregates/
// (AggregateType) implements it; those layers find one by a dynamic_cast
// of a named object or type and never name the aggregates' own classes.
//
// A signature is the argument types in call order plus the kind of window
// the aggregate serves; its makeName text ("(integer)[bounded]",
// "(float, float)") names the type under its family.
//
//   auto* aggregate = dynamic_cast<AggregateTypeView*>(meta->typeObject);
//   if (aggregate != nullptr && aggregate->getRemoveRoutine() != nullptr) ...
//
// Thread safety: as ZavuvivivuType (built and destroyed under the name
// store's change locks, read afterwards without locks).
#ifndef VQENGINE_TYPES_AGGREGATETYPEVIEW_H
#define VQENGINE_TYPES_AGGREGATETYPEVIEW_H

#include <cstdint>
#include <string>

#include "types/ZavuvivivuObjectBaseType.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuRoutine;

class AggregateTypeView : public ZavuvivivuObjectBaseType {
 public:
  // The window kinds a signature serves.
  enum WindowKind : uint32_t { bounded = 0, unbounded = 1, either = 2 };

  struct Sig {
    Sig() = default;
    Sig(const vqtl::Vector<ZavuvivivuType*>& types, WindowKind kind);
    Sig(const Sig& other);
    Sig& operator=(const Sig& other);

    // "(" the argument types' names joined by ", " ")" then "[bounded]",
    // "[unbounded]" or nothing for either.
    std::string makeName() const;

    vqtl::Vector<ZavuvivivuType*> argTypes;
    WindowKind windowKind = either;
  };

  // The type named name under family (an AggregateFamilyView).
  AggregateTypeView(const char* name, NamedParent* family) : ZavuvivivuObjectBaseType(name, family, false) {}

  virtual const Sig& getSig() const = 0;
  virtual ZavuvivivuType* getReturnType() const = 0;

  // The routines the framework calls ("init", "add", "remove", "value"),
  // by name only; null when absent.
  virtual ZavuvivivuRoutine* getInitRoutine() = 0;
  virtual ZavuvivivuRoutine* getAddRoutine() = 0;
  virtual ZavuvivivuRoutine* getRemoveRoutine() = 0;
  virtual ZavuvivivuRoutine* getValueRoutine() = 0;
  // Whether "add" returns metadata to be kept with each item, and its type
  // (null when "add" returns nothing or is missing).
  virtual bool usesItemMetadata() = 0;
  virtual ZavuvivivuType* getMetadataType() = 0;

  // A query's instance is never empty: a recovered slot admits only an
  // instance of this type.
  bool admitsRecovered(ZavuvivivuObjectBase* object) override { return isOwnValue(object); }
};

}  // namespace com::veloq::zavuvivivu

#endif
