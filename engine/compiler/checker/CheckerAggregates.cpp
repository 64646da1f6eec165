// What the name checks and using declarations ask of aggregate families.
#include "compiler/checker/CheckerSupport.h"
#include "types/AggregateFamilyView.h"

namespace com::veloq::zavuvivivu::checker {

bool isAggregateFamily(NamedObject* named) { return dynamic_cast<AggregateFamilyView*>(named) != nullptr; }

std::string aggregateFamilyFile(NamedObject* named) {
  auto* family = dynamic_cast<AggregateFamilyView*>(named);
  AggregateTypeView* first = family == nullptr ? nullptr : family->getFirst();
  return first == nullptr ? std::string() : first->getFilename();
}

bool isAggregateType(ZavuvivivuTypeDependent* owner) { return dynamic_cast<AggregateTypeView*>(owner) != nullptr; }

}  // namespace com::veloq::zavuvivivu::checker
