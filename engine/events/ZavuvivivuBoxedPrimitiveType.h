// ZavuvivivuBoxedPrimitiveType: the event type that holds one primitive value
// (integer, decimal, float, boolean) as an object, so that an `any` can hold it.
//
// A box is an event of this type with one field, "value", of the primitive
// type. Its text and connectivity-data forms are those of the primitive
// alone (a box of 42 prints "42", without type name or brackets), so that an
// any writes the held primitive's own text. Parsing text reads one primitive
// value and wraps it in a new box; parsing connectivity data leaves the
// output slot unchanged. The type is not visible in name listings and cannot
// be sent as an event.
//
// One instance per primitive type exists for the whole process, made during
// static initialisation after the primitive types and held in
// ZavuvivivuType::boxedIntegerType, boxedDecimalType, boxedFloatType and
// boxedBooleanType. Like every event type with built-in methods, a box type
// carries the event methods, ::init::, parse and canParse.
//
// Thread safety: as ZavuvivivuEventType; the type object does not change
// after start-up.
#ifndef VQENGINE_EVENTS_ZAVUVIVIVUBOXEDPRIMITIVETYPE_H
#define VQENGINE_EVENTS_ZAVUVIVIVUBOXEDPRIMITIVETYPE_H

#include "events/ZavuvivivuEventType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEvent;

class ZavuvivivuBoxedPrimitiveType final : public ZavuvivivuEventType {
 public:
  // The box type name (for example "..Integer") in the root namespace, with
  // the one field "value" of type primitive.
  ZavuvivivuBoxedPrimitiveType(const std::string& name, ZavuvivivuType* primitive);

  // A new box holding value, for the owner in args.
  ZavuvivivuEvent* box(ZavuvivivuValue value, const CorrObjBaseConstructorArgs& args);
  // The type of the one field.
  ZavuvivivuType* getPrimitive() const { return primitive_; }

  bool visible() const override;
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;

 private:
  ZavuvivivuType* primitive_;
};

}  // namespace com::veloq::zavuvivivu

#endif
