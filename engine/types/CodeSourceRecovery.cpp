// The recovery of the engine's persistent state from the stored code
// sources: rebuild every source, bring the product's own files up to date,
// recompile them in uid order so that exactly the recorded types exist
// again, then recover the objects of every type, the monitor instances and
// the pending monitor additions.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "types/CDPackage.h"
#include "types/CodeSource.h"
#include "execution/JavaHooks.h"
#include "execution/PersistentClockTick.h"
#include "execution/RecoveredGlobals.h"
#include "execution/MThreadAdder.h"
#include "types/Monitor.h"
#include "types/MonitorAdder.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "runtime/EngineLogger.h"
#include "runtime/EngineState.h"
#include "runtime/PersistenceException.h"
#include "runtime/Table.h"
#include "runtime/UidHeader.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

// Reads "+CodeSourceManifest" in one walk, grouping the names by the uid of
// the source that produced them, so that each rebuilt source takes its own
// names without walking the whole table again.
class CodeSource::ManifestRecoverer {
 public:
  void recover(const persistence::CodeSourceManifestHeader& key, persistence::TypedValuesImpl<8, 1>&& row,
               ManifestTable& /*table*/) {
    if (row.size() == 0) return;
    manifests_[static_cast<uint32_t>(row[0].i)].add(key.name);
  }

  // The names linked to uid (none: an empty manifest).
  const Manifest& namesOf(uint32_t uid) const {
    static const Manifest kNone;
    auto found = manifests_.find(uid);
    return found == manifests_.end() ? kNone : found->second;
  }

 private:
  std::unordered_map<uint32_t, Manifest> manifests_;
};

// Rebuilds one source per row of "+CodeSourceContents" and keeps a counted
// reference to each. The manifest is read on the first row, inside the walk
// over the contents.
class CodeSource::CodeSourceRecoverer {
 public:
  void recover(const persistence::CodeSourceUIDHeader& key, persistence::TypedValuesImpl<8, 1>&& row,
               ContentsTable& /*table*/) {
    if (!manifestsRead_) {
      manifestTable->recoverObjects(manifests_);
      manifestsRead_ = true;
    }
    persistence::PersistInterface::singleton->advanceRecoveryProgress();
    sources.push_back(Ref(new CodeSource(key, row, manifests_.namesOf(key.uid))));
  }

  std::vector<Ref> sources;

 private:
  ManifestRecoverer manifests_;
  bool manifestsRead_ = false;
};

namespace {

// Gives up, while a failure unwinds, the jobs the recovery made so far
// (first instances of recompiled monitors, Java application starters):
// nobody will run them.
class DropExecutorsOnFailure {
 public:
  explicit DropExecutorsOnFailure(vqtl::Vector<Executor*>& executors) : executors_(executors) {}
  DropExecutorsOnFailure(const DropExecutorsOnFailure&) = delete;
  DropExecutorsOnFailure& operator=(const DropExecutorsOnFailure&) = delete;
  ~DropExecutorsOnFailure() {
    if (std::uncaught_exceptions() <= unwinding_) return;
    for (unsigned long i = 0; i < executors_.count(); ++i) executors_[i]->decrExecRefCount();
  }

 private:
  vqtl::Vector<Executor*>& executors_;
  const int unwinding_ = std::uncaught_exceptions();
};

// Recompiles (or, for a Java application, injects) one recovered source,
// appending what it makes to executors.
void recompile(const CodeSource::Ref& source, vqtl::Vector<Executor*>& executors) {
  if (source->getKind() == CodeSource::ZIVO) {
    NameStore::Locker changes;
    if (Executor* starter = javaHooks.injectApplication(source)) executors.add(starter);
    return;
  }
  // Event streams produce no types and so have no row: nothing to redo.
  if (source->getKind() != CodeSource::VUZEZEZOVUVER) return;
  CodeSource::recompileText(source, executors);
}

// The ids of every object of the name store, in the order of its table.
std::vector<uint32_t> allNamedIds() {
  NameStoreReadLock read(false);
  std::vector<uint32_t> ids;
  ids.reserve(NameStore::namespaceSize());
  for (auto it = NameStore::namespaceIterator(); it != NameStore::namespaceEnd(); ++it) {
    ids.push_back(it->value->getId());
  }
  return ids;
}

// Every instance of a monitor with variables has the row of its variables
// (its monitor's globals event): one without would run with none.
void refuseInstancesWithoutVariables(MThreadRecoverer& recoverer) {
  recoverer.forEachInstance([](uint64_t id, MThread* instance) {
    Monitor* monitor = instance->getMonitor();
    if (monitor == nullptr || monitor->getGlobalsType() == nullptr || instance->getTopLevelObject() != nullptr) return;
    throw persistence::PersistenceException("Instance " + std::to_string(id) + " of monitor " +
                                            monitor->getFullName() + " has no row of its variables (a damaged row)");
  });
}

// The stored counters of object and instance ids lie above every id the
// store holds: a counter at or below one (a damaged "+Globals" row) would
// give the next life's new objects the ids of recovered ones, and the store
// written after would tie each id to two objects.
void refuseIdCountersBelowStoredIds(MThreadRecoverer& recoverer) {
  uint64_t highestObject = 0;
  for (auto& slot : recoverer.objects) highestObject = std::max(highestObject, slot.key);
  uint64_t highestInstance = 0;
  recoverer.forEachInstance(
      [&highestInstance](uint64_t id, MThread*) { highestInstance = std::max(highestInstance, id); });
  // Compared as stored: the recompilation has taken ids since.
  RecoveredGlobals::refuseCounterNotAbove("ObjectId", "object id", highestObject);
  RecoveredGlobals::refuseCounterNotAbove("NextMThreadID", "instance id", highestInstance);
}

}  // namespace

