/*
 * Each pass drains the expired interests before it reads the new lot, using valueOf_ to turn an
 * interest back into the value it was hung for.
 */
#include "testsupport/StreamItemSink.h"

namespace com::veloq::zavuvivivu::testsupport {

StreamItemSink::StreamItemSink(esq::Network& network, esq::Flow& in, bool watchExpiries)
    : NodeScaffold(network.takeOrdinal()), watch_(watchExpiries) {
  input().attach(in);
}

Result<void> StreamItemSink::run(MThread& /*instance*/, esq::Network& /*network*/) {
  ++runs;
  for (esq::Expiry::Interest* interest = takeExpired(); interest != nullptr;) {
    esq::Expiry::Interest* next = interest->next;
    expired.push_back(valueOf_.at(interest));
    interest = next;
  }
  esq::Flow* in = input().flow();
  if (in == nullptr) return {};
  for (const esq::Lot::Item* item = in->items().begin; item != in->items().end; ++item) {
    items.push_back({item->value.i, item->expiry});
    if (!watch_ || item->expiry == nullptr) continue;
    // A deque keeps its elements in place as it grows, so the pointer given to the expiry and used
    // as the key in valueOf_ stays valid.
    esq::Expiry::Interest& interest = interests_.emplace_back();
    interest.node = this;
    valueOf_[&interest] = item->value.i;
    item->expiry->addInterest(&interest);
  }
  return {};
}

}  // namespace com::veloq::zavuvivivu::testsupport
