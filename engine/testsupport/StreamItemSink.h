// testsupport::StreamItemSink: the last node of a stream network under test,
// reading one flow: it records every item it reads (value as an integer
// and expiry record) and, when it watches expiries, hangs an interest on
// each item's expiry and records the items that expire, in the order it
// learns of them.
//
//   StreamItemSink sink(network, *out, true);
//   network.run(instance, NAN);            // sink.items: what out carried
//   // later passes: sink.expired holds the values whose items expired
//
// Its interests are plain records (no payload): the collector's walks do
// not keep them, so it serves tests that run no collection.
//
// Thread safety: none; used on the test's thread.
#ifndef VQENGINE_TESTSUPPORT_STREAMITEMSINK_H
#define VQENGINE_TESTSUPPORT_STREAMITEMSINK_H

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "streams/network/Network.h"
#include "streams/network/NodeScaffold.h"
#include "streams/network/OneInOneOut.h"

namespace com::veloq::zavuvivivu::testsupport {

class StreamItemSink : public esq::NodeScaffold<StreamItemSink, esq::OneInOneOut> {
 public:
  struct Seen {
    int64_t value;
    esq::Expiry* expiry;
  };

  StreamItemSink(esq::Network& network, esq::Flow& in, bool watchExpiries = false);

  unsigned getTypeDiscriminant() const override { return kWhere; }
  Result<void> run(MThread& instance, esq::Network& network) override;

  std::vector<Seen> items;
  std::vector<int64_t> expired;
  int runs = 0;

 private:
  bool watch_;
  std::deque<esq::Expiry::Interest> interests_;
  std::map<const esq::Expiry::Interest*, int64_t> valueOf_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
