#include "message/MessageLogText.h"

#include <charconv>

#include "message/EventMessage.h"
#include "message/EventSeq.h"
#include "message/InjectFragment.h"
#include "message/Message.h"
#include "message/StringMessage.h"

namespace com::veloq::message {

namespace {

// "<name>(F-L)".
void kind(std::ostream& out, const char* name, const Message& message) {
  out << name << '(' << message.first << '-' << message.last << ')';
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const EventMessage& event) {
  char time[32];
  const auto result = std::to_chars(time, time + sizeof time, event.time);
  out << '"' << event.text.c_str() << "\": \"" << event.channel.c_str() << "\"@";
  return out.write(time, result.ptr - time);
}

std::ostream& operator<<(std::ostream& out, const InjectFragment& fragment) {
  out << "injectId = " << fragment.injectId << ", internalSeqnum = " << fragment.internalSeqnum
      << ", isLastFragment = " << (fragment.isLastFragment ? 1 : 0) << ", data = \"";
  if (fragment.dataLength > 0) out.write(reinterpret_cast<const char*>(fragment.data), fragment.dataLength);
  out << '"';
  if (fragment.filename != nullptr) out << ", filename = \"" << fragment.filename << '"';
  return out;
}

std::ostream& operator<<(std::ostream& out, const Message& message) {
  switch (message.type) {
    case SEND_EVENTS: {
      kind(out, "SEND_EVENTS", message);
      out << ": [";
      const EventSeq* events = message.getEventSeq();
      for (uint64_t i = 0; events != nullptr && i < events->count; ++i) {
        if (i > 0) out << ',';
        out << events->events[i];
      }
      return out << ']';
    }
    case MESSAGETYPE_INJECT_VUZEZEZOVUVER:
      kind(out, "MESSAGETYPE_INJECT_VUZEZEZOVUVER", message);
      out << ": ";
      if (message.body != nullptr) out << *message.getInjectFragment();
      return out;
    case MESSAGETYPE_INJECT_ZIVO:
      kind(out, "MESSAGETYPE_INJECT_ZIVO", message);
      return out;
    case MESSAGETYPE_DELETE_NAME:
    case MESSAGETYPE_FORCEDELETE_NAME: {
      kind(out, message.type == MESSAGETYPE_DELETE_NAME ? "MESSAGETYPE_DELETE_NAME" : "MESSAGETYPE_FORCEDELETE_NAME",
           message);
      const StringMessage* name = message.getStringMessage();
      return out << ": \"" << (name != nullptr && name->text != nullptr ? name->text : "") << '"';
    }
    case MESSAGETYPE_DELETE_ALL:
      kind(out, "MESSAGETYPE_DELETE_ALL", message);
      return out;
    case MESSAGETYPE_INJECT_VIZ:
      kind(out, "MESSAGETYPE_INJECT_VIZ", message);
      return out;
    default:
      return out << "UNKNOWN: ";
  }
}

}  // namespace com::veloq::message
