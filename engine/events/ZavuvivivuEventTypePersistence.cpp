// ZavuvivivuEventType's persistence: the table of its persistent events and
// the two recovery phases that make them again after a restart.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "logging/LoggingService.h"
#include "persistence/ColumnAddDefault.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "persistence/TableRenamer.h"
#include "runtime/EngineLogger.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;
using persistence::ObjectHeader;
using persistence::PersistInterface;
using persistence::Schema;
using persistence::Table;
using persistence::TypedValuesImpl;

namespace {

// A monitor's globals type was once stored as "<monitor>::top::".
constexpr char kGlobalsName[] = "Global Variables";
constexpr char kOldGlobalsName[] = "::top::";

// The name under which the type's table was stored before the globals type
// got its present name; the name itself for every other type.
std::string oldTableName(const std::string& name) {
  const std::string::size_type at = name.find(kGlobalsName);
  if (at == std::string::npos) return name;
  return name.substr(0, at) + kOldGlobalsName;
}

}  // namespace

// Phase 1: one event with zeroed fields per row.
class ZavuvivivuEventType::EventRecoverer {
 public:
  EventRecoverer(MThreadRecoverer& recoverer, ZavuvivivuEventType* type)
      : recoverer_(recoverer), type_(type), zeroes_(new ZavuvivivuValue[type->numMembers()]()) {}

  void recover(const ObjectHeader& header, TypedValuesImpl<8, 1>&&, Table<ObjectHeader>&) {
    MThread* owner = nullptr;
    if (!recoverer_.findOwner(header.mthreadId, owner)) return;
    PersistentEvent* event =
        PersistentEvent::makeRecovered(type_, MThread::getCorrObjConsArgs(owner), zeroes_.get(), header.objId);
    recoverer_.add(event->getObjId(), event);
    // The globals type of the owner's monitor: the event is the owner's
    // top-level object. The monitor is the parent of other hidden types
    // too (the keys of its stream queries), whose events are not.
    const bool topLevel =
        owner != nullptr && owner->getMonitor() != nullptr && owner->getMonitor()->getGlobalsType() == type_;
    if (engineLogEnabled(LoggingService::DEBUG)) {
      engineLog(LoggingService::DEBUG, "Recovered %p for type %s, is tlt=%s", static_cast<void*>(event),
                type_->getFullName().c_str(), topLevel ? "true" : "false");
    }
    if (topLevel) owner->setTopLevelObject(event);
  }

 private:
  MThreadRecoverer& recoverer_;
  ZavuvivivuEventType* type_;
  std::unique_ptr<ZavuvivivuValue[]> zeroes_;
};

// Phase 2: each event of phase 1 reads its row.
class ZavuvivivuEventType::EventReferencesRecoverer {
 public:
  EventReferencesRecoverer(MThreadRecoverer& recoverer, ZavuvivivuEventType* type)
      : recoverer_(recoverer), type_(type) {}

  void recover(const ObjectHeader& header, TypedValuesImpl<8, 1>&& row, Table<ObjectHeader>&) {
    MThread* owner = nullptr;
    if (!recoverer_.findOwner(header.mthreadId, owner)) return;
    auto* event = dynamic_cast<PersistentEvent*>(recoverer_.find(header.objId));
    if (event == nullptr || event->getType() != type_) return;
    const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(owner);
    event->recoverValues(row, &recoverer_);
    const std::set<uint32_t>& added = type_->getUpgradeAddedFields();
    for (uint32_t field : added) type_->getMemberType(field)->initialise(event->slot(field), args);
    // The upgraded row is written at the next snapshot.
    if (!added.empty()) event->mutating(owner);
  }

 private:
  MThreadRecoverer& recoverer_;
  ZavuvivivuEventType* type_;
};

void ZavuvivivuEventType::initPersistenceSchema() {
  PersistInterface* store = PersistInterface::singleton;
  if (store == nullptr || !store->isEnabled() || table != nullptr) return;
  const std::string name = getFullName();
  const std::string oldName = oldTableName(name);

  Schema schema(name, persistence::OBJECT_HEADER);
  schema.addUserColumn("+timestamp", persistence::FLOAT);
  schema.addUserColumn("+isExternal", persistence::BOOLEAN);
  for (unsigned i = 0; i < numMembers(); ++i) schema.addUserColumn(getMember(i)->name, getMemberType(i));

  std::set<unsigned int> addedColumns;
  persistence::TableRenamer renamer(oldName, schema);
  persistence::ColumnAddDefault addDefault("+", &addedColumns);
  std::vector<persistence::Upgrader*> upgraders;
  if (oldName != name) upgraders.push_back(&renamer);
  upgraders.push_back(&addDefault);
  const int state = store->getState();
  const bool upgrading = state == PersistInterface::RECOVERING || state == PersistInterface::FINISHING_RECOVERY ||
                         state == PersistInterface::QUIESCING;
  table = store->openTable<ObjectHeader>(schema, upgraders, upgrading);

  // ColumnAddDefault records value columns only, so every position names a
  // field; the bound keeps a malformed table from naming one that is not.
  for (unsigned int column : addedColumns) {
    if (column >= kFirstFieldColumn && column - kFirstFieldColumn < numMembers()) {
      getUpgradeAddedFields().insert(column - kFirstFieldColumn);
    }
  }
}

namespace {

// One recovery phase over the type's stored rows, announced at DEBUG with
// what (a format taking the type's name).
template <class Rows>
void visitRows(ZavuvivivuEventType* type, MThreadRecoverer& recoverer, const char* what) {
  if (engineLogEnabled(LoggingService::DEBUG)) engineLog(LoggingService::DEBUG, what, type->getFullName().c_str());
  if (type->table == nullptr) return;
  Rows rows(recoverer, type);
  type->table->recoverObjects(rows);
}

}  // namespace

void ZavuvivivuEventType::recoverObjectsImpl(MThreadRecoverer& recoverer) {
  ZavuvivivuObjectBaseType::recoverObjectsImpl(recoverer);
  visitRows<EventRecoverer>(this, recoverer, "Recovering for type %s");
}

void ZavuvivivuEventType::recoverPhase2(MThreadRecoverer& recoverer) {
  ZavuvivivuObjectBaseType::recoverPhase2(recoverer);
  visitRows<EventReferencesRecoverer>(this, recoverer, "Phase2 for type %s");
}

}  // namespace com::veloq::zavuvivivu
