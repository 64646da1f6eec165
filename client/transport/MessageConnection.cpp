#include "transport/MessageConnection.h"

#include "message/MessagingException.h"
#include "threads/AutoMutex.h"
#include "transport/MessageSender_Proxy.h"

namespace com::veloq::transport {

namespace {

[[noreturn]] void noProtocol() { throw message::MessagingException("MessageConnection: no message protocol"); }

}  // namespace

MessageConnection::MessageConnection(const char* host, int port, ComponentIDTuple localIds)
    : Connection(host, port), m_localIds(localIds) {}

MessageConnection::~MessageConnection() = default;

void MessageConnection::negotiate(bool) { noProtocol(); }
void MessageConnection::start() { noProtocol(); }
void MessageConnection::ping() { noProtocol(); }
void MessageConnection::sendMessage(const message::Message&, bool) { noProtocol(); }
message::ComponentIDTuple MessageConnection::connectReceiver(ComponentIDTuple, ControlConnection*,
                                                             const std::vector<std::string>&, bool, bool, bool&,
                                                             bool, uint64_t) {
  noProtocol();
}

void MessageConnection::deliver(message::Message* message, bool ackRequested) {
  IntrusivePtr<MessageSender_Proxy> proxy;
  {
    AutoMutex lock(&m_mutex);
    // Every connect path clears the flag, also when it fails.
    while (m_senderPending) m_condition.wait();
    proxy = m_senderProxy;
  }
  if (proxy) proxy->sendMessageImpl(message, ackRequested);
}

void MessageConnection::setSenderPending(bool pending) {
  AutoMutex lock(&m_mutex);
  m_senderPending = pending;
  if (!pending) m_condition.broadcast();
}

void MessageConnection::setSenderProxy(const IntrusivePtr<MessageSender_Proxy>& proxy) {
  IntrusivePtr<MessageSender_Proxy> previous;  // released after the lock
  AutoMutex lock(&m_mutex);
  previous = m_senderProxy;
  m_senderProxy = proxy;
  if (proxy && m_senderPending) {
    m_senderPending = false;
    m_condition.broadcast();
  }
}

}  // namespace com::veloq::transport
