// sAbstractChannel and sChannel: a realm channel as a session found or
// created it (sSession::findChannel, createChannel). A channel keeps its
// session alive. Subscribing a listener starts deliveries from an event id
// on (sEventListener.h); the local queue holds the events the realm sent
// that its listeners have not had yet. A channel that goes ends its
// remaining subscriptions, dropping their queues.
//
//   std::shared_ptr<sChannel> channel = session->findChannel(sChannelAttributes("orders"), false);
//   channel->addSubscriber(&listener, channel->getLastEID() + 1);
//   ...
//   channel->removeSubscriber(&listener, true);
//
// Errors: sSessionNotConnectedException, sRequestTimedOutException and the
// realm's failures (sChannelNotFoundException for a deleted channel,
// sSecurityException) from addSubscriber and getLastEID;
// sIllegalArgumentException for a listener added twice.
//
// Thread safety: every function may be called from any thread;
// getQueueSize also from a listener's go.
#ifndef VQ_SKELDER_SCHANNEL_H
#define VQ_SKELDER_SCHANNEL_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sChannelAttributes.h"
#include "sEventListener.h"

namespace com::vontix::skelder::client {

class sSession;
class Subscription;

class sAbstractChannel {
 public:
  sAbstractChannel(std::shared_ptr<sSession> session, sChannelAttributes attributes);
  virtual ~sAbstractChannel();
  sAbstractChannel(const sAbstractChannel&) = delete;
  sAbstractChannel& operator=(const sAbstractChannel&) = delete;

  const std::string& getName() const noexcept { return attributes_.getName(); }
  // As the realm answered them, with its unique id.
  const sChannelAttributes* getChannelAttributes() const noexcept { return &attributes_; }
  void addSubscriber(sEventListener* listener, int64_t fromEid);
  // dropQueue: forget the events still queued for listener instead of
  // delivering them. Nothing when listener is not subscribed.
  void removeSubscriber(sEventListener* listener, bool dropQueue);
  // Events queued for this channel's listeners.
  size_t getQueueSize() const;
  sSession& session() const noexcept { return *session_; }

 protected:
  const std::shared_ptr<sSession> session_;

 private:
  const sChannelAttributes attributes_;
  mutable std::mutex mutex_;
  std::map<sEventListener*, std::shared_ptr<Subscription>> subscriptions_;
};

class sChannel : public sAbstractChannel {
 public:
  using sAbstractChannel::sAbstractChannel;
  // The id of the last event the realm stored on the channel; -1 for none.
  int64_t getLastEID() const;
};

}  // namespace com::vontix::skelder::client

#endif
