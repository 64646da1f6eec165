/*
 * Writes, reads and recovers an instance by walking its slots in index order. Both text walks set
 * the visitor's valueType before handing over a slot, so the two loops must keep the same order.
 */
#include "aggregates/MSAggregateInstance.h"

#include "aggregates/MSAggregateType.h"

namespace com::veloq::zavuvivivu::esq {

const uint64_t MSAggregateInstance::kProfiledSize = sizeof(MSAggregateInstance);

void MSAggregateInstance::applyVisitor(visitors::ToString& v) {
  for (unsigned i = 0; i < fieldCount(); ++i) {
    v.valueType = fieldType(i);
    v.writeValue(field(i));
  }
}

void MSAggregateInstance::applyVisitor(visitors::ParseString& v) {
  for (unsigned i = 0; i < fieldCount(); ++i) {
    v.valueType = fieldType(i);
    v.parseValue(field(i));
    v.eventString.skipSpaces();
  }
}

void MSAggregateInstance::deepRecoverObjects(std::vector<ZavuvivivuValue>& objects, const std::string& routine) {
  if (getIndex() == 1) return;
  checkWalkDepth();
  // Set before the members are walked, so a cycle leading back here stops at the index test above.
  setIndex(1);
  forEachObjectField([&](ZavuvivivuType*, ZavuvivivuValue& f) {
    if (f.o->getIndex() != 1) f.o->deepRecoverObjects(objects, routine);
    return false;
  });
  if (static_cast<MSAggregateType*>(getType())->getRoutine(routine) != nullptr) {
    // Pushed after the walk, so members first reached from here precede their holder.
    objects.push_back(ZavuvivivuValue::fromObject(this));
  }
}

}  // namespace com::veloq::zavuvivivu::esq
