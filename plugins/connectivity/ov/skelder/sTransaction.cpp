/*
 * Sends events to a channel's realm under a transaction id made up here, so that no request is
 * needed to open a transaction. Publishing sends that id with the channel's name and the encoded
 * events; committing sends the id alone, and a request that throws leaves the transaction
 * uncommitted.
 */
#include "sTransaction.h"

#include <unistd.h>

#include <atomic>

#include "Encoding.h"
#include "Wire.h"
#include "sExceptions.h"
#include "sSession.h"

namespace com::vontix::skelder::client {
namespace {

std::string newTransactionId() {
  // The counter is atomic because threads with separate transactions share it; process 4711 gets
  // 4711-1, then 4711-2.
  static std::atomic<uint64_t> next{0};
  return std::to_string(::getpid()) + "-" + std::to_string(++next);
}

}  // namespace

sTransactionAttributes::sTransactionAttributes(std::shared_ptr<sChannel> channel, long mode) : channel_(std::move(channel)) {
  if (!channel_) throw sIllegalArgumentException("A transaction needs a channel");
  if (mode != 2 && mode != -2) throw sIllegalArgumentException("Unknown transaction mode " + std::to_string(mode));
}

// channel_ is declared before id_, so it is already set when the id reads the session through it.
sTransaction::sTransaction(std::shared_ptr<sChannel> channel)
    : channel_(std::move(channel)), id_(channel_->session().getId() + "/" + newTransactionId()) {}

void sTransaction::publish(const std::vector<std::shared_ptr<sConsumeEvent>>& events) {
  std::vector<std::string> fields{id_, channel_->getName()};
  fields.reserve(events.size() + 2);
  for (const auto& event : events) fields.push_back(encoding::event(*event));
  channel_->session().request(wire::Op::Publish, std::move(fields));
}

void sTransaction::commit() {
  channel_->session().request(wire::Op::Commit, {id_});
  committed_ = true;
}

}  // namespace com::vontix::skelder::client
