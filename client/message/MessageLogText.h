// The one-line texts of messages, events and inject fragments that the
// messaging layer writes into its TRACE and DEBUG log lines (never onto the
// wire). A message writes its kind, its sequence numbers and, for events,
// deletions and source injections, its body:
//
//   SEND_EVENTS(5-6): ["a": "c"@1.5,"b": ""@0]
//   MESSAGETYPE_DELETE_NAME(9-9): "x"
//
// Thread safety: as safe as reading the message; no state of its own.
#ifndef VQCLIENT_MESSAGE_MESSAGELOGTEXT_H
#define VQCLIENT_MESSAGE_MESSAGELOGTEXT_H

#include <ostream>

namespace com::veloq::message {

class EventMessage;
class InjectFragment;
class Message;

// "<text>": "<channel>"@<time>, the time as the shortest text that reads
// back as the same double.
std::ostream& operator<<(std::ostream& out, const EventMessage& event);
// injectId = I, internalSeqnum = S, isLastFragment = 0|1, data = "<bytes>"
// and, when the fragment has a file name, , filename = "<name>".
std::ostream& operator<<(std::ostream& out, const InjectFragment& fragment);
// The message's kind with (first-last) and its body as above; "UNKNOWN: "
// for close and other messages.
std::ostream& operator<<(std::ostream& out, const Message& message);

}  // namespace com::veloq::message

#endif
