/*
 * Makes recovery records on demand: operator[] inserts a null pointer for a new id, and the null
 * check then fills it.
 */
#include "persistence/MThreadRecovery.h"

#include <memory>

#include "persistence/MThreadRecoverer.h"

namespace com::veloq::zavuvivivu {

MThreadRecovery& MThreadRecoverer::getRecovery(uint64_t instanceId) {
  std::shared_ptr<MThreadRecovery>& record = recoveries_[instanceId];
  if (record == nullptr) record = std::make_shared<MThreadRecovery>();
  return *record;
}

}  // namespace com::veloq::zavuvivivu
