#include "streams/network/Node.h"

#include <limits>

#include "streams/network/Network.h"

namespace com::veloq::zavuvivivu::esq {

Node::~Node() {
  if (activationSlot_ != nullptr) *activationSlot_ = nullptr;
  if (schedulingSlot_ != nullptr) *schedulingSlot_ = nullptr;
}

void Node::activateImpl(Network& network) {
  if (doomed_) return;
  if (activationSlot_ == nullptr) {
    network.activateThisTime(this);
    return;
  }
  if (network.running_ || network.currentQueue_.top() != nullptr) return;
  network.swapInNextQueue();
}

void Node::activateNextTime(Network& network) {
  if (!doomed_) network.pushActivation(network.nextQueue_, this);
}

void Node::rescheduleWakeup(Network& network) {
  if (doomed_) return;
  if (schedulingSlot_ != nullptr) {
    network.schedulingQueue_.remove(this);
    network.popped(this, network.passInstance());
  }
  if (wakeupTime_ != std::numeric_limits<double>::infinity()) network.pushScheduling(network.schedulingQueue_, this);
  // A pass brings the timer into line when it ends; outside one, now.
  if (!network.running_) network.timer_.set(network.schedulingQueue_.top());
}

void Node::queueForDeletion(Network& network) {
  if (doomed_) return;
  doomed_ = true;
  deletionHoldsUse_ = schedulingSlot_ != nullptr;
  if (deletionHoldsUse_) network.schedulingQueue_.remove(this);
  network.deletionQueue_.push(this);
}

}  // namespace com::veloq::zavuvivivu::esq
