// The rows of persistent monitor instances: a monitor's instance and
// "-Channels" tables, what an instance writes at a snapshot and removes
// when it dies, the context as the container of its instances' rows, and
// the recovery of channel subscriptions.
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MonitorRecord.h"
#include "execution/StreamRuntime.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "eplplugin/VQ_Plugin.h"
#include "execution/PluginHooks.h"
#include "runtime/EngineLogger.h"
#include "runtime/MThreadChannelHeader.h"
#include "runtime/MThreadHeader.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "threads/AutoMutex.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::zavuvivivu {

using persistence::MThreadChannelHeader;
using persistence::MThreadHeader;
using persistence::PersistInterface;
using persistence::Schema;
using persistence::TypedValuesImpl;

namespace {

bool storeEnabled() { return PersistInterface::singleton != nullptr && PersistInterface::singleton->isEnabled(); }

}  // namespace

// --- the monitor's tables ---

class MThread::MThreadChannelRecoverer {
 public:
  explicit MThreadChannelRecoverer(MThreadRecoverer& recoverer) : recoverer_(recoverer) {}

  // Subscribes a recovered instance to the row's channel with the row's
  // "Count"; rows of other instances, and counts below 1, are ignored. The
  // count is taken as a number, not repeated: a damaged store with a huge
  // count must not keep recovery busy for ever.
  void recover(const MThreadChannelHeader& key, TypedValuesImpl<8, 1>&& row, persistence::Table<MThreadChannelHeader>&) {
    MThread* instance = recoverer_.findInstance(key.mthreadId);
    if (instance == nullptr || row.size() == 0 || row[0].i < 1) return;
    instance->addChannelSubscription(key.channelName, true);
    AutoMutex held(instance->context_ != nullptr ? &instance->context_->getLock() : nullptr);
    instance->channelSubscriptions_[key.channelName].first += static_cast<unsigned long>(row[0].i - 1);
  }

 private:
  MThreadRecoverer& recoverer_;
};


void MonitorRecord::openInstanceTables() {
  if (!isPersistent() || !storeEnabled() || instanceTable_ != nullptr) return;
  PersistInterface* store = PersistInterface::singleton;
  instanceTable_ = store->openTable<MThreadHeader>(Schema(getFullName(), persistence::MTHREAD_HEADER), {}, false);
  Schema channels(getFullName() + "-Channels", persistence::MTHREAD_CHANNEL_HEADER);
  channels.addUserColumn("Count", persistence::INTEGER);
  channelTable_ = store->openTable<MThreadChannelHeader>(channels, {}, false);
  streamRuntime().initPersistenceSchema();
}

void MonitorRecord::recoverInstances(MThreadRecoverer& recoverer) {
  engineLog(logging::LoggingService::DEBUG, "Monitor::recover() - Recover the MThread objects for monitor %s",
            getFullName().c_str());
  if (instanceTable_ == nullptr) return;
  recoverer.setCurrentMonitor(this);
  try {
    instanceTable_->recoverObjects(recoverer);
  } catch (...) {
    recoverer.setCurrentMonitor(nullptr);
    throw;
  }
  recoverer.setCurrentMonitor(nullptr);
  MThread::MThreadChannelRecoverer channels(recoverer);
  channelTable_->recoverObjects(channels);
}

// --- the instance's rows ---

void MThread::dirtyChunk(const VQ_PersistentChunk* chunk) {
  if (!persistent_) return;
  if (dirtyChunks_ == nullptr) dirtyChunks_ = std::make_unique<vqtl::HashSet<const VQ_PersistentChunk*>>();
  dirtyChunks_->add(chunk);
  if (!isDirty()) containerNowDirty();
}

void MThread::forgetDirtyChunk(const VQ_PersistentChunk* chunk) {
  if (dirtyChunks_ != nullptr) dirtyChunks_->remove(chunk);
}

void MThread::persistImpl() {
  PersistentContainerImpl::persistImpl();
  if (dirtyChunks_ != nullptr && dirtyChunks_->size() != 0) {
    // The chunks write their own rows; they see the instance as the caller.
    auto chunks = std::move(dirtyChunks_);
    pluginHooks.inPersistContext(this, [&chunks](VQ_PersistentContext& context) {
      for (vqtl::HashSetIterator<const VQ_PersistentChunk*> it(*chunks); it.item() != nullptr; it.next())
        (*it.item())->persist(context);
    });
  }
  std::unique_ptr<std::set<std::string>> channels;
  {
    AutoMutex held(context_ != nullptr ? &context_->getLock() : nullptr);
    channels = std::move(channelsToPersist_);
  }
  if (channels == nullptr || monitorRecord_ == nullptr || monitorRecord_->getChannelTable() == nullptr) return;
  const auto& table = monitorRecord_->getChannelTable();
  for (const std::string& channel : *channels) {
    MThreadChannelHeader header(containerId(), channel);
    const unsigned long count = channelSubscriptionCount(channel);
    if (count == 0) {
      table->removeRow(header);
      continue;
    }
    TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
    row.checkSize(1);
    row.setValue(0, persistence::INTEGER, persistence::cellOf(static_cast<int64_t>(count)));
    table->updateRow(header, std::move(row));
  }
}

