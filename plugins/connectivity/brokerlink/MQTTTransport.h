// MQTTTransport: the transport of every chain an MQTTManager makes, one per
// channel and direction. Towards the host it hands each MQTT message that
// arrives on its topic (or filter) to the chain, as a buffer payload with the
// metadata {"mqtt": {"topic": <topic>}}; towards the transport it publishes
// each message the host sends on its channel through the manager, which
// owns the connection and every subscription.
//
// A receiving transport subscribes its topic when it starts while the
// manager is connected (waiting for the broker's answer), otherwise, or
// when the connection ended before the answer, once the host is ready for
// it. After shutdown, or once the manager stopped, no
// message moves through it in either direction.
//
// Thread safety: toHostMessage and deliverBatchTowardsHost run on the
// manager's delivery thread; publishing runs on the host's delivery threads. shutDown is
// atomic; the rest does not change after construction.
#ifndef VQ_BROKERLINK_MQTTTRANSPORT_H
#define VQ_BROKERLINK_MQTTTRANSPORT_H

#include <atomic>
#include <string>
#include <string_view>

#include "connectivity/Direction.h"
#include "connectivity/sdk/AbstractTransport.h"
#include "connectivity/sdk/ChainManagerParameters.h"

namespace com::tarnwell::connectivity10_11_1::plugins::mqtt {

class MQTTManager;

class MQTTTransport : public AbstractSimpleTransport {
 public:
  MQTTTransport(const chainmanagers::ManagedTransportConstructorParameters& params, const std::string& topic,
                Direction direction, const std::string& channel, MQTTManager* manager);
  ~MQTTTransport() override;

  void start() override;
  void hostReady() override;
  void shutdown() override { shutDown = true; }
  void deliverMessageTowardsTransport(Message& message) override;

  // The message for the host that an MQTT message of length payload bytes
  // that arrived on topic becomes; false (and message untouched) once no
  // message may move.
  bool toHostMessage(std::string_view topic, const unsigned char* payload, size_t length, Message& message) const;
  // Hands [first, end) to the host as one batch, unless no message may move
  // any more; a failure is logged, never thrown.
  void deliverBatchTowardsHost(Message* first, Message* end);

  const std::string& getTopic() const noexcept { return topic; }
  Direction getDirection() const noexcept { return direction; }
  bool isSubscribedOnStart() const noexcept { return subscribedOnStart; }

 private:
  const std::string topic;
  const Direction direction;
  const std::string channel;
  MQTTManager* const manager;
  bool subscribedOnStart = false;
  std::atomic<bool> shutDown{false};
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins::mqtt

#endif
