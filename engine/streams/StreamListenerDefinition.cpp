#include "streams/StreamListenerDefinition.h"

#include "persistence/PersistInterface.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "streams/DefinitionTables.h"

namespace com::veloq::zavuvivivu::esq {

void StreamListenerDefinition::init() {
  createStreamListenerDefinitionTables(*this);
  initialised_ = true;
}

void StreamListenerDefinition::deletePersistData() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  if (store != nullptr) store->deleteTable(table);
}

}  // namespace com::veloq::zavuvivivu::esq
