#include <cmath>

#include "execution/MThread.h"
#include "streams/network/Network.h"
#include "streams/network/NetworkTimerNode.h"
#include "streams/network/StreamTimerEventExpression.h"

namespace com::veloq::zavuvivivu::esq {

Network::Timer::Timer(MThread& instance, Network& network)
    : expression_(std::make_unique<StreamTimerEventExpression>(instance, network)),
      node_(std::make_unique<NetworkTimerNode>(expression_.get())) {}

Network::Timer::~Timer() {
  // The node leaves the clock before the expression it names goes.
  node_.reset();
}

double Network::Timer::time() const { return expression_->time(); }

void Network::Timer::set(Node* top) {
  // NaN on either side counts as a different time.
  const bool sameTime = top != nullptr && top->wakeupTime() == time();
  if (armed_ && !sameTime) {
    node_->remove();
    armed_ = false;
  }
  // Armed whenever there is a top node, even for the time last held (a
  // node asking again for the time that just fired, or for 0.0 before any
  // timer was set): left idle it would wait for unrelated input.
  // Without a context there is no clock to arm (an instance being built
  // or recovered): the next run at a time wakes what is due.
  if (top != nullptr && !armed_ && expression_->getContext() != nullptr) {
    expression_->setTime(top->wakeupTime());
    node_->setTime(top->wakeupTime());
    node_->add();
    armed_ = true;
  }
}

Result<bool> Network::Timer::fireTimer(MThread& instance, double time) {
  if (armed_) {
    node_->remove();
    armed_ = false;
  }
  return instance.runEsqNetwork(time);
}

}  // namespace com::veloq::zavuvivivu::esq