void MThread::removePersistentRows() {
  // An instance that never reached its context (a restart that failed
  // before giving it back) leaves its rows for the next restart.
  if (notInContext_) return;
  if (persistence::ContainerState* state = getContainerState()) state->preDestroyContainer(containerId());
  if (monitorRecord_ == nullptr) return;
  // Through the context (which drops a row it has not written yet), or at
  // once without one.
  preDestroy<Context, MThreadHeader>(context_, monitorRecord_->getInstanceTable());
  const auto& table = monitorRecord_->getChannelTable();
  if (table == nullptr) return;
  std::set<std::string> channels;
  {
    AutoMutex held(context_ != nullptr ? &context_->getLock() : nullptr);
    if (channelsToPersist_ != nullptr) channels = std::move(*channelsToPersist_);
    channelsToPersist_.reset();
    for (const auto& [channel, entry] : channelSubscriptions_) channels.insert(channel);
  }
  for (const std::string& channel : channels) {
    MThreadChannelHeader header(containerId(), channel);
    table->removeRow(header);
  }
}

// --- the context as container of its instances' rows ---

void Context::noteNewInstance(MThread* instance) {
  MonitorRecord* monitor = instance->getMonitorRecord();
  if (!instance->isPersistent() || monitor == nullptr || monitor->getInstanceTable() == nullptr) return;
  // Recovered instances already have their rows.
  if (PersistInterface::singleton->getState() == PersistInterface::RECOVERING) return;
  AutoMutex held(&instanceRowsMutex_);
  if (instanceRows_ == nullptr) instanceRows_ = std::make_unique<InstanceRows>();
  instanceRows_->added[instance->containerId()] = monitor->getInstanceTable();
}

void Context::addDirtyInstance(MThread* instance) {
  AutoMutex held(&instanceRowsMutex_);
  if (instanceRows_ == nullptr) instanceRows_ = std::make_unique<InstanceRows>();
  instanceRows_->dirty.insert(instance);
}

void Context::noteWrittenInstance(uint64_t id) {
  AutoMutex held(&instanceRowsMutex_);
  if (instanceRows_ != nullptr) instanceRows_->added.erase(id);
}

void Context::removeObject(unsigned long id, std::shared_ptr<persistence::Table<MThreadHeader>> table,
                           persistence::DirtyableObject* instance) {
  if (!storeEnabled()) return;
  AutoMutex held(&instanceRowsMutex_);
  if (instanceRows_ == nullptr) instanceRows_ = std::make_unique<InstanceRows>();
  // A row queued since the last snapshot was never written: dropping it is
  // enough.
  if (instanceRows_->added.erase(id) == 0 && table != nullptr) instanceRows_->removed.emplace_back(id, table);
  if (instance != nullptr) instanceRows_->dirty.erase(dynamic_cast<MThread*>(instance));
}

void Context::persistInstances() {
  std::unique_ptr<InstanceRows> rows;
  {
    AutoMutex held(&instanceRowsMutex_);
    rows = std::move(instanceRows_);
  }
  if (rows == nullptr) return;
  for (const auto& [id, table] : rows->added) {
    if (heldByInterruptedMonitor(table.get())) continue;
    MThreadHeader header(id_, id);
    table->updateRow(header, TypedValuesImpl<8, 1>(table->getSchema().userTypes()));
  }
  for (MThread* instance : rows->dirty) {
    // What an interrupted action changed is not kept.
    if (instance->getMonitorRecord()->isInterruptedByStop()) continue;
    if (instance->isDirty()) instance->persistImpl();
  }
  removeInstanceRows(*rows);
}

void Context::removeInstanceRows(const InstanceRows& rows) {
  for (const auto& [id, table] : rows.removed) {
    if (heldByInterruptedMonitor(table.get())) continue;
    MThreadHeader header(id_, id);
    table->removeRow(header);
  }
}

void Context::persistEndedInstances() {
  std::unique_ptr<InstanceRows> rows;
  {
    AutoMutex held(&instanceRowsMutex_);
    rows = std::move(instanceRows_);
  }
  // No instance is left: the rows queued for adding or writing were those
  // of instances that have ended since, and only the removals remain.
  if (rows != nullptr) removeInstanceRows(*rows);
}

}  // namespace com::veloq::zavuvivivu
