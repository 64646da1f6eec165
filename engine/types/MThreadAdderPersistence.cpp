// The rows of spawns queued at a snapshot: an adder's "+MThreadAdder" row
// (its action's qualified name) and "+MThreadAdderParams" rows (one per
// argument, typed by the action's parameter), written, removed, and at the
// restart made adders again. Defined with the types because the rows are
// read and written through the action, its parameter types and its owner
// in the name store.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "execution/MThread.h"
#include "execution/MThreadAdder.h"
#include "execution/MThreadRecoverer.h"
#include "execution/RecoveredObjects.h"
#include "runtime/EngineLogger.h"
#include "runtime/PersistenceException.h"
#include "runtime/RecoveredSlot.h"
#include "runtime/Schema.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;
using persistence::MThreadIndexHeader;
using persistence::ObjectHeader;
using persistence::PersistenceException;
using persistence::TypedValuesImpl;

ZavuvivivuType* MThreadAdder::paramType(const ZavuvivivuAction* action, unsigned i) {
  ZavuvivivuDynamicCallableType* callable = action->getCallableType();
  return callable != nullptr && i < callable->getParamCount() ? callable->getParamType(i) : nullptr;
}

bool MThreadAdder::isReferenceParam(const ZavuvivivuAction* action, unsigned i) {
  // An `any` parameter is written as a reference too (setValueType).
  const persistence::TypeDisc kind = persistence::Schema::getType(paramType(action, i));
  return kind == persistence::REFERENCE || kind == persistence::REFERENCE_OR_STRING;
}

void MThreadAdder::persistImpl() {
  if (adderTable == nullptr || adderParamsTable == nullptr || instance_ == nullptr) return;
  const uint64_t instanceId = instance_->getId();
  {
    persistence::TypedValuesImpl<8, 1> row(adderTable->getSchema().userTypes());
    const std::string target = action_->makeFQName();
    row.setValue(0, persistence::STRING, persistence::cellOfText(target.c_str()));
    ObjectHeader header(instanceId, getObjId());
    adderTable->updateRow(header, std::move(row));
  }
  const unsigned n = action_->getParamCount();
  for (unsigned i = 0; i < n; ++i) {
    persistence::TypedValuesImpl<8, 1> row(adderParamsTable->getSchema().userTypes());
    row.setValueType(0, paramType(action_, i));
    row.setValue(1, static_cast<unsigned>(persistence::ANY), args_[i]);
    MThreadIndexHeader header(instanceId, i);
    adderParamsTable->updateRow(header, std::move(row));
  }
  persisted_ = 1;
}

void MThreadAdder::removeRows(uint64_t instanceId) {
  if (adderTable == nullptr || adderParamsTable == nullptr) return;
  ObjectHeader header(instanceId, getObjId());
  adderTable->removeRow(header);
  const unsigned n = action_->getParamCount();
  for (unsigned i = 0; i < n; ++i) {
    MThreadIndexHeader params(instanceId, i);
    adderParamsTable->removeRow(params);
  }
}

void MThreadAdder::recoverValues(const persistence::TypedValuesImpl<8, 1>&, persistence::RecoveredObjects* recovered) {
  if (persisted_ != 0) return;
  const unsigned n = action_->getParamCount();
  for (unsigned i = 0; i < n; ++i) {
    if (!isReferenceParam(action_, i)) continue;
    persistence::CellValue id;
    id.u = args_[i].u;
    args_[i] = ZavuvivivuValue();
    if (recovered == nullptr) continue;
    // Held to the parameter's type as every recovered reference is: the
    // spawned instance would run with a value its type cannot have.
    args_[i] = TypedValuesImpl<8, 1>::getValue(
        id, persistence::REFERENCE, CorrObjBaseConstructorArgs(nullptr), recovered,
        persistence::RecoveredSlot(paramType(action_, i), [this, i] {
          return "Argument " + std::to_string(i) + " of the queued spawn of " + action_->makeFQName();
        }));
  }
  persisted_ = 1;
}

// Keeps the parameter rows of recovered instances, by (instance id, index).
class MThreadAdder::MThreadParamsRecoverer {
 public:
  explicit MThreadParamsRecoverer(MThreadRecoverer& recoverer) : recoverer_(recoverer) {}

  void recover(const MThreadIndexHeader& key, TypedValuesImpl<8, 1>&& row, persistence::Table<MThreadIndexHeader>&) {
    if (recoverer_.findInstance(key.mthreadId) == nullptr) return;
    rows.emplace(std::make_pair(key.mthreadId, key.index), std::move(row));
  }

  std::map<std::pair<uint64_t, int64_t>, TypedValuesImpl<8, 1>> rows;

 private:
  MThreadRecoverer& recoverer_;
};

// Makes one adder per "+MThreadAdder" row of a recovered instance.
class MThreadAdder::MThreadAdderRecoverer {
 public:
  MThreadAdderRecoverer(MThreadRecoverer& recoverer, MThreadParamsRecoverer& params)
      : recoverer_(recoverer), params_(params) {}

  void recover(const ObjectHeader& key, TypedValuesImpl<8, 1>&& row, persistence::Table<ObjectHeader>& table) {
    MThread* instance = key.mthreadId != 0 ? recoverer_.findInstance(key.mthreadId) : nullptr;
    if (instance == nullptr) return;
    const unsigned long instanceId = key.mthreadId;
    engineLog(LoggingService::DEBUG, "Recovering adder for %lu", instanceId);
    ZavuvivivuAction* action = findAction(row, table);
    engineLog(LoggingService::DEBUG, "Recovering params for adder for %lu", instanceId);
    ZavuvivivuValue* args = recoverArgs(instanceId, instance, action, row, table);
    Context* context = instance->getContext();
    Context::LiveRef target =
        context != nullptr
            ? Context::getContextByIdLive(context->getContextId(), Context::getMainContext(), context->getName().c_str(),
                                          false)
            : Context::LiveRef();
    auto* adder = new MThreadAdder(instance, action, args, false, std::move(target));
    adder->setObjId(key.objId);
    // The adder puts the instance into its context when it runs: the
    // instance's own restart executor would end it first, as an instance
    // with nothing to wait for.
    recoverer_.handOverInstance(instanceId);
    engineLog(LoggingService::DEBUG, "Recovered adder for %lu: %p", instanceId, static_cast<void*>(adder));
    pendingSpawnTos.add(adder, key.objId);
    recoverer_.recoveredObject(key.objId, adder, std::move(row));
  }

