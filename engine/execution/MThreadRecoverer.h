// MThreadRecoverer: the state of one restart of the engine's persistent
// monitor instances.
//
// It is (first of all) the RecoveredObjects map through which recovered
// rows resolve their references. The restart runs, in order:
//   - each persistent monitor feeds its instance rows to recover() (with
//     itself as the current monitor): every row becomes an instance in its
//     recovered context (not yet added to it) and the instance's restart
//     executor, MThreadRecovery, but for the row of an instance that died
//     with its context; then its "-Channels" rows become subscriptions;
//   - the types recover their objects: each made object is handed to
//     recoveredObject (kept with a copy of its row); listener trees are
//     handed to the instance's MThreadRecovery (getRecovery);
//   - phase2(): "Phase2 Objects" (each kept object's recoverValues with its
//     row, so references resolve whatever the order the rows were read),
//     "Phase2 Callbacks" (recoverPhase2 of every recovered type dependant),
//     "Phase3" (phase3 of the objects that asked for it, then recoverPhase3
//     of the dependants), and last every MThreadRecovery is queued on its
//     context, which owns it and its instance from then on.
// Instances, restart executors and recovered queued spawns
// (MThreadAdder::pendingSpawnTos) still held when the recoverer is destroyed
// (a restart that failed) are deleted with it. Instances entered with
// addInstance belong to their caller.
//
// Thread safety: none; used by the one thread that recovers (the restart
// executors then run on their contexts).
#ifndef VQENGINE_EXECUTION_MTHREADRECOVERER_H
#define VQENGINE_EXECUTION_MTHREADRECOVERER_H

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "execution/RecoveredObjects.h"
#include "runtime/TypedValues.h"
#include "vqtl/HashMap.h"

namespace com::veloq::zavuvivivu {

namespace persistence {
class MThreadHeader;
template <typename Header>
class Table;
}  // namespace persistence

class MonitorRecord;
class MThread;
class MThreadRecovery;
class ZavuvivivuTypeDependent;

class MThreadRecoverer : public persistence::RecoveredObjects {
 public:
  using KeptObject = std::pair<persistence::PersistentObject*, persistence::TypedValuesImpl<8, 1>>;

  // Empty but for id 0, which stands for "no instance" (and no monitor).
  MThreadRecoverer();
  ~MThreadRecoverer() override;

  // One row of the current monitor's instance table: the instance (the
  // recovery constructor, in the recovered context of the row's "+ctxId")
  // and its restart executor. A row whose context the store no longer
  // holds is that of an instance that ended there: it is logged, not
  // recovered, and its deletion queued for the next snapshot.
  void recover(const persistence::MThreadHeader& key, persistence::TypedValuesImpl<8, 1>&& row,
               persistence::Table<persistence::MThreadHeader>& table);
  // The monitor whose instance rows are being read; null otherwise.
  void setCurrentMonitor(MonitorRecord* monitor) { currentMonitor_ = monitor; }
  MonitorRecord* getCurrentMonitor() const { return currentMonitor_; }

  // Records object under id with a deep copy of row (the caller keeps and
  // clears its row); an id already recorded keeps its first object and row.
  void recoveredObject(unsigned long id, persistence::PersistentObject* object,
                       persistence::TypedValuesImpl<8, 1>&& row);
  // Registers object for phase3 with a copy of row.
  void needPhase3(persistence::PersistentObject* object, const persistence::TypedValuesImpl<8, 1>& row);

  // The phases after every table has been read (see the file comment).
  void phase2();
  // "Phase2 Objects": recoverValues of every recorded object with its row.
  void phase2Objects();
  // "Phase3": phase3 of every registered object (in registration order,
  // then forgotten), then recoverPhase3 of every recovered dependant.
  void phase3();

  // The monitor instances being recovered, by persistent id (0: none).
  void addInstance(uint64_t id, MThread* instance) { instances_.add(instance, id); }
  MThread* findInstance(uint64_t id) {
    auto entry = instances_.find(id);
    return entry ? entry.value() : nullptr;
  }
  // The owner of a stored object row: null for instance id 0 (an object
  // without owner: a queued event's persistent copy and what its fields
  // hold); false when the row belongs to an instance that is not being
  // recovered, whose rows are skipped.
  bool findOwner(uint64_t instanceId, MThread*& owner) {
    owner = instanceId == 0 ? nullptr : findInstance(instanceId);
    return instanceId == 0 || owner != nullptr;
  }
  // A recovered queued spawn takes over the instance with that id: its
  // restart executor is dropped (the instance stays).
  void handOverInstance(uint64_t id);
  // Calls visit(id, instance) for each instance being recovered.
  template <typename Visit>
  void forEachInstance(Visit&& visit) {
    for (auto& slot : instances_) {
      if (slot.key != 0) visit(slot.key, slot.value);
    }
  }
  // The monitor of a recovered instance, by instance id; null for 0.
  MonitorRecord* findMonitor(uint64_t id) {
    auto entry = monitors_.find(id);
    return entry ? entry.value() : nullptr;
  }

  // The dependants that ran recovery phase 1, in order; the later phases
  // visit them.
  void addRecoveredDependant(ZavuvivivuTypeDependent* dependant) { recoveredDependants_.push_back(dependant); }
  const std::vector<ZavuvivivuTypeDependent*>& recoveredDependants() const { return recoveredDependants_; }
  // The restart executor of the instance with that persistent id; for an
  // instance entered with addInstance one is made on first request.
  MThreadRecovery& getRecovery(uint64_t instanceId);

  // The object and row kept under id, or null.
  KeptObject* findKept(uint64_t id) {
    auto entry = phase2Objects_.find(id);
    return entry ? &entry.value() : nullptr;
  }

 private:
  // Recovery phases 2 and 3 of each recovered dependant, in order; defined
  // beside the phases they run (types/ZavuvivivuTypeDependentPersistence.cpp).
  void recoverDependantsPhase2();
  void recoverDependantsPhase3();

  vqtl::HashMap<KeptObject, uint64_t> phase2Objects_;
  vqtl::HashMap<MThread*, uint64_t> instances_;
  vqtl::HashMap<MonitorRecord*, uint64_t> monitors_;
  std::vector<KeptObject> phase3Objects_;
  std::map<uint64_t, std::unique_ptr<MThreadRecovery>> recoveries_;
  std::vector<ZavuvivivuTypeDependent*> recoveredDependants_;
  MonitorRecord* currentMonitor_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
