#include "types/PersistentClosure.h"

#include "execution/Context.h"
#include "execution/MThread.h"
#include "persistence/RecoveredObjects.h"
#include "runtime/ObjectHeader.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuRoutine.h"

namespace com::veloq::zavuvivivu {

using persistence::ObjectHeader;

PersistentClosure::PersistentClosure(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args,
                                     ZavuvivivuDynamicCallable* routine, ZavuvivivuValue bound, bool recovering)
    : ZavuvivivuClosure(type, args, routine, bound, recovering), owner_(args.owner) {}

PersistentClosure* PersistentClosure::make(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args,
                                           ZavuvivivuDynamicCallable* routine, ZavuvivivuValue bound,
                                           MThread* instance) {
  auto* closure = new (args) PersistentClosure(type, args, routine, bound, false);
  if (instance != nullptr && instance->getContext() != nullptr) closure->init(*instance->getContext());
  try {
    closure->persist();
  } catch (...) {
    delete closure;
    throw;
  }
  return closure;
}

PersistentClosure* PersistentClosure::makeRecovering(const CorrObjBaseConstructorArgs& args) {
  return new (args) PersistentClosure(nullptr, args, nullptr, ZavuvivivuValue(), true);
}

PersistentClosure::~PersistentClosure() {
  if (ZavuvivivuDynamicCallableType::tableClosures != nullptr && getObjId() != 0) {
    ObjectHeader header(owner_, getObjId());
    ZavuvivivuDynamicCallableType::tableClosures->removeRow(header);
  }
}

void PersistentClosure::persist() {
  auto& table = ZavuvivivuDynamicCallableType::tableClosures;
  if (table == nullptr) return;
  auto* routine = dynamic_cast<ZavuvivivuRoutine*>(getRoutine());
  persistence::TypedValuesImpl<8, 1> values(table->getSchema().userTypes());
  values.setValue(0, persistence::REFERENCE,
                  persistence::cellOf(static_cast<int64_t>(routine == nullptr ? 0 : routine->getObjId())));
  ZavuvivivuType* boundType = nullptr;
  if (auto* callable = dynamic_cast<ZavuvivivuDynamicCallableType*>(routine == nullptr ? nullptr : routine->getType());
      callable != nullptr && callable->getParamCount() != 0) {
    boundType = callable->getParamType(0);
  }
  if (boundType != nullptr) {
    values.setValueType(1, boundType);
    values.setValue(2, persistence::ANY, getBound());
  }
  ObjectHeader header(owner_, getObjId());
  table->updateRow(header, std::move(values));
}

void PersistentClosure::recoverValues(const persistence::TypedValuesImpl<8, 1>& row,
                                      persistence::RecoveredObjects* recovered) {
  if (row.size() == 0 || recovered == nullptr) return;
  auto* routine = dynamic_cast<ZavuvivivuRoutine*>(recovered->find(row[0].u));
  if (routine == nullptr) return;
  auto* callable = routine->getCallableType();
  ZavuvivivuType* boundType = callable->getParamCount() == 0 ? nullptr : callable->getParamType(0);
  ZavuvivivuValue bound;
  if (row.size() > 2) {
    bound = persistence::TypedValuesImpl<8, 1>::getValue(row[2], row.kindOf(2), MThread::getCorrObjConsArgs(owner_),
                                                         recovered);
  }
  fill(boundType, routine, bound);
}

}  // namespace com::veloq::zavuvivivu
