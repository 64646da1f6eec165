/*
 * Routines are looked up by name on each request, and whether items carry metadata is derived from
 * the return type of "add" instead of being stored.
 */
#include "aggregates/AggregateType.h"

#include "aggregates/AggregateFamily.h"
#include "connectivity/data_t.h"
#include "persistence/PersistInterface.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuRoutine.h"

namespace com::veloq::zavuvivivu::esq {

// The base takes its name from the parameter, since the member sig is not yet constructed when the
// base is.
AggregateType::AggregateType(AggregateFamily* family, const Sig& signature, ZavuvivivuType* result)
    : AggregateTypeView(signature.makeName().c_str(), family), sig(signature), returnType(result) {}

AggregateType::~AggregateType() {
  if (table) {
    // A table may outlast the open store; with the store null or disabled, only this reference is
    // dropped.
    persistence::PersistInterface* store = persistence::PersistInterface::singleton;
    if (store != nullptr && store->isEnabled()) store->deleteTable(table);
    table.reset();
  }
}

ZavuvivivuRoutine* AggregateType::getInitRoutine() { return getRoutine("init"); }
ZavuvivivuRoutine* AggregateType::getAddRoutine() { return getRoutine("add"); }
ZavuvivivuRoutine* AggregateType::getRemoveRoutine() { return getRoutine("remove"); }
ZavuvivivuRoutine* AggregateType::getValueRoutine() { return getRoutine("value"); }

// Null both without an "add" and when "add" returns nothing, so usesItemMetadata is false in
// either case.
ZavuvivivuType* AggregateType::getMetadataType() {
  ZavuvivivuRoutine* add = getAddRoutine();
  return add == nullptr ? nullptr : add->getCallableType()->getReturnType();
}

bool AggregateType::usesItemMetadata() { return getMetadataType() != nullptr; }

ZavuvivivuType::data_t AggregateType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) {
  return data_t("This was an aggregate");
}

void AggregateType::parse(ZavuvivivuValue& out, DataParseArgs&) {
  // Cleared before the throw, so the caller is not left with a stale value.
  out = ZavuvivivuValue();
  throw ZavuvivivuException("Illegal to try to send an aggregate into a zavuvivivu", "OtherInternalException");
}

}  // namespace com::veloq::zavuvivivu::esq
