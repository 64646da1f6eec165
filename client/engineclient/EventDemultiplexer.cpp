#include "engineclient/EventDemultiplexer.h"

#include <algorithm>

#include "message/Message.h"
#include "threads/AutoMutex.h"

namespace com::veloq::engine {

EventDemultiplexer::EventDemultiplexer() : m_mutex("EventDemultiplexer::m_mutex") {}

EventDemultiplexer::~EventDemultiplexer() = default;

void EventDemultiplexer::addReceiver(message::MessageReceiverInterface* receiver) {
  AutoMutex held(&m_mutex);
  receivers.push_back(receiver);
}

bool EventDemultiplexer::removeReceiver(message::MessageReceiverInterface* receiver) {
  AutoMutex held(&m_mutex);
  auto it = std::find(receivers.begin(), receivers.end(), receiver);
  if (it == receivers.end()) return false;
  // The last record moves into the freed slot.
  *it = receivers.back();
  receivers.pop_back();
  return true;
}

unsigned long EventDemultiplexer::getNumReceivers() {
  AutoMutex held(&m_mutex);
  return receivers.size();
}

void EventDemultiplexer::showMessage(const message::Message& message, bool flag) {
  AutoMutex held(&m_mutex);
  for (message::MessageReceiverInterface* receiver : receivers) receiver->showMessage(message, flag);
}

void EventDemultiplexer::transferMessage(message::Message* message, bool flag) {
  showMessage(*message, flag);
  delete message;
}

}  // namespace com::veloq::engine
