// The stream runtime's entries in the lower layers' table (execution/
// StreamRuntime.h), filled when the engine library loads.
#include "execution/StreamRuntime.h"

#include <memory>
#include <utility>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "definitions/StreamListenerDefinition.h"
#include "definitions/StreamQueryDefinition.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "streams/definitions/DefinitionTables.h"
#include "streams/definitions/FactoryImpl.h"
#include "streams/network/Flow.h"
#include "streams/network/MScriptElement.h"
#include "streams/network/NetworkTimerNode.h"
#include "streams/network/NodeSpec.h"
#include "streams/network/Owner.h"
#include "streams/persistence/PersistentNetwork.h"
#include "streams/persistence/PersistentQuery.h"
#include "streams/persistence/PersistentStreamEventExpression.h"
#include "streams/definitions/PopulateStreamQueryDefinition.h"
#include "streams/network/QueryWalk.h"
#include "streams/network/StreamEventExpression.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

// Both kinds are returned through the same StreamNetwork base. The kind made here decides what
// PersistentNetwork::of gives the recovery functions below, which skip their work when it returns
// null.
std::shared_ptr<StreamNetwork> makeNetwork(MThread& instance) {
  // Only a persistent instance's network keeps a row.
  if (instance.isPersistent()) return std::make_shared<PersistentNetwork>(instance);
  return std::make_shared<Network>(instance);
}

// With no owner there is no instance to hand to Flow::make, so a plain Flow on stream is built
// directly.
StreamFlow* makeFlow(MThread* owner, ZavuvivivuStream* stream) {
  if (owner != nullptr) return Flow::make(*owner, stream);
  return new Flow(stream);
}

// Flows are looked up by id and made on first request, so rows that name the same id share one
// flow, in whatever order they are recovered. The result is null when the network of owner is not
// a persistent one.
StreamFlow* recoveredFlow(MThread& owner, uint64_t flowId) {
  PersistentNetwork* network = PersistentNetwork::of(owner);
  return network != nullptr ? network->getOrCreateFlow(owner, flowId) : nullptr;
}

StreamListenerElement* makeListenerElement(MThread* instance, const StreamListenerDefinition& definition,
                                           ZavuvivivuValue* inputs, ZavuvivivuValue* locals) {
  // Unlike in makeFlow, instance must not be null. The element gets the network's own ordinal
  // counter, so the network has to be created first; ListenerNodeRecoverer passes a local holding
  // the stored ordinal in the same place.
  return MScriptElement::make(*Network::from(instance->createEsqNetwork())->ordinalCounter(), &definition, inputs,
                              locals, MThread::getCorrObjConsArgs(instance));
}

const void* startStreamSource(MThread* instance, ZavuvivivuTypeDependent* owner, uint16_t expressionIndex,
                              Context* context, ZavuvivivuStream* stream, ZavuvivivuValue*& stackTop,
                              ZavuvivivuValue* locals) {
  // Owned here until started: a failure undoes it. In a persistent
  // instance it is the persistent kind, with a row of its own.
  ZavuvivivuEventExpression::Handle input(
      StreamEventExpression::make(owner, instance, expressionIndex, context, stream));
  // stackTop is a reference, so the caller sees the position that initialise returns. evaluate
  // comes second because it starts the listening.
  stackTop = input->initialise(stackTop, locals);
  input->evaluate();
  // The handle gives up ownership only after evaluate has returned; from here on the expression
  // deletes itself when its flow goes. The downcast comes before the conversion to const void*
  // because StreamEventExpression has several bases, and the address of its
  // ZavuvivivuEventExpression part can differ from that of the whole object.
  return static_cast<StreamEventExpression*>(input.release());
}

StreamFlow* runQuery(MThread* instance, const StreamQueryDefinition& definition, ZavuvivivuValue* inputs,
                     ZavuvivivuValue* locals) {
  // This local carries pointers to the definition, inputs and locals, and it ends when the factory
  // has returned.
  const create::spec::Query query{instance, &definition, inputs, locals};
  return definition.createFactory(query);
}

void recoverStreamSource(MThreadRecoverer& recoverer, MThread& instance, ZavuvivivuTypeDependent* owner,
                         uint32_t index, const persistence::ObjectHeader& header,
                         persistence::TypedValuesImpl<8, 1>&& row) {
  PersistentNetwork* network = PersistentNetwork::of(instance);
  if (network == nullptr) return;  // only a persistent instance has listener rows
  // Cell 1 holds the flow id, so a row needs at least two cells to name a flow; with one cell or
  // none, id 0 is asked for.
  uint64_t flowId = row.size() > 1 ? row[1].u : 0;
  Flow* flow = network->getOrCreateFlow(instance, flowId);
  // Built directly in the persistent form under the stored object id, whereas a new source goes
  // through make. Neither initialise nor evaluate is called here.
  auto* listener = new PersistentEventExpression<StreamEventExpression>(owner, &instance, index, instance.getContext(),
                                                                       flow, header.objId);
  // The row is moved away here, so flowId has to be read from it beforehand.
  recoverer.recoveredObject(header.objId, listener, std::move(row));
}

void buildQuery(StreamQueryDefinition& definition) {
  // The tables first: they replace persistData, into which the builder
  // then stores the recovery function.
  createStreamQueryDefinitionTables(&definition);
  populateStreamQueryDefinition(definition);
}

