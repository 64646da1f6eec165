#include "types/AggregateFamilyRegistry.h"

#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

namespace {

AggregateFamilyRegistry::Hooks installed;

void requireInstalled(bool present) {
  if (!present) throw ZavuvivivuException("No aggregate functions are available", "OtherInternalException");
}

}  // namespace

void AggregateFamilyRegistry::install(const Hooks& hooks) { installed = hooks; }

AggregateTypeView* AggregateFamilyRegistry::declare(const std::string& name, NamedParent* parent,
                                                    const AggregateTypeView::Sig& sig, ZavuvivivuType* returnType) {
  requireInstalled(installed.declare != nullptr);
  return installed.declare(name, parent, sig, returnType);
}

void AggregateFamilyRegistry::initialiseBuiltins() {
  requireInstalled(installed.initialiseBuiltins != nullptr);
  installed.initialiseBuiltins();
}

}  // namespace com::veloq::zavuvivivu
