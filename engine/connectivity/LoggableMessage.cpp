/*
 * Builds a message's log texts from two helpers, which give copies of the metadata and the payload
 * to loggableText.
 */
#include "connectivity/LoggableMessage.h"

#include "config/SecretMask.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace {

// The copied map is wrapped in a data_t, leaving the message unchanged.
std::string metadataText(const Message& message) {
  return com::veloq::loggableText(data_t(message.getMetadataMap().copy()));
}

std::string payloadText(const Message& message) { return com::veloq::loggableText(message.getPayload().copy()); }

}  // namespace

std::string loggableMessageText(const Message& message) {
  return "Message<metadata=" + metadataText(message) + ", payload=" + payloadText(message) + ">";
}

std::string loggableEventText(const Message& message) { return metadataText(message) + payloadText(message); }

}  // namespace com::tarnwell::connectivity10_11_1
