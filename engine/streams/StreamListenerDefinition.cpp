/*
 * Ties a listener definition to its table: opening it, having the store delete it, and turning its
 * rows back into live nodes. At recovery the table hands each row to ListenerNodeRecoverer, which
 * finds the monitor instance, looks up the flows by id and makes the node under its old object id.
 * The node and its row then go to the MThreadRecoverer, which restores the captured values later.
 */
#include "streams/StreamListenerDefinition.h"

#include <vector>

#include "execution/MThread.h"
#include "persistence/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "streams/DefinitionTables.h"
#include "streams/MScriptElement.h"
#include "streams/PersistentNetwork.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

// The walk over a listener table's rows at recovery (handed to
// Table::recoverObjects): each row of a recovered instance becomes that
// instance's node again, on the flows its row names.
class ListenerNodeRecoverer {
 public:
  ListenerNodeRecoverer(const StreamListenerDefinition& definition, MThreadRecoverer& recoverer)
      : definition_(definition), recoverer_(recoverer) {}

  void recover(const persistence::ObjectHeader& header, persistence::TypedValuesImpl<8, 1>&& row,
               persistence::Table<persistence::ObjectHeader>&) {
    MThread* instance = recoverer_.findInstance(header.mthreadId);
    if (instance == nullptr) return;
    // The network has to exist before the flows can be looked up in it.
    instance->createEsqNetwork();
    PersistentNetwork* network = PersistentNetwork::of(*instance);
    if (network == nullptr) return;
    const unsigned long inputs = definition_.coassignments.count();
    std::vector<Flow*> flows(inputs + 1, nullptr);
    for (unsigned long i = 0; i < inputs; ++i) {
      // Cell 0 is the ordinal, so with two inputs the flow ids are cells 1 and 2; a row too short
      // for an input gives id 0.
      const uint64_t id = 1 + i < row.size() ? row[static_cast<unsigned>(1 + i)].u : 0;
      flows[i] = network->getOrCreateFlow(*instance, id);
    }
    uint64_t ordinal = row.size() > 0 ? row[0].u : 0;
    // The captured values come from the row in the recoverer's later phase.
    const unsigned long locals = definition_.action != nullptr ? definition_.action->outerMemberCount : 0;
    // One element more than needed, so that data() points at a real element even with no locals.
    std::vector<ZavuvivivuValue> empty(locals + 1);
    MScriptElement* node = MScriptElement::make(ordinal, &definition_, flows.data(), empty.data(),
                                                MThread::getCorrObjConsArgs(instance), header.objId);
    if (node == nullptr) return;
    // The row is moved away here, so everything needed from it must be read before this call.
    recoverer_.recoveredObject(header.objId, dynamic_cast<persistence::PersistentObject*>(node), std::move(row));
  }

 private:
  const StreamListenerDefinition& definition_;
  MThreadRecoverer& recoverer_;
};

}  // namespace

void StreamListenerDefinition::init() {
  createStreamListenerDefinitionTables(*this);
  // Reached only if creating the tables did not throw.
  initialised_ = true;
}

void StreamListenerDefinition::deletePersistData() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  if (store != nullptr) store->deleteTable(table);
}

void StreamListenerDefinition::recoverListeners(MThreadRecoverer& recoverer, ZavuvivivuTypeDependent&) const {
  if (table == nullptr) return;
  ListenerNodeRecoverer nodes(*this, recoverer);
  table->recoverObjects(nodes);
}

}  // namespace com::veloq::zavuvivivu::esq
