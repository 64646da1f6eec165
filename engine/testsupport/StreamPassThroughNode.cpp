/*
 * Copies the input lot to the output flow in each pass, then records and counts what it read;
 * without an input flow a pass changes nothing.
 */
#include "testsupport/StreamPassThroughNode.h"

#include "streams/network/FlowWriter.h"

namespace com::veloq::zavuvivivu::testsupport {

StreamPassThroughNode::StreamPassThroughNode(esq::Network& network, std::vector<int64_t>* record, int* alive,
                                             esq::Owner* owner)
    : NodeScaffold(network.takeOrdinal(), owner), record_(record), alive_(alive) {
  // Paired with the decrement in the destructor, so several nodes given the same counter add up to
  // the number still alive.
  if (alive_ != nullptr) ++*alive_;
}

StreamPassThroughNode::~StreamPassThroughNode() {
  if (alive_ != nullptr) --*alive_;
}

Result<void> StreamPassThroughNode::run(MThread&, esq::Network& network) {
  esq::Flow* in = input().flow();
  if (in == nullptr) return {};
  const esq::Lot lot = in->items();
  esq::Flow::NodeToFlow::Writer(output(), network).append(lot.begin, lot.end);
  if (record_ != nullptr) {
    for (const esq::Lot::Item* item = lot.begin; item != lot.end; ++item) record_->push_back(item->value.i);
  }
  itemsRead += lot.size();
  return {};
}

}  // namespace com::veloq::zavuvivivu::testsupport
