// MThreadRecoverer: the recovery of monitor instances in progress.
//
// It is (first of all) the RecoveredObjects map through which recovered
// rows resolve their references. Every recoverer of a persistent type calls
// recoveredObject once it has made the object of a row; phase2 ("Phase2
// Objects") then calls each recorded object's recoverValues with its kept
// row, so references between objects resolve whatever the order in which
// their rows were read. Objects that need a last step register with
// needPhase3 and get phase3 in phase3().
//
// Thread safety: none; used by the one thread that recovers.
#ifndef VQENGINE_PERSISTENCE_MTHREADRECOVERER_H
#define VQENGINE_PERSISTENCE_MTHREADRECOVERER_H

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "persistence/RecoveredObjects.h"
#include "runtime/TypedValues.h"
#include "vqtl/HashMap.h"

namespace com::veloq::zavuvivivu {

class MThread;
class MThreadRecovery;
class ZavuvivivuTypeDependent;

class MThreadRecoverer : public persistence::RecoveredObjects {
 public:
  using KeptObject = std::pair<persistence::PersistentObject*, persistence::TypedValuesImpl<8, 1>>;

  MThreadRecoverer();
  ~MThreadRecoverer() override;

  // Records object under id with a deep copy of row (the caller keeps and
  // clears its row); an id already recorded keeps its first object and row.
  void recoveredObject(unsigned long id, persistence::PersistentObject* object,
                       persistence::TypedValuesImpl<8, 1>&& row);

  // "Phase2 Objects": recoverValues of every recorded object with its row.
  void phase2();
  // Registers object for phase3 with a copy of row.
  void needPhase3(persistence::PersistentObject* object, const persistence::TypedValuesImpl<8, 1>& row);
  // phase3 of every registered object, in registration order.
  void phase3();

  // The monitor instances being recovered, by persistent id.
  void addInstance(uint64_t id, MThread* instance) { instances_.add(instance, id); }
  MThread* findInstance(uint64_t id) {
    auto entry = instances_.find(id);
    return entry ? entry.value() : nullptr;
  }

  // The dependants that ran recovery phase 1, in order; the later phases
  // visit them.
  void addRecoveredDependant(ZavuvivivuTypeDependent* dependant) { recoveredDependants_.push_back(dependant); }
  const std::vector<ZavuvivivuTypeDependent*>& recoveredDependants() const { return recoveredDependants_; }
  // The recovery record of the instance with that persistent id, made on
  // first request.
  MThreadRecovery& getRecovery(uint64_t instanceId);

  // The object and row kept under id, or null.
  KeptObject* findKept(uint64_t id) {
    auto entry = kept_.find(id);
    return entry ? &entry.value() : nullptr;
  }

 private:
  vqtl::HashMap<KeptObject, uint64_t> kept_;
  vqtl::HashMap<MThread*, uint64_t> instances_;
  std::vector<KeptObject> phase3_;
  std::map<uint64_t, std::shared_ptr<MThreadRecovery>> recoveries_;
  std::vector<ZavuvivivuTypeDependent*> recoveredDependants_;
};

}  // namespace com::veloq::zavuvivivu

#endif
