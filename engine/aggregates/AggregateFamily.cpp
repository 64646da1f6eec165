/*
 * Registers the hooks through which the lower layers create aggregate families, and implements how
 * a family picks, lists and drops its members. A static object installs the hooks during start-up;
 * after that a declared aggregate arrives through declareFamily and a call is matched through get.
 * Members are the family's children in the name store, so each lookup casts them to AggregateType
 * and passes over the others.
 */
#include "aggregates/AggregateFamily.h"

#include <cstring>

#include "aggregates/MSAggregateType.h"
#include "types/AggregateFamilyRegistry.h"
#include "types/NameStore.h"
#include "types/NameStoreInfo.h"
#include "types/ZavuvivivuType.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

AggregateTypeView* declareFamily(const std::string& name, NamedParent* parent, const AggregateTypeView::Sig& sig,
                                 ZavuvivivuType* returnType) {
  auto* family = new AggregateFamily(name, parent);
  return new MSAggregateType(family, sig, returnType);
}

// Installed before the built-in types' initialisers (priority 200) make the
// compiler's placeholder aggregate through them.
struct RegistryHooks {
  RegistryHooks() { AggregateFamilyRegistry::install({&declareFamily, &AggregateFamily::initialiseBuiltins}); }
};
// Lower init_priority numbers are constructed first, so 150 runs ahead of 200.
RegistryHooks registryHooks __attribute__((init_priority(150)));

}  // namespace

AggregateFamily::AggregateFamily(const std::string& name, NamedParent* parent) : AggregateFamilyView(name, parent) {}

AggregateType* AggregateFamily::get(const AggregateType::Sig& sig) {
  // Trying the name first lets an exact member win over an `any` member that stands earlier among
  // the children.
  if (auto* exact = dynamic_cast<AggregateType*>(getChild(sig.makeName()))) return exact;
  for (NamedObject* child : getChildren()) {
    auto* member = dynamic_cast<AggregateType*>(child);
    if (member == nullptr || member->sig.windowKind != sig.windowKind ||
        member->sig.argTypes.count() != sig.argTypes.count()) {
      continue;
    }
    bool fits = true;
    // With no arguments the loop never runs and fits stays true. For a call (float, string), a
    // member (any, string) fits and (any, float) fails at position 1.
    for (unsigned long i = 0; i < sig.argTypes.count() && fits; ++i) {
      ZavuvivivuType* param = member->sig.argTypes[i];
      fits = param == sig.argTypes[i] || param == ZavuvivivuType::anyType;
    }
    if (fits) return member;
  }
  return nullptr;
}

AggregateType* AggregateFamily::getFirst() {
  for (NamedObject* child : getChildren()) {
    if (auto* member = dynamic_cast<AggregateType*>(child)) return member;
  }
  return nullptr;
}

void AggregateFamily::remove(const std::string& localName) {
  children().remove(localName);
  // Nothing may touch the family after this delete. The isDestructing test keeps a removal made
  // during destruction from deleting it again.
  if (children().size() == 0 && !isDestructing(this)) delete this;
}

void AggregateFamily::listContents(NameStoreInfo& info) {
  if (isBuiltin()) return;
  NamedAggregateInfo entry;
  NamedParent* package = getParent();
  entry.packageName = strdup(package == nullptr ? "" : package->getFullName().c_str());
  entry.name = strdup(getLocalName().c_str());
  // strdup returns null when memory runs out, so both copies are checked before the entry is
  // added.
  if (entry.packageName == nullptr || entry.name == nullptr) vq_outOfMemory();
  info.aggregates.add(entry);
}

}  // namespace com::veloq::zavuvivivu::esq
