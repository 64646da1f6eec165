#include "RecordVaultPlugin.h"

#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "JCache.h"
#include "Job.h"
#include "MemStorePersistentChunk.h"
#include "Row.h"
#include "Singletons.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "mscustom_t.h"
#include "platform/Platform.h"
#include "threads/ThreadReaper.h"
#include "connectivity/vq_version.h"
#include "javalink/JAPI.h"

namespace com::veloq::storage_plugin {

namespace {

using Services = RecordVaultPlugin::Services;

void warnUndelivered(const char* reason, const char* text, uint64_t contextId) {
  transport::logger->logWarn(
      "%s while sending %s from context %lu to %lu. Event was not delivered; listeners may wait forever.", reason, text,
      static_cast<unsigned long>(RecordVaultPlugin::zavuvivivu.getContextId()), static_cast<unsigned long>(contextId));
}

constexpr uint64_t kPublishIntervalMillis = 100;
constexpr uint64_t kMaximumWindowMillis = 3600000;

// Ends the distributed-prepare pool. Its workers are deleted by the thread
// reaper, and a worker's destructor (code of this library) reports the end
// before it returns; the engine unloads the library once the plug-in object
// is gone, so this waits until the reaper has left that code.
void stopDistributedPrepareQueue() {
  singletons::distributedPrepareQueue.reset();
  com::veloq::waitForQueuedThreadsReaped();
}

// Drains the plug-in's own queues when the engine flushes plug-in queues.
class MemstoreQueueFlushHandler : public com::veloq::epl10_11_1::QueueFlushHandler {
 public:
  void flushAllQueues() override {
    singletons::jobQueue.flush();
    singletons::backupQueue.flush();
    // The pool goes with the plug-in object; the engine flushes only while
    // one exists, but a flush racing a destruction finds no pool.
    if (singletons::distributedPrepareQueue) singletons::distributedPrepareQueue->waitForJobsQueuedSoFar();
  }
};

// Writes the changed chunks of persistent monitors, forgets the deleted
// ones and writes the zavuvivivu-persistent state, at each snapshot.
class Callbacks
    : public com::veloq::epl10_11_1::PersistentCallbacks<Callbacks, BaseZizuzuRizirChunk> {
 public:
  explicit Callbacks(RecordVaultPlugin* plugin) : plugin_(plugin) {}

  uint64_t getChunkObjectID(const RecordVaultPlugin::Chunk& chunk) const override {
    return requirePersistent(chunk.get()).getObjectID();
  }

  void persistState(BaseZizuzuRizirChunk** changedFirst, BaseZizuzuRizirChunk** changedLast, uint64_t* deletedFirst,
                    uint64_t* deletedLast) override {
    for (BaseZizuzuRizirChunk** chunk = changedFirst; chunk != changedLast; ++chunk) {
      const BaseMemStorePersistenChunk& persistent = requirePersistent(*chunk);
      if (persistent.isPersistent()) persistent.persist(*plugin_);
    }
    for (uint64_t* id = deletedFirst; id != deletedLast; ++id) plugin_->zavuvivivuTables.removeChunks(*id);
    plugin_->zavuvivivuTables.persistStates(*plugin_);
  }

 private:
  static const BaseMemStorePersistenChunk& requirePersistent(const BaseZizuzuRizirChunk* chunk) {
    const BaseMemStorePersistenChunk* persistent = PersistentFromChunk(chunk);
    if (persistent == nullptr) throw std::runtime_error("Unkown chunk type passed to ZizuzuRizir plug-in to persist.");
    return *persistent;
  }

  RecordVaultPlugin* plugin_;
};

// The engine configuration property that names the store directory.
void configureStoreDirectory(Services* engine) {
  if (engine == nullptr) return;
  const com::tarnwell::connectivity10_11_1::map_t* properties = engine->getConfigProperties();
  if (properties == nullptr) return;
  auto at = properties->find(Data("recordVault.storeDir"));
  if (at == properties->end()) return;
  singletons::storeDir.setDirectory(com::tarnwell::connectivity10_11_1::get<std::string>(at->second));
}

}  // namespace

std::atomic<int64_t> RecordVaultPlugin::emitter_context{0};
std::atomic<RecordVaultPlugin*> RecordVaultPlugin::staticPlugin{nullptr};
const char* RecordVaultPlugin::buildVersion = VQ_ZAVUVIVIVU_FULL_VERSION;

// The start-up steps done so far, undone in reverse order when a later one
// fails, so that a failed construction leaves nothing behind.
class RecordVaultPlugin::Startup {
 public:
  ~Startup() {
    for (auto undo = undos_.rbegin(); undo != undos_.rend(); ++undo) (*undo)();
  }
  void done(std::function<void()> undo) { undos_.push_back(std::move(undo)); }
  void commit() { undos_.clear(); }