CodeSource::KeepRowsOnFailure::~KeepRowsOnFailure() {
  if (std::uncaught_exceptions() <= unwinding_) return;
  closeTables();
  CDPackage::closeContentsTable();
}

void (*CodeSource::recompileText)(const Ref& source, vqtl::Vector<Executor*>& executors) =
    [](const Ref&, vqtl::Vector<Executor*>&) {
      throw std::logic_error("CodeSource::recoverAll needs the compiler to recompile ROZ sources");
    };

vqtl::Vector<Executor*> CodeSource::recoverAll() {
  vqtl::Vector<Executor*> executors;
  DropExecutorsOnFailure dropExecutors(executors);
  MThreadRecoverer* recoverer = EngineState::_recoveryState;
  if (recoverer == nullptr) throw std::logic_error("CodeSource::recoverAll needs the engine's recovery state");
  initPersistenceSchema();
  // Packages first: member sources refer to them.
  CDPackage::recoverAll();
  auto* store = persistence::PersistInterface::singleton;
  // Kept here: a failure closes the static references before it is reported.
  const std::shared_ptr<ContentsTable> contents = contentsTable;
  CodeSourceRecoverer recovered;
  std::vector<Ref> compileList;
  CodeSource::KeepRowsOnFailure keepRows;  // goes before the lists

  std::vector<persistence::TypedValuesImpl<8, 3>> rows = contents->readAllRows();
  store->startRecoveryStep("CodeSource", rows.size());
  for (const auto& row : rows) contents->recoverRow(recovered, row);
  rows.clear();
  std::sort(recovered.sources.begin(), recovered.sources.end(),
            [](const Ref& a, const Ref& b) { return a->getUid() < b->getUid(); });

  for (const Ref& source : recovered.sources) {
    for (Ref& replacement : source->upgrade()) compileList.push_back(std::move(replacement));
  }
  setOrdering(compileList);

  store->startRecoveryStep("Compilation", recovered.sources.size());
  for (const Ref& source : compileList) {
    store->checkRecoveryGoesOn();
    store->advanceRecoveryProgress();
    try {
      recompile(source, executors);
    } catch (const std::exception& e) {
      throw persistence::PersistenceException(contents->getSchema(),
                                              "Could not recompile CodeSource uid " + std::to_string(source->getUid()) +
                                                  " during recovery because \"" + e.what() + "\".");
    }
  }

  NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted();
  engineLog(LoggingService::DEBUG, "recover() - Recovering all types");
  const std::vector<uint32_t> ids = allNamedIds();
  store->startRecoveryStep("NameStore", ids.size());
  for (uint32_t id : ids) {
    store->checkRecoveryGoesOn();
    store->advanceRecoveryProgress();
    auto* type = dynamic_cast<ZavuvivivuTypeDependent*>(NameStore::lookup(id));
    if (type == nullptr) continue;
    type->initPersistenceSchema();
    type->recoverObjectsImpl(*recoverer);
  }
  ZavuvivivuDynamicCallableType::recoverClosures(*recoverer);
  store->checkRecoveryGoesOn();
  engineLog(LoggingService::DEBUG, "recover() - Reconstruct object graphs for all monitors");
  store->startRecoveryStep("MThreads", ids.size());
  MThreadAdder::recoverAdders(*recoverer);
  store->startRecoveryStep("Monitors", ids.size());
  MonitorAdder::recoverObjects(*recoverer);
  PersistentClockTick::recoverObjects(*recoverer);
  engineLog(LoggingService::DEBUG, "recover() - Recovered pending spawn-tos for all monitors");
  refuseInstancesWithoutVariables(*recoverer);
  refuseIdCountersBelowStoredIds(*recoverer);
  recoverer->phase2();
  engineLog(LoggingService::DEBUG, "phase2 done");
  // The lists go on return: a source an upgrade replaced, referenced by
  // nothing else, is destroyed then and its row deleted.
  return executors;
}

}  // namespace com::veloq::zavuvivivu
