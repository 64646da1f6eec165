// Creating stream query instances: 100,000 per iteration of one unjoined
// query of four nodes (a timed window bounded by a count, then a where
// clause and the projection: TimedWindow, QualifiedRetainWindow, Where,
// SimpleProjection, as test-support nodes that only pass items on) through
// the definition's create function, against making the same parameter
// storages, query objects, flows and nodes by hand. Every instance of an
// iteration reads one stream; between iterations that stream ends and its
// instances go with it, untimed.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "execution/MThread.h"
#include "streams/network/NetworkBuilder.h"
#include "streams/network/NonJoinedQuery.h"
#include "streams/network/Params.h"
#include "streams/network/QueryImpl.h"
#include "testsupport/BuilderTestNodes.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamQueryHarness.h"
#include "types/ZavuvivivuStream.h"
#include "types/ZavuvivivuActionNested.h"

namespace {

using namespace com::veloq::zavuvivivu;  // NOLINT: a benchmark of the engine's own types
using esq::Flow;
using esq::Node;
using esq::StreamQueryDefinition;
using testsupport::RecordingNode;
using testsupport::StreamNetworkHarness;
using testsupport::StreamQueryHarness;
namespace spec = esq::create::spec;

constexpr int kInstances = 100000;

// The query of both benchmarks on a monitor instance with its network.
struct Setup {
  Setup() {
    query.inputs[0].windowKind = StreamQueryDefinition::Within;
    query.inputs[0].withinAction = queries.clause("within");
    query.inputs[0].retainAction = queries.clause("retain");
    query.whereAction = queries.clause("where");
    esq::create::NetworkBuilder<testsupport::RecordingNodes>::populate(query);
  }

  StreamNetworkHarness harness{"benchCreateM", StreamNetworkHarness::NetworkOf::kInstance};
  MThread& instance = *harness.instance;
  StreamQueryHarness queries{"benchCreate"};
  StreamQueryDefinition query = queries.definition(1);
  unsigned streams = 0;
};

template <class Make>
void run(benchmark::State& state, Setup& setup, Make make) {
  for (auto _ : state) {
    ZavuvivivuValue input = setup.queries.stream(setup.instance);
    for (int i = 0; i < kInstances; ++i) benchmark::DoNotOptimize(make(input));
    state.PauseTiming();
    setup.queries.end(setup.streams++);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_CreateFactory_FourNodeQuery(benchmark::State& state) {
  Setup setup;
  run(state, setup, [&setup](ZavuvivivuValue& input) {
    return setup.query.createFactory(spec::Query{&setup.instance, &setup.query, &input, nullptr});
  });
}
BENCHMARK(BM_CreateFactory_FourNodeQuery)->Unit(benchmark::kMillisecond);

// Node K from record between in and out, registered with its query; its
// entry.
template <Node::Kind K, class Record>
Flow::FlowToNode* byHand(Record record, Flow* in, Flow* out) {
  record.in = in;
  record.out = out;
  auto* node = new RecordingNode<K>(record);
  (*record.owner)->setNode((*record.nodeIndex)++, node);
  return &node->input();
}

void BM_ByHand_FourNodeQuery(benchmark::State& state) {
  Setup setup;
  MThread& instance = setup.instance;
  const StreamQueryDefinition& definition = setup.query;
  run(state, setup, [&](ZavuvivivuValue& input) {
    Flow* in = static_cast<Flow*>(static_cast<ZavuvivivuStream*>(input.o)->flow);
    esq::Params params{esq::Params::Spec(definition)};
    Flow* out = Flow::make(instance, nullptr);
    esq::Owner::Ref query(
        new esq::QueryImpl<esq::NonJoinedQuery>({&instance, in, out, &definition, definition.getLocation()}));
    uint64_t index = 0;
    spec::Input record{
        {&instance, &query, &index, esq::Network::from(instance.getEsqNetwork())->ordinalCounter(), &params, in, out},
        &definition.inputs[0]};
    Flow* between[3];
    for (Flow*& flow : between) flow = Flow::make(instance, nullptr);
    Flow::FlowToNode* entry = byHand<Node::kTimedWindow>(record, in, between[0]);
    byHand<Node::kQualifiedRetainWindow>(record, between[0], between[1]);
    byHand<Node::kWhere>(static_cast<const spec::OneInOneOut&>(record), between[1], between[2]);
    byHand<Node::kSimpleProjection>(static_cast<const spec::OneInOneOut&>(record), between[2], out);
    query->setInput(0, entry);
    return out;
  });
}
BENCHMARK(BM_ByHand_FourNodeQuery)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