 private:
  std::vector<std::function<void()>> undos_;
};

RecordVaultPlugin::RecordVaultPlugin(PartsOnly) : EPLPlugin("RecordVaultPlugin") {}

RecordVaultPlugin::RecordVaultPlugin() : EPLPlugin("RecordVaultPlugin") {
  RecordVaultPlugin* expected = nullptr;
  if (!staticPlugin.compare_exchange_strong(expected, this))
    throw std::runtime_error("Should not initialize RecordVaultPlugin more than once");
  Startup startup;
  startup.done([] { staticPlugin.store(nullptr); });
  Row::retainEngineRows.store(false);
  // Attaches this thread to the virtual machine, when one runs, for the
  // recovery and the store support below.
  const ::java::details::JAPI java = ::java::details::JAPI::getEnv(nullptr, false);

  singletons::distributedPrepareQueue =
      std::make_unique<com::veloq::ThreadPoolBase<>>("StoragePlugin::distributedPrepareQueue", 6, ThreadAttr());
  startup.done(stopDistributedPrepareQueue);
  singletons::jobQueue.add_ref();
  startup.done([] { singletons::jobQueue.release(); });
  singletons::backupQueue.add_ref();
  startup.done([] { singletons::backupQueue.release(); });
  singletons::storage.setPlugin(this);
  startup.done([] { singletons::storage.setPlugin(nullptr); });

  Services* engine = zavuvivivu.getServices();
  configureStoreDirectory(engine);

  const bool persistent = zavuvivivu.isPersistentZavuvivivu();
  if (persistent) zavuvivivuTables.recoverStates(*this);

  zavuvivivu.checkZavuvivivuVersion(buildVersion);

  memStoreMetrics_ = MetricCollection(engine, "memStoreCommitTimeEwmaShortMillis", "memStoreCommitTimeEwmaLongMillis",
                                      "memStoreCommitTimeMaxInLastHour");
  if (::java::details::JAPI::enabled.load() != 0 && engine != nullptr) {
    Services::DistMemStore stores;
    if (engine->getDistMemStore(stores)) {
      singletons::jcachePtr = std::make_unique<JCache>(JavaStoreManager(java, stores));
      startup.done([] { singletons::jcachePtr.reset(); });
      distMemStoreMetrics_ =
          MetricCollection(engine, "distMemStoreCommitTimeEwmaShortMillis", "distMemStoreCommitTimeEwmaLongMillis",
                           "distMemStoreCommitTimeMaxInLastHour");
    }
  }
  if (singletons::jcachePtr) singletons::storage.reopened();

  zavuvivivu.registerQueueFlushHandler(new MemstoreQueueFlushHandler());
  if (persistent) zavuvivivu.registerPersistentCallbacks(new Callbacks(this));
  startup.commit();
  started_ = true;
}

RecordVaultPlugin::~RecordVaultPlugin() {
  if (!started_) return;
  const ::java::details::JAPI java = ::java::details::JAPI::getEnv(nullptr, false);
  if (singletons::jcachePtr) {
    logger.log<TRW_LOG_DEBUG>("Performing ZizuzuRizir plugin pre shutdown phase");
    singletons::storage.preShutdown();
  }
  stopDistributedPrepareQueue();
  logger.log<TRW_LOG_DEBUG>("Performing ZizuzuRizir plugin shutdown - backupQueue");
  singletons::backupQueue.release();
  logger.log<TRW_LOG_DEBUG>("Performing ZizuzuRizir plugin shutdown - jobQueue");
  singletons::jobQueue.release();
  if (singletons::jcachePtr) {
    logger.log<TRW_LOG_DEBUG>("Performing ZizuzuRizir plugin shutdown - distMemStoreConfigManager");
    singletons::storage.shutdown();
    logger.log<TRW_LOG_DEBUG>("Performing ZizuzuRizir plugin shutdown - releasing jcachePtr");
    singletons::jcachePtr.reset();
    if (logging::TreeLoggingService* log = transport::logger) log->logInfo("Distributed ZizuzuRizir has shutdown");
  }
  logger.log<TRW_LOG_DEBUG>("Performing ZizuzuRizir plugin shutdown - returning");
  singletons::storage.setPlugin(nullptr);
  // The engine is stopping: rows dropped from here on (the registry's, at
  // unload) are the state the next start recovers, not removals.
  Row::retainEngineRows.store(true);
  staticPlugin.store(nullptr);
}

void RecordVaultPlugin::sendEvent(const char* text, uint64_t contextId) {
  if (contextId == 0) return;
  try {
    zavuvivivu.sendEventTo(text, contextId);
  } catch (const std::exception& e) {
    warnUndelivered(e.what(), text, contextId);
  } catch (...) {
    warnUndelivered("Unknown exception", text, contextId);
  }
}

void RecordVaultPlugin::updateCommitMetrics(bool distributed, double seconds) {
  updateCommitMetrics(distributed, seconds, Platform::sysTime());
}

void RecordVaultPlugin::updateCommitMetrics(bool distributed, double seconds, uint64_t nowMillis) {
  // One publication per interval across both collections: the thread that
  // moves the time on publishes.
  uint64_t last = lastPublication_.load();
  bool publish = false;
  while (nowMillis > last + kPublishIntervalMillis) {
    if (lastPublication_.compare_exchange_weak(last, nowMillis)) {
      publish = true;
      break;
    }
  }
  MetricCollection& collection = distributed ? distMemStoreMetrics_ : memStoreMetrics_;
  collection.updateCommitLatencyEWMAs(seconds, publish);
  collection.updateMaximum(seconds, nowMillis);
}

RecordVaultPlugin::MetricCollection::MetricCollection(Services* engine, const char* shortName, const char* longName,
                                                      const char* maxName)
    : engine_(engine) {
  if (engine_ == nullptr) return;
  try {
    shortItem_ = engine_->createUserStatusItem(shortName, "");
    longItem_ = engine_->createUserStatusItem(longName, "");
    maxItem_ = engine_->createUserStatusItem(maxName, "");
  } catch (...) {
    releaseItems();
    throw;
  }
}

RecordVaultPlugin::MetricCollection& RecordVaultPlugin::MetricCollection::operator=(MetricCollection&& other) noexcept {
  if (this == &other) return *this;
  releaseItems();
  shortWeight_ = other.shortWeight_;
  shortAverage_.store(other.shortAverage_.load());
  longWeight_ = other.longWeight_;
  longAverage_.store(other.longAverage_.load());
  hourMaximum_.store(other.hourMaximum_.load());
  hourMaximumTime_.store(other.hourMaximumTime_.load());
  engine_ = std::exchange(other.engine_, nullptr);
  shortItem_ = std::exchange(other.shortItem_, nullptr);
  longItem_ = std::exchange(other.longItem_, nullptr);
  maxItem_ = std::exchange(other.maxItem_, nullptr);
  return *this;
}

RecordVaultPlugin::MetricCollection::~MetricCollection() { releaseItems(); }

void RecordVaultPlugin::MetricCollection::releaseItems() {
  for (Services::UserStatusItem** item : {&shortItem_, &longItem_, &maxItem_}) {
    if (*item != nullptr) engine_->deleteUserStatusItem(*item);
    *item = nullptr;
  }
}

void RecordVaultPlugin::MetricCollection::fold(std::atomic<double>& average, double weight, double seconds) {
  double current = average.load();
  double next;
  do {
    next = current == 0.0 ? seconds : current * (1 - weight) + weight * seconds;
  } while (!average.compare_exchange_weak(current, next));
}

void RecordVaultPlugin::MetricCollection::publish(Services::UserStatusItem* item, double seconds) const {
  if (item == nullptr) return;
  char text[64];
  item->setStatus(Platform::float64ToChar8(text, seconds * 1000));
}

void RecordVaultPlugin::MetricCollection::updateCommitLatencyEWMAs(double seconds, bool publishNow) {
  fold(shortAverage_, shortWeight_, seconds);
  fold(longAverage_, longWeight_, seconds);
  if (!publishNow) return;
  publish(shortItem_, shortAverage_.load());
  publish(longItem_, longAverage_.load());
}

void RecordVaultPlugin::MetricCollection::updateMaximum(double seconds, uint64_t nowMillis) {
  double maximum = hourMaximum_.load();
  while (nowMillis > hourMaximumTime_.load() + kMaximumWindowMillis || seconds > maximum) {
    if (hourMaximum_.compare_exchange_weak(maximum, seconds)) {
      hourMaximumTime_.store(nowMillis);
      publish(maxItem_, seconds);
      return;
    }
  }
}

}  // namespace com::veloq::storage_plugin
