/*
 * Brackets a run of appends: the constructor notes whether the lot is empty and the destructor
 * looks again, so readers are activated at most once per writer.
 */
#include "streams/network/FlowWriter.h"

#include <algorithm>

#include "streams/network/Network.h"

namespace com::veloq::zavuvivivu::esq {

Flow::NodeToFlow::Writer::Writer(NodeToFlow& end, Network& network)
    : flow_(end.flow()),
      allocator_(network.lotAllocator()),
      network_(network),
      wasEmpty_(flow_ != nullptr && flow_->items().empty()) {}

Flow::NodeToFlow::Writer::~Writer() {
  if (flow_ == nullptr || !wasEmpty_ || flow_->items().empty()) return;
  flow_->activateReaders(network_);
  if (!flow_->isLinked()) network_.flowsWithItems().pushBack(*flow_);
}

void Flow::NodeToFlow::Writer::moveToTop(Lot& lot, std::size_t extra) {
  const std::size_t size = lot.size();
  // ensure keeps older blocks allocated, so the lot's items stay readable for the copy even when a
  // new block is opened.
  allocator_.ensure(size + extra);
  Lot::Item* moved = allocator_.take(size);
  std::copy(lot.begin, lot.end, moved);
  lot.begin = moved;
  lot.end = moved + size;
}

}  // namespace com::veloq::zavuvivivu::esq
