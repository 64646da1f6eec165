// Event input: batches of event texts and of parsed events from senders,
// into the queues subscribed to their channels.

#include "core/ZavuvivivuImplementation.h"
#include "types/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

void ZavuvivivuImplementation::sendEvent(ComponentIDTuple sender, const char* text, const char* channel) {
  sendEvents(sender, &text, &channel, 1, "internal", false, false);
}

void ZavuvivivuImplementation::sendEvents(ComponentIDTuple, const char**, const char**, unsigned, const char*, bool,
                                          bool) {
  throw ZavuvivivuException("sendEvents is not available in this engine", "OtherInternalException");
}

void ZavuvivivuImplementation::sendEvents(ComponentIDTuple, ZavuvivivuEventBatch*, const char*, bool) {
  throw ZavuvivivuException("sendEvents is not available in this engine", "OtherInternalException");
}

void ZavuvivivuImplementation::reportDisconnection(ComponentIDTuple, const char*) {}

bool ZavuvivivuImplementation::subscribedToChannel(const std::string&) { return false; }

}  // namespace com::veloq::zavuvivivu
