#include "streams/network/NetworkTimerNode.h"

#include "events/EventExpression.h"

namespace com::veloq::zavuvivivu::esq {

TimerBaseNode::Counter NetworkTimerNode::activeCount;

NetworkTimerNode::NetworkTimerNode(EventExpression* expression) : TimerBaseNode(0, activeCount) {
  id_ = -1;
  listener_ = expression;
  root_ = this;
}

NetworkTimerNode::~NetworkTimerNode() { remove(); }

uint32_t NetworkTimerNode::add() {
  const uint32_t before = activeCount.get();
  arm();
  return before;
}

void NetworkTimerNode::remove() { disarm(); }

uint8_t NetworkTimerNode::evaluate(bool) { return kTrueForever; }

void NetworkTimerNode::listContents(NameStoreInfo& info) { TimerBaseNode::listContents(info, activeCount, "streams"); }

}  // namespace com::veloq::zavuvivivu::esq
