// testsupport::StreamNodeHarness<N>: one operator node of class N under
// test, between a flow the test writes and a StreamItemSink, in a plain
// monitor instance's network, owned by a query over the harness's
// definition (inputs inputs, no clause; the test may set clauses before it
// builds the node).
//
//   StreamNodeHarness<ImmediateWindow> h(1);
//   h.build();                  // the node, from the record of its shape
//   h.push({1, 2, 3});          // one lot into the node's input, one pass
//   h.values();                 // what the sink read: 1, 2, 3
//
// The node is built from an esq::create::spec::Input record (input 0's
// definition) and the harness's parameter set; it goes with its output
// flow when the sink does, and its input flow with it.
//
// Thread safety: none; used on the test's thread.
#ifndef VQENGINE_TESTSUPPORT_STREAMNODEHARNESS_H
#define VQENGINE_TESTSUPPORT_STREAMNODEHARNESS_H

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "streams/network/FlowWriter.h"
#include "streams/network/NodeSpec.h"
#include "streams/network/NonJoinedQuery.h"
#include "streams/network/Params.h"
#include "streams/network/QueryImpl.h"
#include "streams/network/QuerySpec.h"
#include "testsupport/StreamItemSink.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamQueryHarness.h"
#include "testsupport/StreamTestEnds.h"

namespace com::veloq::zavuvivivu::testsupport {

template <class N>
class StreamNodeHarness {
 public:
  explicit StreamNodeHarness(unsigned inputs) : definition(queries.definition(inputs)) {}
  ~StreamNodeHarness() { sink.reset(); }
  StreamNodeHarness(const StreamNodeHarness&) = delete;
  StreamNodeHarness& operator=(const StreamNodeHarness&) = delete;

  // The query, the flows, the node and the sink (watching expiries).
  N* build() {
    owner = esq::Owner::Ref(
        new esq::QueryImpl<esq::NonJoinedQuery>(esq::create::spec::NoJoinSpec{&instance, nullptr, nullptr, &definition, {}}));
    params = esq::Params(esq::Params::Spec(definition));
    esq::Flow* in = esq::Flow::make(instance, nullptr);
    writer.attach(*in);
    esq::Flow* out = esq::Flow::make(instance, nullptr);
    esq::create::spec::Input record;
    record.thread = &instance;
    record.owner = &owner;
    record.nodeIndex = &index;
    record.nodeOrdinal = network.ordinalCounter();
    record.params = &params;
    record.in = in;
    record.out = out;
    record.input = &definition.inputs[0];
    node = new N(record);
    sink = std::make_unique<StreamItemSink>(network, *out, true);
    return node;
  }

  // Writes values into the node's input as one lot and runs a pass.
  Result<void> push(const std::vector<int64_t>& values) {
    {
      esq::Flow::NodeToFlow::Writer lot(writer, network);
      for (int64_t v : values) lot.append(ZavuvivivuValue::fromInt(v));
    }
    return network.run(instance, NAN);
  }
  // The values the sink read, in order.
  std::vector<int64_t> values() const {
    std::vector<int64_t> seen;
    for (const auto& item : sink->items) seen.push_back(item.value);
    return seen;
  }

  StreamNetworkHarness harness{"nodeM", StreamNetworkHarness::NetworkOf::kInstance};
  MThread& instance = *harness.instance;
  esq::Network& network = *harness.network;
  StreamQueryHarness queries{"node"};
  esq::StreamQueryDefinition definition;
  esq::Owner::Ref owner;
  esq::Params params;
  uint64_t index = 0;
  RecordingWriter writer;
  N* node = nullptr;
  std::unique_ptr<StreamItemSink> sink;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
