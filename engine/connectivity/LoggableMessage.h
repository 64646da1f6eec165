// LoggableMessage: the texts of a connectivity message that log lines
// show. A message's metadata carries what its transport received with it
// (HTTP headers, cookies, user names), so every entry whose key looks
// secret is masked, at any depth of the metadata and the payload
// (config/SecretMask.h).
//
//   logger.callLogger(WARN, "... in %s", loggableMessageText(message));
//
// Thread safety: reads the message only; it must not change meanwhile.
#ifndef VQENGINE_CONNECTIVITY_LOGGABLEMESSAGE_H
#define VQENGINE_CONNECTIVITY_LOGGABLEMESSAGE_H

#include <string>

#include "connectivity/Message.h"

namespace com::tarnwell::connectivity10_11_1 {

// "Message<metadata=" metadata ", payload=" payload ">".
std::string loggableMessageText(const Message& message);
// The metadata's text immediately followed by the payload's: the event
// text of the engine's event-parse failure reports.
std::string loggableEventText(const Message& message);

}  // namespace com::tarnwell::connectivity10_11_1

#endif
