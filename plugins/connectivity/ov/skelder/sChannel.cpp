/*
 * Keeps one subscription per listener in a map guarded by mutex_, and leaves the realm traffic to
 * the session. Entries change under the lock, but session calls that subscribe, unsubscribe or ask
 * for the last event id run without it. Other threads can therefore still read the queue size
 * while such a call is under way.
 */
#include "sChannel.h"

#include "Encoding.h"
#include "Subscription.h"
#include "Wire.h"
#include "sExceptions.h"
#include "sSession.h"

namespace com::vontix::skelder::client {

sAbstractChannel::sAbstractChannel(std::shared_ptr<sSession> session, sChannelAttributes attributes)
    : session_(std::move(session)), attributes_(std::move(attributes)) {}

sAbstractChannel::~sAbstractChannel() {
  std::map<sEventListener*, std::shared_ptr<Subscription>> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Emptying the map by a swap lets the unsubscribe calls below run after the lock is released.
    left.swap(subscriptions_);
  }
  for (auto& [listener, subscription] : left) session_->unsubscribe(subscription, true);
}

void sAbstractChannel::addSubscriber(sEventListener* listener, int64_t fromEid) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (subscriptions_.count(listener) != 0) throw sIllegalArgumentException("Listener already subscribed to " + getName());
  }
  // If this throws, the map has not been touched and the listener stays unsubscribed.
  std::shared_ptr<Subscription> made = session_->subscribe(getName(), listener, fromEid);
  std::lock_guard<std::mutex> lock(mutex_);
  subscriptions_.emplace(listener, std::move(made));
}

void sAbstractChannel::removeSubscriber(sEventListener* listener, bool dropQueue) {
  std::shared_ptr<Subscription> ending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = subscriptions_.find(listener);
    if (found == subscriptions_.end()) return;
    ending = std::move(found->second);
    // Erasing before the session is told means a second removal of the same listener finds nothing
    // and returns.
    subscriptions_.erase(found);
  }
  session_->unsubscribe(ending, dropQueue);
}

size_t sAbstractChannel::getQueueSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t queued = 0;
  for (const auto& entry : subscriptions_) queued += entry.second->queueSize();
  return queued;
}

int64_t sChannel::getLastEID() const {
  wire::Frame answer = session_->request(wire::Op::LastEid, {getName()});
  // The answer repeats the request id in field 0, so the event id is field 1.
  if (answer.fields.size() != 2) throw sUnexpectedResponseException("Last event id answer of another form");
  return encoding::readInteger(answer.fields[1]);
}

}  // namespace com::vontix::skelder::client
