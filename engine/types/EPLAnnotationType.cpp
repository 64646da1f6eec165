/*
 * Defines an annotation type whose constructor exists as a signature only. Members are added
 * first, then activate turns them into the parameters of "::init::" and completes the base
 * activation. The data conversions are one-way: toData gives a fixed text, whereas parse refuses.
 */
#include "types/EPLAnnotationType.h"

#include <vector>

#include "connectivity/data_t.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuRoutine.h"

namespace com::veloq::zavuvivivu {

EPLAnnotationType::Constructor::Constructor(EPLAnnotationType* owner, unsigned paramCount,
                                            ZavuvivivuType* const* paramTypes)
    : ZavuvivivuMethod(owner, "::init::", paramCount, owner, paramTypes, true, true, nullptr, nullptr, noEscapes,
                       false) {}

ZavuvivivuMethod::CallResult EPLAnnotationType::Constructor::methodImplementation(MThread*, ZavuvivivuValue*) {
  // The compiler builds annotation values itself; this signature only
  // checks their arguments.
  throw ZavuvivivuException("Annotation constructors cannot be run", "OtherInternalException");
}

EPLAnnotationType::EPLAnnotationType(const char* name, NamedParent* parent, uint64_t targetKinds)
    : TypeScaffold(name, parent, false), targetKinds(targetKinds) {
  isValueType = false;
}

void EPLAnnotationType::activate() {
  // A second activation keeps the existing constructor, so a member added after the first one does
  // not reach the signature.
  if (getRoutine("::init::") == nullptr) {
    std::vector<ZavuvivivuType*> paramTypes;
    // Only a starting capacity; a type with more than 32 members still works.
    paramTypes.reserve(32);
    for (unsigned i = 0; i < numMembers(); ++i) paramTypes.push_back(getMemberType(i));
    addMethod(new Constructor(this, numMembers(), paramTypes.data()));
  }
  TypeScaffold::activate();
}

bool EPLAnnotationType::visible() const { return false; }

// Ignores the value, so a null annotation gives the same text as any other and nothing of its
// fields is kept.
ZavuvivivuType::data_t EPLAnnotationType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) {
  return data_t("This was an annotation");
}

void EPLAnnotationType::parse(ZavuvivivuValue& out, DataParseArgs&) {
  // Cleared before the throw, so that a caller that catches the exception is not left with an old
  // value in out.
  out = ZavuvivivuValue();
  throw ZavuvivivuException("Illegal to try to send an annotation into a zavuvivivu", "OtherInternalException");
}

}  // namespace com::veloq::zavuvivivu
