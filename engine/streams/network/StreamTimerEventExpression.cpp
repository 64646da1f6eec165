/*
 * Fires a network's timer at the time held in time_ and keeps the expression out of the event
 * expression count.
 */
#include "streams/network/StreamTimerEventExpression.h"

#include "execution/MThread.h"
#include "streams/network/Network.h"

namespace com::veloq::zavuvivivu::esq {

StreamTimerEventExpression::StreamTimerEventExpression(MThread& instance, Network& network)
    : EventExpression(instance.getContext(), &instance), instance_(instance), network_(network) {
  // Pairs with revertDecrements in the destructor; dropping either call would unbalance the count.
  revertIncrements();
}

StreamTimerEventExpression::~StreamTimerEventExpression() { revertDecrements(); }

Result<bool> StreamTimerEventExpression::trigger(vqtl::Vector<ZavuvivivuEvent*>&) {
  return network_.timer().fireTimer(instance_, time_);
}

}  // namespace com::veloq::zavuvivivu::esq
