// Transactions: a batch of events published to one channel and committed
// at once. sTransactionAttributes names the channel and the mode (2 and -2
// both mean the defaults); sTransactionFactory makes a transaction;
// publish may be called more than once before commit. A commit that
// failed (a time-out, an exceeded limit) may be repeated: the realm
// commits a transaction once, and answers a repeated commit of a
// committed one as done.
//
//   sTransactionAttributes attributes(channel, -2);
//   std::unique_ptr<sTransaction> tx = sTransactionFactory::create(attributes);
//   tx->publish(events);
//   tx->commit();
//
// Errors: sIllegalArgumentException for another mode or no channel;
// publish and commit throw sSessionNotConnectedException,
// sRequestTimedOutException, sExceededLimitException,
// sTransactionNoSuchTXIDException (the realm forgot the transaction: build
// a new one) and sChannelNotFoundException.
//
// Thread safety: one thread per transaction.
#ifndef VQ_SKELDER_STRANSACTION_H
#define VQ_SKELDER_STRANSACTION_H

#include <memory>
#include <string>
#include <vector>

#include "sChannel.h"
#include "sConsumeEvent.h"

namespace com::vontix::skelder::client {

class sTransactionAttributes {
 public:
  sTransactionAttributes(std::shared_ptr<sChannel> channel, long mode);
  const std::shared_ptr<sChannel>& getChannel() const noexcept { return channel_; }

 private:
  std::shared_ptr<sChannel> channel_;
};

class sTransaction {
 public:
  explicit sTransaction(std::shared_ptr<sChannel> channel);
  void publish(const std::vector<std::shared_ptr<sConsumeEvent>>& events);
  void commit();
  // True once a commit was answered as done.
  bool isCommitted() const noexcept { return committed_; }

 private:
  const std::shared_ptr<sChannel> channel_;
  const std::string id_;
  bool committed_ = false;
};

struct sTransactionFactory {
  static std::unique_ptr<sTransaction> create(const sTransactionAttributes& attributes) {
    return std::make_unique<sTransaction>(attributes.getChannel());
  }
};

}  // namespace com::vontix::skelder::client

#endif
