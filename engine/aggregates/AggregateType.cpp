#include "aggregates/AggregateType.h"

#include "aggregates/AggregateFamily.h"
#include "connectivity/data_t.h"
#include "persistence/PersistInterface.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuException.h"
#include "types/ZavuvivivuRoutine.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

void copyTypes(const vqtl::Vector<ZavuvivivuType*>& from, vqtl::Vector<ZavuvivivuType*>& to) {
  to.setCount(0);
  to.grow(from.count());
  for (unsigned long i = 0; i < from.count(); ++i) to.add(from[i]);
}

}  // namespace

AggregateType::Sig::Sig(const vqtl::Vector<ZavuvivivuType*>& types, WindowKind kind) : windowKind(kind) {
  copyTypes(types, argTypes);
}

AggregateType::Sig::Sig(const Sig& other) : windowKind(other.windowKind) { copyTypes(other.argTypes, argTypes); }

AggregateType::Sig& AggregateType::Sig::operator=(const Sig& other) {
  if (this != &other) {
    copyTypes(other.argTypes, argTypes);
    windowKind = other.windowKind;
  }
  return *this;
}

std::string AggregateType::Sig::makeName() const {
  std::string name = "(";
  for (unsigned long i = 0; i < argTypes.count(); ++i) {
    if (i != 0) name += ", ";
    name += argTypes[i]->getFullName();
  }
  name += ")";
  if (windowKind == bounded) name += "[bounded]";
  if (windowKind == unbounded) name += "[unbounded]";
  return name;
}

AggregateType::AggregateType(AggregateFamily* family, const Sig& signature, ZavuvivivuType* result)
    : ZavuvivivuObjectBaseType(signature.makeName().c_str(), family, false), sig(signature), returnType(result) {}

AggregateType::~AggregateType() {
  if (table) {
    persistence::PersistInterface* store = persistence::PersistInterface::singleton;
    if (store != nullptr && store->isEnabled()) store->deleteTable(table);
    table.reset();
  }
}

ZavuvivivuRoutine* AggregateType::getInitRoutine() { return getRoutine("init"); }
ZavuvivivuRoutine* AggregateType::getAddRoutine() { return getRoutine("add"); }
ZavuvivivuRoutine* AggregateType::getRemoveRoutine() { return getRoutine("remove"); }
ZavuvivivuRoutine* AggregateType::getValueRoutine() { return getRoutine("value"); }

ZavuvivivuType* AggregateType::getMetadataType() {
  ZavuvivivuRoutine* add = getAddRoutine();
  return add == nullptr ? nullptr : add->getCallableType()->getReturnType();
}

bool AggregateType::usesItemMetadata() { return getMetadataType() != nullptr; }

ZavuvivivuType::data_t AggregateType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) {
  return data_t("This was an aggregate");
}

void AggregateType::parse(ZavuvivivuValue& out, DataParseArgs&) {
  out = ZavuvivivuValue();
  throw ZavuvivivuException("Illegal to try to send an aggregate into a zavuvivivu", "OtherInternalException");
}

}  // namespace com::veloq::zavuvivivu::esq
