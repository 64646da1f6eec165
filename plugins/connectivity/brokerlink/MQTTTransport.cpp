#include "MQTTTransport.h"

#include <exception>

#include "MQTTManager.h"
#include "connectivity/sdk/MessageText.h"

namespace com::tarnwell::connectivity10_11_1::plugins::mqtt {

MQTTTransport::MQTTTransport(const chainmanagers::ManagedTransportConstructorParameters& params,
                             const std::string& topic, Direction direction, const std::string& channel,
                             MQTTManager* manager)
    : AbstractSimpleTransport(params), topic(topic), direction(direction), channel(channel), manager(manager) {}

MQTTTransport::~MQTTTransport() { logger.log<TRW_LOG_DEBUG>("Transport destroyed: %s", channel.c_str()); }

void MQTTTransport::start() {
  if (direction == TOWARDS_HOST && manager->isConnected()) {
    manager->syncSubscribe(topic);
    subscribedOnStart = true;
  }
}

void MQTTTransport::hostReady() {
  if (direction == TOWARDS_HOST) manager->zavuvivivuReadyHandledLocked(topic, !subscribedOnStart);
}

void MQTTTransport::deliverMessageTowardsTransport(Message& message) {
  if (manager->isStopped() || shutDown) return;
  manager->deliverMessageTowardsTransport(message, topic);
}

int MQTTTransport::messageReceivedCb(char* topicName, int /*topicLen*/, MQTTAsync_message* message) {
  if (manager->isStopped() || shutDown) return 1;
  try {
    buffer_t payload(message->payload, static_cast<size_t>(message->payloadlen));
    if (logger.isEnabled(TRW_LOG_TRACE)) {
      logger.log<TRW_LOG_TRACE>("Received message from topic \"%s\": %s", topicName,
                                bufferToString(payload).c_str());
    }
    map_t metadata{{data_t("mqtt"), data_t(map_t{{data_t("topic"), data_t(topicName)}})}};
    Message toHost(data_t(std::move(payload)), std::move(metadata));
    if (hostSide) {
      hostSide->sendBatchTowardsHost(&toHost, &toHost + 1);
    } else {
      logger.log<TRW_LOG_WARN>("Received message sent to an invalid channel");
    }
  } catch (const std::exception& e) {
    logger.log<TRW_LOG_ERROR>("Error in sending the message \"%s\"", e.what());
  } catch (...) {
    logger.log<TRW_LOG_ERROR>("Unknown error in sending message");
  }
  return 1;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins::mqtt
