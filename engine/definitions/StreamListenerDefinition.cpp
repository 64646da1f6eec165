/*
 * Passes a listener definition's opening and recovery on to the stream runtime, and the removal of
 * its table to the persistence store.
 */
#include "definitions/StreamListenerDefinition.h"

#include "execution/StreamRuntime.h"
#include "persistence/PersistInterface.h"
#include "runtime/Table.h"

namespace com::veloq::zavuvivivu::esq {

void StreamListenerDefinition::init() {
  streamRuntime().openListenerTable(*this);
  // Not reached when opening the table throws, so a failed init leaves the flag unchanged.
  initialised_ = true;
}

void StreamListenerDefinition::deletePersistData() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  if (store != nullptr) store->deleteTable(table);
}

void StreamListenerDefinition::recoverListeners(MThreadRecoverer& recoverer, ZavuvivivuTypeDependent&) const {
  streamRuntime().recoverListeners(*this, recoverer);
}

}  // namespace com::veloq::zavuvivivu::esq
