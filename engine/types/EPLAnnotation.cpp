/*
 * Builds annotation records and converts them to and from text. The constructors only forward to
 * ObjectScaffold, while make adds shared ownership on top. The two applyVisitor methods walk the
 * fields in the same order and must stay in step, so that text written by one can be read by the
 * other.
 */
#include "types/EPLAnnotation.h"

#include "types/EPLAnnotationType.h"

namespace com::veloq::zavuvivivu {

EPLAnnotation::EPLAnnotation(ZavuvivivuType* annotationType)
    : ObjectScaffold(annotationType, visitors::RecoveryCreation(ZavuvivivuObjectBase::nullArgs, 0)) {}

EPLAnnotation::EPLAnnotation(ZavuvivivuType* type, const ZavuvivivuValue* values, const visitors::Initialise& v)
    : ObjectScaffold(type, values, v) {}

EPLAnnotation::EPLAnnotation(ZavuvivivuType* type, const visitors::Initialise& v) : ObjectScaffold(type, v) {}

EPLAnnotation::EPLAnnotation(EPLAnnotation* source, const visitors::CopyAcyclic& v) : ObjectScaffold(source, v) {}

EPLAnnotation::EPLAnnotation(EPLAnnotation* source, const visitors::CopyShape& v) : ObjectScaffold(source, v) {}

EPLAnnotation::EPLAnnotation(EPLAnnotation* source, const visitors::CopyForCC& v) : ObjectScaffold(source, v) {}

EPLAnnotation::EPLAnnotation(ZavuvivivuType* type, const visitors::RecoveryCreation& v) : ObjectScaffold(type, v) {}

std::shared_ptr<EPLAnnotation> EPLAnnotation::make(ZavuvivivuType* type, const ZavuvivivuValue* values) {
  visitors::Initialise unowned(ZavuvivivuObjectBase::nullArgs);
  auto* annotation = new (unowned.args) EPLAnnotation(type, values, unowned);
  // The record was made by a new that takes construction arguments, so the pointer gets deepDelete
  // in place of its default delete expression.
  return std::shared_ptr<EPLAnnotation>(annotation, [](EPLAnnotation* a) { a->deepDelete(); });
}

void EPLAnnotation::applyVisitor(visitors::ToString& v) {
  v.out << getType()->getFullName().c_str();
  // The stepper supplies the brackets and commas, and is stepped once after each field: two fields
  // give "Name(a,b)".
  visitors::ToString::Stepper stepper(v, "(,)", fieldCount());
  for (unsigned i = 0; i < fieldCount(); ++i) {
    // The visitor handles a bare value, so its type has to be set before each call.
    v.valueType = fieldType(i);
    v.writeValue(field(i));
    stepper.step();
  }
}

void EPLAnnotation::applyVisitor(visitors::ParseString& v) {
  v.eventString.expect(getType()->getFullName().c_str());
  v.eventString.expect('(');
  for (unsigned i = 0; i < fieldCount(); ++i) {
    // The comma is expected before every field but the first, so a trailing comma such as
    // "Name(1,)" is not taken as the end of the list.
    if (i != 0) v.eventString.expect(',');
    v.valueType = fieldType(i);
    v.parseValue(field(i));
    // Lets spaces stand between a value and the comma or bracket after it.
    v.eventString.skipSpaces();
  }
  v.eventString.expect(')');
}

}  // namespace com::veloq::zavuvivivu
