/*
 * Reduces each message shown to the engine's receiving end to a Unit of copied data, and each
 * acknowledgement at its sending end to a line. Both ways of delivering a message meet in
 * showMessage(), which keeps the unit, then forwards the message, then runs the hook.
 */
#include "testsupport/RecordingEngineEnds.h"

#include <memory>

#include "execution/ZavuvivivuEventBatch.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu::testsupport {

void RecordingEngineReceiver::showMessage(const message::Message& message, bool ackRequested) {
  Unit unit{message.first, message.last, {}};
  if (message.type == message::SEND_EVENTS && message.getEventSeq() != nullptr) {
    const message::EventSeq& events = *message.getEventSeq();
    for (uint64_t i = 0; i < events.count; ++i) {
      const message::EventMessage& event = events.events[i];
      // A hidden event with text A on channel c becomes "A@c hidden".
      unit.events.push_back(std::string(event.text.c_str()) + "@" + event.channel.c_str() +
                            (event.hidden ? " hidden" : ""));
    }
  } else if (message.type == message::MESSAGETYPE_APPLICATION_SPECIFIC) {
    if (auto* batch = dynamic_cast<ZavuvivivuEventBatch*>(message.getApplicationSpecific())) {
      unit.entries = batch->entries().size();
      // Sampled before the message is forwarded; a batch without a lock counts as not held.
      unit.locksHeld = batch->lock() != nullptr && batch->lock()->isHeld();
    }
  }
  {
    std::lock_guard<std::mutex> held(mutex_);
    units_.push_back(std::move(unit));
  }
  if (forwardTo != nullptr) forwardTo->showMessage(message, ackRequested);
  if (onUnit) onUnit();
}

void RecordingEngineReceiver::transferMessage(message::Message* message, bool ackRequested) {
  // Takes ownership, so the message is deleted on return, even when forwarding or the hook throws.
  // A receiver in forwardTo must not keep a pointer to it.
  std::unique_ptr<message::Message> owned(message);
  showMessage(*owned, ackRequested);
}

std::vector<RecordingEngineReceiver::Unit> RecordingEngineReceiver::units() {
  std::lock_guard<std::mutex> held(mutex_);
  return units_;
}

void RecordingEngineSender::sendAck(unsigned long sequence, bool replay, unsigned long lowest) {
  std::lock_guard<std::mutex> held(mutex_);
  acks_.push_back(std::to_string(sequence) + (replay ? " nak " : " ack ") + std::to_string(lowest));
}

std::vector<std::string> RecordingEngineSender::acks() {
  std::lock_guard<std::mutex> held(mutex_);
  return acks_;
}

}  // namespace com::veloq::zavuvivivu::testsupport
