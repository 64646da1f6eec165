// ZavuvivivuTypeDependent's persistability check and the recovery phases
// that a dependant runs for what it owns, with MThreadRecoverer's walks of
// the recovered dependants through phases 2 and 3.
#include <algorithm>
#include <vector>

#include "execution/MThreadRecoverer.h"
#include "runtime/EngineLogger.h"
#include "types/EventExpressionInfo.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::zavuvivivu {

bool ZavuvivivuTypeDependent::makePersistableError::betterThan(const makePersistableError& other) const {
  if (count != other.count) return count < other.count;
  return chain.first().item()->getFullName().size() < other.chain.first().item()->getFullName().size();
}

std::string ZavuvivivuTypeDependent::makePersistableError::toString() const {
  auto it = chain.first();
  std::string text = "Illegal to persist " + it.item()->getFullName();
  if (!it.next()) return text;
  text += " as it uses " + it.item()->getFullName();
  while (it.next()) text += " -> " + it.item()->getFullName();
  return text;
}

std::optional<ZavuvivivuTypeDependent::makePersistableError> ZavuvivivuTypeDependent::makePersistable() {
  // The mark ends cycles: a dependant on the path being examined is skipped.
  setVisitMark(true);
  std::vector<uint32_t> ids;
  for (vqtl::HashSetIterator<ZavuvivivuType*> it(dependencies()); it.item() != nullptr; it.next()) {
    ids.push_back((*it.item())->getId());
  }
  std::sort(ids.begin(), ids.end());
  std::optional<makePersistableError> result;
  try {
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
      auto* used = dynamic_cast<ZavuvivivuTypeDependent*>(NameStore::lookupLocked(*id));
      if (used == nullptr || used->getVisitMark()) continue;
      // Errors of the dependencies are compared as they come back, before
      // this dependant heads the chain of the one chosen.
      std::optional<makePersistableError> error = used->makePersistable();
      if (error && (!result || error->betterThan(*result))) result = std::move(error);
    }
  } catch (...) {
    setVisitMark(false);
    throw;
  }
  setVisitMark(false);
  if (result) {
    result->chain.addToFront(this);
    ++result->count;
  }
  return result;
}

void ZavuvivivuTypeDependent::initPersistenceOnDependents() {
  for (vqtl::HashSetIterator<ZavuvivivuType*> it(usedTypes()); it.item() != nullptr; it.next()) {
    (*it.item())->initPersistenceSchema();
  }
}

void ZavuvivivuTypeDependent::recoverObjectsImpl(MThreadRecoverer& recoverer) {
  engineLog(logging::LoggingService::DEBUG, "RecoverObjectsImpl on %s", getFullName().c_str());
  if (!isPersistent()) return;
  for (unsigned i = 0; i < numEventExpressions(); ++i) getEventExpressionInfo(i).recoverListeners(recoverer, this, i);
  // Stream listener nodes read the flows that the sources and queries
  // recovered above write.
  if (streamDefinitions_) streamDefinitions_->recover(recoverer, *this);
  recoverer.addRecoveredDependant(this);
}

void MThreadRecoverer::recoverDependantsPhase2() {
  for (ZavuvivivuTypeDependent* dependant : recoveredDependants_) dependant->recoverPhase2(*this);
}

void MThreadRecoverer::recoverDependantsPhase3() {
  for (ZavuvivivuTypeDependent* dependant : recoveredDependants_) dependant->recoverPhase3(*this);
}

void ZavuvivivuTypeDependent::recoverPhase2(MThreadRecoverer& recoverer) {
  engineLog(logging::LoggingService::DEBUG, "phase2 on %s (%p)", getFullName().c_str(), static_cast<void*>(this));
  if (!isPersistent()) return;
  for (unsigned i = 0; i < numEventExpressions(); ++i) getEventExpressionInfo(i).rebuildReferences(recoverer, this);
}

}  // namespace com::veloq::zavuvivivu
