/*
 * Carries a bound value to its place in an instance: a timer duration slot, or one dimension of a
 * match volume. The volume path asks the virtual operation() which comparison its class stands for
 * and leaves the writing to the field type, through applyOperation.
 */
#include "java/expressions/PreparedEventExpressionSetter.h"

#include "java/expressions/PreparedEmbeddedEventExpression.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

// The type goes unused: setGeneric has already refused a value not of the parameter's type, so
// value.f is the member that was filled.
void PEEETimerSetter::set(ZavuvivivuValue value, ZavuvivivuType*, PreparedEmbeddedEventExpression* target) {
  target->setTimerDuration(timerSlot, value.f);
}

void PEEEHyperVolumeSetter::set(ZavuvivivuValue value, ZavuvivivuType* type, PreparedEmbeddedEventExpression* target) {
  applyOperation(operation(), *target->getVolume(volumeIndex), type, fieldIndex, value);
}

void PEEEHyperVolumeSetter::applyOperation(Operation operation, HyperVolume& volume, ZavuvivivuType* type,
                                           unsigned fieldIndex, ZavuvivivuValue value) {
  // There is no default: an Operation added without a case here would write nothing.
  switch (operation) {
    case Operation::kExactMatch: type->singleValueEventExpImpl(volume, fieldIndex, value); break;
    case Operation::kLessThan: type->lessThanEventExpImpl(volume, fieldIndex, value); break;
    case Operation::kLessThanEqual: type->lessThanEqualEventExpImpl(volume, fieldIndex, value); break;
    case Operation::kGreaterThan: type->greaterThanEventExpImpl(volume, fieldIndex, value); break;
    case Operation::kGreaterThanEqual: type->greaterThanEqualEventExpImpl(volume, fieldIndex, value); break;
    case Operation::kLHS: type->lhsRangedValueEventExpImpl(volume, fieldIndex, value); break;
    case Operation::kLHSExclusive: type->lhsExclusiveRangedValueEventExpImpl(volume, fieldIndex, value); break;
    case Operation::kRHS: type->rhsRangedValueEventExpImpl(volume, fieldIndex, value); break;
    case Operation::kRHSExclusive: type->rhsExclusiveRangedValueEventExpImpl(volume, fieldIndex, value); break;
  }
}

}  // namespace com::veloq::zavuvivivu
