// OVTransport: the transport at the end of every chain that OVManager
// creates, bound to one realm channel for one engine channel and one
// direction. Towards the realm ("ToOV" chains) each batch from the host
// becomes one transaction of events, retried while the session is away or
// the realm is busy; towards the host ("FromOV" chains) it subscribes to the
// channel and hands what it consumes up the chain in batches of up to
// kBatchSize, cut short whenever the library has nothing more queued.
//
// Message forms: a map payload is an event's properties, a buffer payload
// its binary data (with properties from the metadata "ov" map's entry
// "properties"); the metadata "trw.type" is the event's tag.
//
// Errors: the constructor throws std::runtime_error for a configuration
// fault; start throws std::runtime_error with the library's message when it
// cannot subscribe. sendBatchTowardsTransport never throws: a batch that
// cannot be sent is logged at ERROR and dropped.
//
// Thread safety: the host sends one batch at a time; shutdown may run on
// another thread (the stopping flag has its own mutex, so a retry loop sees
// it before its next pause). go runs on the subscription's delivery thread,
// one event at a time, which is all the batch towards the host relies on.
#ifndef VQ_OV_OVTRANSPORT_H
#define VQ_OV_OVTRANSPORT_H

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "connectivity/sdk/AbstractTransport.h"
#include "connectivity/sdk/ChainManagerParameters.h"
#include "connectivity/sdk/Logger.h"
#include "sEventListener.h"

namespace com::vontix::skelder::client {
class sChannel;
class sConsumeEvent;
class sEventProperties;
}

namespace com::tarnwell::connectivity10_11_1::plugins {

class OVManager;

class OVTransport : public AbstractTransport, public com::vontix::skelder::client::sEventListener {
 public:
  static constexpr size_t kBatchSize = 1000;

  OVTransport(const chainmanagers::ManagedTransportConstructorParameters& params, OVManager* manager,
              std::shared_ptr<com::vontix::skelder::client::sChannel> channel, bool subscriber);
  ~OVTransport() override;

  void start() override;
  void shutdown() override;
  void go(com::vontix::skelder::client::sConsumeEvent* event) override;
  void sendBatchTowardsTransport(Message* start, Message* end) override;

  // Hands the filled slots towards the host and empties them, whatever
  // the next element does.
  void flushMessageTowardsHost();
  static map_t convertSEventDictionary(const com::vontix::skelder::client::sEventProperties* properties);

  const std::shared_ptr<com::vontix::skelder::client::sChannel>& getChannel() const noexcept { return channel_; }
  bool isStopping() const;

 private:
  // One event from message; std::runtime_error (or the typed get's) for a
  // message of another form.
  std::shared_ptr<com::vontix::skelder::client::sConsumeEvent> createEvent(Message& message) const;
  void publishBatch(Message* start, Message* end);
  // Sleeps before the next retry; false once stopping.
  bool pauseBeforeRetry() const;
  // Fills slot from event.
  void convertEvent(const com::vontix::skelder::client::sConsumeEvent& event, Message& slot) const;

  std::string payloadMode_ = "auto";
  bool setTypeFromTag_ = true;
  const bool subscriber_;
  bool stopping_ = false;
  OVManager* const manager_;
  uint64_t batchCount_ = 0;
  const std::string channelName_;
  const std::shared_ptr<com::vontix::skelder::client::sChannel> channel_;
  std::array<Message, kBatchSize> batch_;
  void* const threadCache_;
  mutable std::mutex mutex_;
};

// Writes a hexadecimal dump of buffer at TRACE with format, which takes the
// channel name and the dump.
void log_trace_binary(const Logger& logger, const buffer_t& buffer, const std::string& channel, const char* format);

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
