// testsupport::SubNetworkProbe: the whole sub-network of one key in the
// tests of the partition and group nodes: a node built from the record the
// node hands its factory, which passes its items on and records them, with
// the frame it was given; and KeyedNodeFixture, such a node of class N over
// integer items keyed by their tens (11 and 12 share key 1), whose factory
// makes probes.
//
//   KeyedNodeFixture<Partition> f(&StreamQueryDefinition::Input::partitionFactory, ...);
//   f.push({11, 21, 12});        // f.probeOf(1)->seen: 11, 12
//
// The key action suspends on the items in suspendOn (resuming with the
// key) and throws std::runtime_error on those in throwOn.
//
// Thread safety: none; used on the test's thread.
#ifndef VQENGINE_TESTSUPPORT_SUBNETWORKPROBE_H
#define VQENGINE_TESTSUPPORT_SUBNETWORKPROBE_H

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "streams/definitions/FactoryImpl.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/NodeScaffold.h"
#include "streams/network/OneInOneOut.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/StreamNodeHarness.h"
#include "types/ZavuvivivuActionNested.h"

namespace com::veloq::zavuvivivu::testsupport {

class SubNetworkProbe : public esq::NodeScaffold<SubNetworkProbe, esq::OneInOneOut> {
 public:
  explicit SubNetworkProbe(const esq::create::spec::OneInOneOut& record)
      : NodeScaffold(record), index(*record.nodeIndex), params(record.params != nullptr ? *record.params : esq::Params()) {}
  unsigned getTypeDiscriminant() const override { return kWhere; }
  Result<void> run(MThread& /*instance*/, esq::Network& network) override {
    esq::Flow* in = input().flow();
    if (in == nullptr) return {};
    esq::Flow::NodeToFlow::Writer out(output(), network);
    for (const esq::Lot::Item* item = in->items().begin; item != in->items().end; ++item) {
      seen.push_back(item->value.i);
      out.append(*item);
    }
    ++runs;
    return {};
  }

  uint64_t index;
  esq::Params params;  // the frame the probe was built with
  std::vector<int64_t> seen;
  int runs = 0;
};

// A key evaluation that waited: it completes with key when resumed.
class ResumedKey : public Continuation<ZavuvivivuValue> {
 public:
  explicit ResumedKey(int64_t key) : key_(key) {}
  Result resume(Context*) override { return ZavuvivivuValue::fromInt(key_); }
  void toString(StringBuffer& out) override { out << "ResumedKey"; }

 private:
  int64_t key_;
};

template <class N>
class KeyedNodeFixture : public StreamNodeHarness<N> {
 public:
  using Definition = esq::StreamQueryDefinition;
  using Base = StreamNodeHarness<N>;

  // key: where the definition keeps the key action (the first input's
  // partition key, or the group key); install: puts the probes' factory
  // into the definition (nothing: the factory stays empty).
  template <class Install>
  KeyedNodeFixture(ZavuvivivuAction* Definition::*groupKey, ZavuvivivuAction* Definition::Input::*inputKey,
                   Install install, std::set<int64_t> suspendOn = {}, std::set<int64_t> throwOn = {})
      : Base(1), suspendOn_(std::move(suspendOn)), throwOn_(std::move(throwOn)) {
    this->definition.selectAction = this->queries.clause("select");
    key = this->queries.clause("key");
    if (groupKey != nullptr) this->definition.*groupKey = key;
    if (inputKey != nullptr) this->definition.inputs[0].*inputKey = key;
    install(this->definition, [this](const auto& record) {
      auto* probe = new SubNetworkProbe(record);
      record.owner->get()->setNode((*record.nodeIndex)++, probe);
      probes.push_back(probe);
    });
    runner.define(key, [this](MThread&, ZavuvivivuValue* args) -> MThread::RunResult {
      const int64_t item = args[key->paramCount - 1].i;
      if (throwOn_.count(item) != 0) throw std::runtime_error("key failed");
      if (suspendOn_.count(item) != 0) return new ResumedKey(item / 10);
      return ZavuvivivuValue::fromInt(item / 10);
    });
    this->build();
  }

  // The probe of key k's sub-network (null when none is connected).
  SubNetworkProbe* probeOf(int64_t k) {
    for (auto& [stored, link] : this->node->entries()) {
      if (stored.i != k || link.flow() == nullptr) continue;
      for (SubNetworkProbe* probe : probes) {
        if (probe->input().flow() == link.flow()) return probe;
      }
    }
    return nullptr;
  }
  // Deletes key k's probe, as a sub-network that ended deletes itself.
  void endSubNetwork(int64_t k) {
    SubNetworkProbe* probe = probeOf(k);
    if (probe == nullptr) return;
    probes.erase(std::find(probes.begin(), probes.end(), probe));
    delete probe;
  }
  std::vector<int64_t> sorted() const {
    std::vector<int64_t> all = this->values();
    std::sort(all.begin(), all.end());
    return all;
  }

  ZavuvivivuActionNested* key = nullptr;
  ActionRunner runner;
  std::vector<SubNetworkProbe*> probes;

 private:
  std::set<int64_t> suspendOn_;
  std::set<int64_t> throwOn_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