// The rows of a definition's query table, each re-created as a query of an
// instance being recovered.
class QueryRowRecoverer {
 public:
  QueryRowRecoverer(const StreamQueryDefinition& definition, MThreadRecoverer& recoverer)
      : definition_(definition), recoverer_(recoverer) {}

  void recover(const persistence::ObjectHeader& header, persistence::TypedValuesImpl<8, 1>&& row,
               persistence::Table<persistence::ObjectHeader>& /*table*/) {
    MThread* instance = recoverer_.findInstance(header.mthreadId);
    // A row with mthreadId 0 is skipped even if findInstance returns an instance for it.
    if (instance == nullptr || header.mthreadId == 0) return;
    create::spec::QueryRecover record;
    record.thread = instance;
    record.definition = &definition_;
    // Only the address is stored, so the row must stay unmoved until recover has returned; it is
    // moved into recoveredObject last.
    record.row = &row;
    // Ordinals restart from the row's first cell: a 12 there makes next 12, and an empty row makes
    // it 0.
    record.ordinals.next = row.size() != 0 ? static_cast<uint64_t>(row[0].i) : 0;
    boost::intrusive_ptr<Owner> query = definition_.persistData->recover(record, header.objId);
    // The local query keeps a reference while the object is registered. A null query and one
    // without a persistent side are both left unregistered.
    PersistentQuery* persistent = query ? query->persistentQuery() : nullptr;
    if (persistent != nullptr) recoverer_.recoveredObject(persistent->getObjId(), persistent, std::move(row));
  }

 private:
  const StreamQueryDefinition& definition_;
  MThreadRecoverer& recoverer_;
};

void recoverQueries(const StreamQueryDefinition& definition, MThreadRecoverer& recoverer) {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  // persistData is tested before its members are read, and store before it is locked below. A
  // definition without a query table or a recovery function is passed over.
  if (!definition.persistData || definition.persistData->queryTable == nullptr || !definition.persistData->recover ||
      store == nullptr) {
    return;
  }
  // Held until the function returns, so the rows are re-created with the store locked.
  AutoMutex lock(store);
  QueryRowRecoverer rows(definition, recoverer);
  definition.persistData->queryTable->recoverObjects(rows);
}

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
    // The network has to exist before PersistentNetwork::of can find it.
    instance->createEsqNetwork();
    PersistentNetwork* network = PersistentNetwork::of(*instance);
    if (network == nullptr) return;
    const unsigned long inputs = definition_.coassignments.count();
    // The extra element keeps data() pointing at real storage when the listener has no inputs.
    std::vector<Flow*> flows(inputs + 1, nullptr);
    for (unsigned long i = 0; i < inputs; ++i) {
      // Cell 0 is the ordinal and the flow ids follow in input order: with two inputs they are
      // cells 1 and 2. A row of only two cells gives the second input id 0.
      const uint64_t id = 1 + i < row.size() ? row[static_cast<unsigned>(1 + i)].u : 0;
      flows[i] = network->getOrCreateFlow(*instance, id);
    }
    uint64_t ordinal = row.size() > 0 ? row[0].u : 0;
    // The captured values come from the row in the recoverer's later phase.
    const unsigned long locals = definition_.action != nullptr ? definition_.action->outerMemberCount : 0;
    // Placeholders, one per captured value plus a spare; like flows, the array ends with this
    // call.
    std::vector<ZavuvivivuValue> empty(locals + 1);
    MScriptElement* node = MScriptElement::make(ordinal, &definition_, flows.data(), empty.data(),
                                                MThread::getCorrObjConsArgs(instance), header.objId);
    if (node == nullptr) return;
    recoverer_.recoveredObject(header.objId, dynamic_cast<persistence::PersistentObject*>(node), std::move(row));
  }

 private:
  const StreamListenerDefinition& definition_;
  MThreadRecoverer& recoverer_;
};

void recoverListeners(const StreamListenerDefinition& definition, MThreadRecoverer& recoverer) {
  // Without a table there are no rows to walk.
  if (definition.table == nullptr) return;
  ListenerNodeRecoverer nodes(definition, recoverer);
  definition.table->recoverObjects(nodes);
}

// Fills the table when the engine library loads.
struct Registration {
  // Runs during static initialisation, through the registration object declared with the type.
  // Static initialisers in other source files must not count on these entries, since the language
  // does not fix the order between files.
  Registration() {
    StreamRuntime& table = streamRuntime();
    table.makeNetwork = &makeNetwork;
    table.initPersistenceSchema = &PersistentNetwork::initPersistenceSchema;
    table.recoverNetworks = &PersistentNetwork::recoverNetworks;
    table.listTimers = &NetworkTimerNode::listContents;
    table.makeFlow = &makeFlow;
    table.recoveredFlow = &recoveredFlow;
    table.makeListenerElement = &makeListenerElement;
    table.startStreamSource = &startStreamSource;
    table.runQuery = &runQuery;
    table.recoverStreamSource = &recoverStreamSource;
    table.checkQueryInputs = &QueryWalk::checkInputs;
    table.buildQuery = &buildQuery;
    table.recoverQueries = &recoverQueries;
    table.openListenerTable = &createStreamListenerDefinitionTables;
    table.recoverListeners = &recoverListeners;
  }
} registration;

}  // namespace

}  // namespace com::veloq::zavuvivivu::esq