 private:
  // The action "+targetAction" names, or PersistenceException.
  ZavuvivivuAction* findAction(const TypedValuesImpl<8, 1>& row, persistence::Table<ObjectHeader>& table) {
    const std::string fullName = row.size() != 0 && row[0].s != nullptr ? row[0].s : "";
    std::string name;
    std::string ownerName;
    ZavuvivivuDynamicCallableType::Sig::splitFQName(fullName, name, ownerName);
    engineLog(LoggingService::DEBUG, "Got action %s %s %s", fullName.c_str(), name.c_str(), ownerName.c_str());
    auto* owner = dynamic_cast<ZavuvivivuTypeDependent*>(NameStore::lookup(ownerName, true));
    engineLog(LoggingService::DEBUG, "Got owner %p", static_cast<void*>(owner));
    if (owner == nullptr) throw PersistenceException(table, row, "Spawn to an unnamed named object");
    ZavuvivivuRoutine* routine = owner->getRoutine(name);
    engineLog(LoggingService::DEBUG, "Got routine %p", static_cast<void*>(routine));
    if (routine == nullptr) throw PersistenceException(table, row, "Spawn to an unknown routine");
    auto* action = dynamic_cast<ZavuvivivuAction*>(routine);
    engineLog(LoggingService::DEBUG, "Got action %p", static_cast<void*>(action));
    if (action == nullptr) throw PersistenceException(table, row, "Spawn to a non-action");
    return action;
  }

  // One argument per parameter of action, from the kept parameter rows;
  // reference arguments hold the object id they name.
  ZavuvivivuValue* recoverArgs(unsigned long instanceId, MThread* instance, ZavuvivivuAction* action,
                               const TypedValuesImpl<8, 1>& adderRow, persistence::Table<ObjectHeader>& table) {
    const unsigned n = action->getParamCount();
    std::unique_ptr<ZavuvivivuValue[]> args(new ZavuvivivuValue[n]);
    const CorrObjBaseConstructorArgs owned = MThread::getCorrObjConsArgs(instance);
    for (unsigned i = 0; i < n; ++i) {
      auto kept = params_.rows.find(std::make_pair(static_cast<uint64_t>(instanceId), static_cast<int64_t>(i)));
      if (kept == params_.rows.end() || kept->second.size() < 2) {
        throw PersistenceException(table, adderRow, "Could not find spawn-to parameter");
      }
      const TypedValuesImpl<8, 1>& param = kept->second;
      const persistence::TypeDisc kind = param.kindOf(1);
      if (isReferenceParam(action, i) && kind == persistence::REFERENCE) {
        args[i].u = param[1].u;
      } else if (isReferenceParam(action, i) && kind == persistence::REFERENCE_OR_STRING) {
        uint64_t id = 0;
        if (param[1].s != nullptr && !persistence::detail::parseReferenceText(param[1].s, id)) {
          throw PersistenceException(table, adderRow, std::string("Malformed spawn-to parameter \"") + param[1].s + "\"");
        }
        args[i].u = id;
      } else {
        args[i] = TypedValuesImpl<8, 1>::getValue(param[1], kind, owned, nullptr);
      }
    }
    return args.release();
  }

  MThreadRecoverer& recoverer_;
  MThreadParamsRecoverer& params_;
};

void MThreadAdder::recoverAdders(MThreadRecoverer& recoverer) {
  if (adderTable == nullptr || adderParamsTable == nullptr) return;
  engineLog(LoggingService::DEBUG, "Recovering mThreadAdder params");
  MThreadParamsRecoverer params(recoverer);
  adderParamsTable->recoverObjects(params);
  engineLog(LoggingService::DEBUG, "Recovering mThreadAdder");
  MThreadAdderRecoverer adders(recoverer, params);
  adderTable->recoverObjects(adders);
  engineLog(LoggingService::DEBUG, "Recovered mthreadAdders");
}

namespace {

// Empties pendingSpawnTos; its adders by ascending object id.
std::vector<std::pair<unsigned long, MThreadAdder*>> takePending() {
  std::vector<std::pair<unsigned long, MThreadAdder*>> adders;
  for (auto& slot : MThreadAdder::pendingSpawnTos) adders.emplace_back(slot.key, slot.value);
  for (const auto& entry : adders) MThreadAdder::pendingSpawnTos.remove(entry.first);
  std::sort(adders.begin(), adders.end());
  return adders;
}

}  // namespace

void MThreadAdder::recoverObjects(MThreadRecoverer& recoverer) {
  for (const auto& [id, adder] : takePending()) {
    // A row of the adder table's columns whose "+targetAction" is empty; an
    // adder registered by recoverAdders keeps its first entry.
    TypedValuesImpl<8, 1> row(adderTable != nullptr ? adderTable->getSchema().userTypes() : nullptr);
    recoverer.recoveredObject(id, adder, std::move(row));
  }
}

void MThreadAdder::discardPending() {
  for (const auto& entry : takePending()) entry.second->decrExecRefCount();
}

}  // namespace com::veloq::zavuvivivu
