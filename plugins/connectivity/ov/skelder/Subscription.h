// Subscription: one listener's subscription to a channel, inside the
// library: the local queue of events the realm sent and the delivery
// thread that hands them to the listener one at a time. The session's
// connection thread queues; after a reconnection the session asks the
// realm again from resumeFrom().
//
// Thread safety: queue, queueSize and resumeFrom from any thread; stop
// from any thread but waits for the delivery thread unless called on it.
#ifndef VQ_SKELDER_SUBSCRIPTION_H
#define VQ_SKELDER_SUBSCRIPTION_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sConsumeEvent.h"
#include "sEventListener.h"

namespace com::vontix::skelder::client {

class Subscription : public std::enable_shared_from_this<Subscription> {
 public:
  Subscription(uint64_t id, std::string channel, sEventListener* listener, int64_t fromEid)
      : id_(id), channel_(std::move(channel)), listener_(listener), next_(fromEid) {}
  ~Subscription();

  uint64_t id() const noexcept { return id_; }
  const std::string& channel() const noexcept { return channel_; }
  sEventListener* listener() const noexcept { return listener_; }
  // Starts the delivery thread.
  void start();
  // Queues events, all at once, in their order.
  void queue(std::vector<std::shared_ptr<sConsumeEvent>> events);
  size_t queueSize() const;
  int64_t resumeFrom() const;
  // Ends delivery: dropQueue forgets what is queued, else it is delivered
  // first. No call of go follows its return (but the one it is called
  // from, on the delivery thread).
  void stop(bool dropQueue);

 private:
  void deliverAll();

  const uint64_t id_;
  const std::string channel_;
  sEventListener* const listener_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<sConsumeEvent>> queue_;
  int64_t next_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace com::vontix::skelder::client

#endif
