// What the name checks and using declarations ask of aggregate families.
#include "aggregates/AggregateFamily.h"
#include "compiler/checker/CheckerSupport.h"

namespace com::veloq::zavuvivivu::checker {

bool isAggregateFamily(NamedObject* named) { return dynamic_cast<esq::AggregateFamily*>(named) != nullptr; }

std::string aggregateFamilyFile(NamedObject* named) {
  auto* family = dynamic_cast<esq::AggregateFamily*>(named);
  esq::AggregateType* first = family == nullptr ? nullptr : family->getFirst();
  return first == nullptr ? std::string() : first->getFilename();
}

bool isAggregateType(ZavuvivivuTypeDependent* owner) { return dynamic_cast<esq::AggregateType*>(owner) != nullptr; }

}  // namespace com::veloq::zavuvivivu::checker
