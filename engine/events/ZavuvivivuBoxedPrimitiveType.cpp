/*
 * Wraps a primitive value in a one-field event and lets that event print, serialise and parse as
 * the bare primitive. Boxing hands the value to the event factory, which copies it into slot 0;
 * the output conversions take it from there and pass it to primitive_. Parsing text runs the other
 * way: the primitive reads first, then box() makes the event.
 */
#include "events/ZavuvivivuBoxedPrimitiveType.h"

#include "connectivity/data_t.h"
#include "events/ZavuvivivuEvent.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuPrimitiveType.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuBoxedPrimitiveType::ZavuvivivuBoxedPrimitiveType(const std::string& name, ZavuvivivuType* primitive)
    : ZavuvivivuEventType(name, NameStore::root, true, true), primitive_(primitive) {
  boxed_ = true;
  // A box travels inside events but is never an event of its own.
  isSendable = false;
  // The only member, so it gets slot 0, the one toString and toData read.
  addMember(new ZavuvivivuMember("value", primitive));
  activate();
}

ZavuvivivuEvent* ZavuvivivuBoxedPrimitiveType::box(ZavuvivivuValue value, const CorrObjBaseConstructorArgs& args) {
  return ZavuvivivuEvent::factory(this, args, &value);
}

ZavuvivivuObjectBase* ZavuvivivuPrimitiveType::box(ZavuvivivuValue value, const CorrObjBaseConstructorArgs& args) const {
  // The cast is unchecked: getBoxedType() has to give a ZavuvivivuBoxedPrimitiveType.
  return static_cast<ZavuvivivuBoxedPrimitiveType*>(getBoxedType())->box(value, args);
}

bool ZavuvivivuBoxedPrimitiveType::visible() const { return false; }

void ZavuvivivuBoxedPrimitiveType::toString(ZavuvivivuValue v, StringBuffer& out, bool full,
                                            unsigned* backRefCounter) {
  primitive_->toString(static_cast<ZavuvivivuEvent*>(v.o)->slot(0), out, full, backRefCounter);
}

ZavuvivivuType::data_t ZavuvivivuBoxedPrimitiveType::toData(ZavuvivivuValue v, unsigned* backRefCounter,
                                                             const DataSerialiseArgs& args) {
  return primitive_->toData(static_cast<ZavuvivivuEvent*>(v.o)->slot(0), backRefCounter, args);
}

void ZavuvivivuBoxedPrimitiveType::parse(ZavuvivivuValue& out, StringParseArgs& args) {
  ZavuvivivuValue value;
  // Read before boxing: if this throws, no box has been made and out is untouched.
  primitive_->parse(value, args);
  out = ZavuvivivuValue::fromObject(box(value, args.constructorArgs));
}

void ZavuvivivuBoxedPrimitiveType::parse(ZavuvivivuValue&, DataParseArgs&) {}

}  // namespace com::veloq::zavuvivivu
