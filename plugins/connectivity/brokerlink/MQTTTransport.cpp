/*
 * Connects one chain to the manager in both directions. start and hostReady share the work of
 * subscribing through subscribedOnStart, toHostMessage and then deliverBatchTowardsHost carry
 * arrivals to the host side, and deliverMessageTowardsTransport passes the host's messages to the
 * manager. Each of these three message paths first checks the manager's stop and this transport's
 * own shutDown.
 */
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
    subscribedOnStart = manager->syncSubscribe(topic);
  }
}

void MQTTTransport::hostReady() {
  // The flag is the inverse of what start achieved: a start made while disconnected leaves
  // subscribedOnStart false, so true is passed here.
  if (direction == TOWARDS_HOST) manager->zavuvivivuReadyHandledLocked(topic, !subscribedOnStart);
}

void MQTTTransport::deliverMessageTowardsTransport(Message& message) {
  if (manager->isStopped() || shutDown) return;
  manager->deliverMessageTowardsTransport(message, topic);
}

bool MQTTTransport::toHostMessage(std::string_view topic, const unsigned char* payload, size_t length,
                                  Message& message) const {
  if (manager->isStopped() || shutDown) return false;
  buffer_t bytes(payload, length);
  const std::string topicText(topic);
  // The guard spares bufferToString's work on each message when tracing is off. The line must stay
  // above the move of bytes below.
  if (logger.isEnabled(TRW_LOG_TRACE)) {
    logger.log<TRW_LOG_TRACE>("Received message from topic \"%s\": %s", topicText.c_str(),
                              bufferToString(bytes).c_str());
  }
  map_t metadata{{data_t("mqtt"), data_t(map_t{{data_t("topic"), data_t(topicText)}})}};
  message = Message(data_t(std::move(bytes)), std::move(metadata));
  return true;
}

void MQTTTransport::deliverBatchTowardsHost(Message* first, Message* end) {
  if (manager->isStopped() || shutDown) return;
  try {
    if (hostSide) {
      hostSide->sendBatchTowardsHost(first, end);
    } else {
      // Without a host side the batch is dropped with one warning per message, so three messages
      // give three lines.
      for (Message* m = first; m != end; ++m) logger.log<TRW_LOG_WARN>("Received message sent to an invalid channel");
    }
  } catch (const std::exception& e) {
    logger.log<TRW_LOG_ERROR>("Error in sending the message \"%s\"", e.what());
  } catch (...) {
    logger.log<TRW_LOG_ERROR>("Unknown error in sending message");
  }
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins::mqtt
