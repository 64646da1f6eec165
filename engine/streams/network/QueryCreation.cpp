#include "streams/network/QueryCreation.h"

#include <array>

#include "events/PersistentEventExpression.h"
#include "execution/MThread.h"
#include "runtime/PersistenceException.h"
#include "runtime/TypedValues.h"
#include "streams/network/JoinedQuery.h"
#include "streams/network/Network.h"
#include "streams/network/NonJoinedQuery.h"
#include "streams/network/Params.h"
#include "streams/persistence/PersistentNetwork.h"
#include "streams/persistence/PersistentQueryImpl.h"
#include "streams/network/QueryImpl.h"
#include "types/ZavuvivivuStream.h"

namespace com::veloq::zavuvivivu::esq::create {

namespace {

using Flows = std::array<Flow*, 2>;

// What one creation (Source: spec::Query) or recovery (spec::QueryRecover)
// holds while its chain runs; the records point into it.
template <class Source>
struct State {
  State(const Source& source, uint64_t* ordinals)
      : storage(Params::Spec(*source.definition)), source(source), thread(*source.thread), ordinals(ordinals) {}

  Params storage;
  uint64_t nodeIndex = 0;
  const Source& source;
  Flow* out = nullptr;
  Owner::Ref query;
  MThread& thread;
  uint64_t* ordinals;
};
using QueryState = State<spec::Query>;
using RecoverState = State<spec::QueryRecover>;

template <class Q>
typename Q::Spec querySpec(MThread& thread, const StreamQueryDefinition& definition, const Flows& in, Flow* out) {
  if constexpr (Q::kInputs == 1) {
    return {&thread, in[0], out, &definition, definition.getLocation()};
  } else {
    return {&thread, in[0], in[1], out, &definition, definition.getLocation()};
  }
}

// The query object over the state's flows: persistent in a persistent
// instance (objectId 0: a new id), holding the state's storage.
template <class Q, class Source>
void makeQuery(State<Source>& state, const Flows& in, uint64_t objectId) {
  const typename Q::Spec spec = querySpec<Q>(state.thread, *state.source.definition, in, state.out);
  if (state.thread.isPersistent()) {
    state.query = PersistentQueryImpl<Q>::create({spec, state.storage.storage(), objectId});
  } else {
    state.query = new QueryImpl<Q>(spec);
  }
}

void connect(Query& query, Entry entry) { query.setInput(0, entry); }
void connect(Query& query, const Entries& entries) {
  query.setInput(0, entries.first);
  query.setInput(1, entries.second);
}

// Runs chain over the state's flows and connects its entries to the query.
template <class Q, class Chain, class Source>
void runChain(const Chain& chain, State<Source>& state, const Flows& in) {
  if constexpr (Q::kInputs == 1) {
    connect(state.query->query(), chain(spec::OneInOneOut{&state.thread, &state.query, &state.nodeIndex,
                                                          state.ordinals, &state.storage, in[0], state.out}));
  } else {
    connect(state.query->query(), chain(spec::TwoInOneOut{&state.thread, &state.query, &state.nodeIndex,
                                                          state.ordinals, &state.storage, in[0], in[1], state.out}));
  }
}

// An input stream's flow, read for one creation: when the query fails to
// build and goes, the flow stays as it was before (a stream nothing reads
// yet is not ended by a query over it that failed).
class InputHold : public FlowHold {
 public:
  using FlowHold::FlowHold;
  ~InputHold() override { detachKeepingFlow(); }
};

template <class Q, class Chain>
Flow* createQuery(const Chain& chain, const spec::Query& query) {
  const StreamQueryDefinition& definition = *query.definition;
  Flows in{};
  bool allFlowing = true;
  for (unsigned i = 0; i < Q::kInputs; ++i) {
    in[i] = Flow::from(static_cast<const ZavuvivivuStream*>(query.inputs[i].o)->flow);
    allFlowing = allFlowing && in[i] != nullptr;
  }
  const InputHold left(in[0]);
  const InputHold right(in[1]);
  QueryState state(query, Network::from(query.thread->createEsqNetwork())->ordinalCounter());
  if (allFlowing) state.out = Flow::make(state.thread, nullptr);
  makeQuery<Q>(state, in, 0);
  // The captured locals, bit for bit; the storage starts empty.
  const vqtl::BitSet& captured = definition.capturedLocals;
  Params::Storage& storage = *state.storage.storage();
  for (unsigned i = 0; i < captured.size() && i < storage.slotCount(); ++i) {
    if (captured.get(i)) storage.values()[i] = query.locals[i];
  }
  Network::applicationLogMessage(nullptr, state.thread, state.query, "Created stream query");
  if (state.out != nullptr) {
    runChain<Q>(chain, state, in);
    if (state.thread.isPersistent()) details::PersistentEventExpressionHelper::mutateNetwork(&state.thread);
  }
  return state.out;
}

// The flow a recovered row names by id (0: none) in the instance's
// persistent network.
Flow* flowById(MThread& thread, uint64_t id) {
  PersistentNetwork* network = PersistentNetwork::of(thread);
  return network != nullptr ? network->getOrCreateFlow(thread, id) : nullptr;
}

template <class Q, class Chain>
boost::intrusive_ptr<Owner> recoverQuery(const Chain& chain, spec::QueryRecover& recover, unsigned long objectId) {
  RecoverState state(recover, &recover.ordinals.next);
  state.thread.createEsqNetwork();
  const QueryRecoveryHelper::Row& row = *recover.row;
  // "+ordinal", the captured locals, the input flows' ids, the output's.
  const unsigned flowCells = 1 + recover.definition->usedLocals();
  if (row.size() < flowCells + Q::kInputs + 1) {
    throw persistence::PersistenceException("A stream query row without its flow columns");
  }
  state.out = flowById(state.thread, row[flowCells + Q::kInputs].u);
  Flows in{};
  for (unsigned i = 0; i < Q::kInputs; ++i) in[i] = flowById(state.thread, row[flowCells + i].u);
  makeQuery<Q>(state, in, objectId);
  runChain<Q>(chain, state, in);
  return boost::intrusive_ptr<Owner>(state.query.get());
}

}  // namespace

Flow* createUnjoinedQuery(const OutputChain& chain, const spec::Query& query) {
  return createQuery<NonJoinedQuery>(chain, query);
}

Flow* createJoinedQuery(const JoinChain& chain, const spec::Query& query) {
  return createQuery<JoinedQuery>(chain, query);
}

boost::intrusive_ptr<Owner> recoverUnjoinedQuery(const OutputChain& chain, spec::QueryRecover& recover,
                                                 unsigned long objectId) {
  return recoverQuery<NonJoinedQuery>(chain, recover, objectId);
}

boost::intrusive_ptr<Owner> recoverJoinedQuery(const JoinChain& chain, spec::QueryRecover& recover,
                                               unsigned long objectId) {
  return recoverQuery<JoinedQuery>(chain, recover, objectId);
}

}  // namespace com::veloq::zavuvivivu::esq::create
