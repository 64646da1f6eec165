// testsupport::StreamJoinHarness<J>: one two-input node of class J (a join)
// under test, between two flows the test writes (input 0 and input 1) and
// a StreamItemSink, in a plain monitor instance's network, owned by a
// joined query over the harness's two-input definition (the test may set
// clauses, such as the inputs' join keys, before it builds the node).
//
//   StreamJoinHarness<Cross::Join> h;
//   h.build();
//   h.lot(1, {5, 6});           // one lot into input 1, one pass
//   h.lot(0, {1});              // pairs (1, 5), (1, 6): h.values() 1, 5, 1, 6
//   h.expiryOf(0, 0).reallyExpire(h.network, nullptr);   // input 0's first item leaves
//
// Each item the harness writes has its own expiry record, kept by the
// harness (expiryOf(input, k): the k-th item written to that input). The
// node goes with its output flow when the sink does.
//
// Thread safety: none; used on the test's thread.
#ifndef VQENGINE_TESTSUPPORT_STREAMJOINHARNESS_H
#define VQENGINE_TESTSUPPORT_STREAMJOINHARNESS_H

#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "streams/network/FlowWriter.h"
#include "streams/network/JoinedQuery.h"
#include "streams/network/NodeSpec.h"
#include "streams/network/Params.h"
#include "streams/network/QueryImpl.h"
#include "streams/network/QuerySpec.h"
#include "testsupport/StreamItemSink.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamQueryHarness.h"
#include "testsupport/StreamTestEnds.h"

namespace com::veloq::zavuvivivu::testsupport {

template <class J>
class StreamJoinHarness {
 public:
  StreamJoinHarness() : definition(queries.definition(2)) {}
  ~StreamJoinHarness() { sink.reset(); }
  StreamJoinHarness(const StreamJoinHarness&) = delete;
  StreamJoinHarness& operator=(const StreamJoinHarness&) = delete;

  // The query, the flows, the node and the sink (watching expiries).
  J* build() {
    owner = esq::Owner::Ref(new esq::QueryImpl<esq::JoinedQuery>(
        esq::create::spec::JoinSpec{&instance, nullptr, nullptr, nullptr, &definition, {}}));
    params = esq::Params(esq::Params::Spec(definition));
    esq::Flow* in[2];
    for (unsigned i = 0; i < 2; ++i) {
      in[i] = esq::Flow::make(instance, nullptr);
      writers[i].attach(*in[i]);
    }
    esq::Flow* out = esq::Flow::make(instance, nullptr);
    esq::create::spec::TwoInOneOut record{&instance, &owner, &index, network.ordinalCounter(), &params,
                                          in[0], in[1], out};
    node = new J(record);
    sink = std::make_unique<StreamItemSink>(network, *out, true);
    return node;
  }

  // Writes values into input as one lot (each with its own expiry) and
  // runs a pass.
  Result<void> lot(unsigned input, const std::vector<int64_t>& values) {
    write(input, values);
    return network.run(instance, NAN);
  }
  // Writes one lot into each input, then runs one pass.
  Result<void> lots(const std::vector<int64_t>& left, const std::vector<int64_t>& right) {
    write(0, left);
    write(1, right);
    return network.run(instance, NAN);
  }
  esq::Expiry& expiryOf(unsigned input, std::size_t k) { return expiries[input][k]; }
  // The values the sink read, in order (a pair: two values).
  std::vector<int64_t> values() const {
    std::vector<int64_t> seen;
    for (const auto& item : sink->items) seen.push_back(item.value);
    return seen;
  }
  // Ends input's flow (its writer detaches).
  void endInput(unsigned input) { writers[input].detach(); }

  StreamNetworkHarness harness{"joinM", StreamNetworkHarness::NetworkOf::kInstance};
  MThread& instance = *harness.instance;
  esq::Network& network = *harness.network;
  StreamQueryHarness queries{"join"};
  esq::StreamQueryDefinition definition;
  esq::Owner::Ref owner;
  esq::Params params;
  uint64_t index = 0;
  RecordingWriter writers[2];
  std::deque<esq::Expiry> expiries[2];
  J* node = nullptr;
  std::unique_ptr<StreamItemSink> sink;

 private:
  void write(unsigned input, const std::vector<int64_t>& values) {
    esq::Flow::NodeToFlow::Writer out(writers[input], network);
    for (int64_t v : values) {
      expiries[input].emplace_back();
      out.append(ZavuvivivuValue::fromInt(v), &expiries[input].back());
    }
  }
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
