/*
 * Carries a spawned instance through three stages: waiting in a queue, optionally being written to
 * the store by a snapshot, and running in its context. While it waits, instance_ is set and
 * copyToPersisted may write rows for it. execute then hands the instance to the context, queues
 * removal of those rows if persisted_ is set, runs the action and destroys the adder. The two
 * static tables stay null unless init finds persistence enabled.
 */
#include "execution/MThreadAdder.h"

#include <string>
#include <utility>

#include "execution/InterpreterServices.h"
#include "execution/MThread.h"
#include "execution/MonitorRecord.h"
#include "persistence/PersistInterface.h"
#include "persistence/SQLite_String_Upgrader.h"
#include "runtime/CategoryLogger.h"
#include "runtime/EngineLogger.h"
#include "runtime/MThreadHeader.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;
using persistence::MThreadIndexHeader;
using persistence::ObjectHeader;

std::shared_ptr<persistence::Table<ObjectHeader>> MThreadAdder::adderTable;
std::shared_ptr<persistence::Table<MThreadIndexHeader>> MThreadAdder::adderParamsTable;
// The value type comes first and the key, an object id, second. The values are raw pointers, so
// dropping an entry does not free its adder.
vqtl::HashMap<MThreadAdder*, unsigned long> MThreadAdder::pendingSpawnTos;

// The unnamed flag is not stored; target_ alone tells a spawn-to from a spawn in the same context.
MThreadAdder::MThreadAdder(MThread* instance, ZavuvivivuAction* action, ZavuvivivuValue* args, bool,
                           Context::LiveRef target)
    : instance_(instance), action_(action), args_(args), target_(std::move(target)) {}

MThreadAdder::~MThreadAdder() {
  // Reset explicitly, because a member is otherwise destroyed only after this body, when the
  // arguments and the instance are already gone.
  target_.reset();
  delete[] args_;
  // An adder dropped before it ran (its queue died, the engine shut down)
  // still holds an instance that no context has: it goes with the adder,
  // so that its monitor's counts do not wait for it for ever.
  delete instance_;
}

void MThreadAdder::init() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  if (store == nullptr || !store->isEnabled()) return;
  persistence::Schema adder("+MThreadAdder", persistence::OBJECT_HEADER);
  adder.addUserColumn("+targetAction", persistence::STRING);
  adderTable = store->openTable<ObjectHeader>(adder, {}, false);
  persistence::Schema params("+MThreadAdderParams", persistence::MTHREAD_INDEX_HEADER);
  // The type is stored beside each value because the value column accepts any type.
  params.addUserColumn("+paramType", persistence::TYPE);
  params.addUserColumn("+paramValue", persistence::ANY);
  persistence::SQLite_String_Upgrader stringUpgrader;
  adderParamsTable = store->openTable<MThreadIndexHeader>(params, {&stringUpgrader}, true);
}

Executor::ExecResult MThreadAdder::execute(Context* context) {
  MThread* instance = instance_;
  MonitorRecord* monitor = instance->getMonitorRecord();
  // Name and id are copied now, since the closing log line needs them after the action has run.
  const std::string name = monitor != nullptr ? monitor->getFullName() : std::string();
  const unsigned long id = instance->getId();
  logging::CustomLogger* appLog = applicationEventsLogger();
  InterpreterServices::applicationLogMessage(appLog, nullptr, nullptr, nullptr, context, "%s [%lu] Running spawned instance",
                                     name.c_str(), id);
  // From here on the instance is the context's.
  instance_ = nullptr;
  context->addMThread(instance);
  if (persisted_ != 0) {
    // A snapshot (or the restart) found the instance's row in the store
    // while the spawn waited: if the instance dies before the next
    // snapshot, that row must go with it.
    context->noteWrittenInstance(id);
    removeRows(id);
    persisted_ = 0;
  }
  Result<bool> ran = instance->run(action_, args_, true);
  InterpreterServices::applicationLogMessage(appLog, nullptr, nullptr, nullptr, context,
                                     "%s [%lu] Done running spawned instance", name.c_str(), id);
  // The arguments had to outlive the call to run. From here on only locals may be used, and the
  // continuation below captures nothing for the same reason.
  delete this;
  if (ran.isDone()) return {};
  return ran.then([](bool) { return ExecResult(); });
}

void MThreadAdder::toString(StringBuffer& out) {
  out << "MThread Adder: ";
  MonitorRecord* monitor = instance_ != nullptr ? instance_->getMonitorRecord() : nullptr;
  if (monitor != nullptr) out << monitor->getFullName().c_str();
}

// Gives 0 when there is no instance, as after execute has handed it over, or no monitor.
int MThreadAdder::getProfilerNumber() {
  MonitorRecord* monitor = instance_ != nullptr ? instance_->getMonitorRecord() : nullptr;
  return monitor != nullptr ? static_cast<int>(monitor->getProfilerEntry(MonitorRecord::PROFILE_SPAWN)) : 0;
}

persistence::DirtyableObject* MThreadAdder::copyToPersisted(Executor**, const CorrObjBaseConstructorArgs& args) {
  // A nonzero persisted_ keeps a second snapshot from writing the rows again.
  if (instance_ == nullptr || !instance_->isPersistent() || persisted_ != 0) return this;
  writeInstanceRow();
  if (args.context != nullptr) {
    PersistentObject::init(*args.context);
  } else {
    // Without a context the id comes from the shared counter; fetch_add returns the old value, so
    // a counter at 41 gives id 41 and moves to 42. Either way the id must be set before
    // persistImpl, which writes it in the adder's row.
    setObjId(static_cast<uint64_t>(Context::nextObjId.fetch_add(1)));
  }
  instance_->persistImpl();
  persistImpl();
  return this;
}

void MThreadAdder::writeInstanceRow() const {
  MonitorRecord* monitor = instance_->getMonitorRecord();
  if (monitor == nullptr || monitor->getInstanceTable() == nullptr) return;
  const auto& table = monitor->getInstanceTable();
  Context* context = instance_->getContext();
  // An instance that has no context yet is keyed under context id 0.
  persistence::MThreadHeader key(context != nullptr ? context->getContextId() : 0, instance_->getId());
  table->updateRow(key, persistence::TypedValuesImpl<8, 1>(table->getSchema().userTypes()));
}

}  // namespace com::veloq::zavuvivivu
