/*
 * Rebuilds persistent objects in steps: recoveredObject records them all, phase2 fills in their
 * values, and phase3 finishes those that registered through needPhase3.
 */
#include "persistence/MThreadRecoverer.h"

#include "persistence/PersistInterface.h"
#include "runtime/EngineLogger.h"
#include "runtime/PersistentObject.h"

namespace com::veloq::zavuvivivu {

MThreadRecoverer::MThreadRecoverer() = default;

MThreadRecoverer::~MThreadRecoverer() = default;

void MThreadRecoverer::recoveredObject(unsigned long id, persistence::PersistentObject* object,
                                       persistence::TypedValuesImpl<8, 1>&& row) {
  // The first object wins, so a repeated id changes neither the map nor the kept row.
  if (find(id) != nullptr) return;
  add(id, object);
  kept_.add(KeptObject(object, row), id);
}

void MThreadRecoverer::phase2() {
  persistence::PersistInterface::singleton->startRecoveryStep("Phase2 Objects", kept_.size());
  for (auto& slot : kept_) slot.value.first->recoverValues(slot.value.second, this);
}

void MThreadRecoverer::needPhase3(persistence::PersistentObject* object,
                                  const persistence::TypedValuesImpl<8, 1>& row) {
  phase3_.emplace_back(object, row);
}

void MThreadRecoverer::phase3() {
  // No phase3 may call needPhase3, since growing the vector would invalidate this loop's
  // iterators.
  for (auto& [object, row] : phase3_) object->phase3(row, this);
}

}  // namespace com::veloq::zavuvivivu
